#pragma once
// A question the view asks while it is shown: an alert (centred dialog) or a confirmation dialog
// (a list of choices), presented while the node that carries it is in the tree.

#include "platform/ui/MenuItem.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::ui {

struct AlertButton {
    std::string title;
    ButtonRole role = ButtonRole::none;
    Action action;
    std::optional<std::string> accessibilityIdentifier;
};

struct Alert {
    enum class Style { alert, confirmationDialog };

    Style style = Style::alert;
    std::string title;
    std::optional<std::string> message;
    bool titleVisible = true;
    /// In the order they are listed; with none, a single button titled `alertDismissTitle()` that only
    /// dismisses.
    std::vector<AlertButton> buttons;
    /// Called after any button's action, and when the dialog is closed without a choice, so that the
    /// view's presentation flag can return to false.
    Action onDismiss;
};

/// The title of the one button of an alert that lists none: "好" until the application names it in
/// the interface's language with `setAlertDismissTitle` (once, at its start, on the main thread).
const std::string& alertDismissTitle();
void setAlertDismissTitle(std::string title);

} // namespace zentrova::ui
