#pragma once
// The e-mail and password sign-in card and its three-step password reset sheet. Both are pure views
// over one `LoginViewModel`: fields bind its texts, buttons start its requests on the main queue,
// and every enabling rule reads its derived values. The card keeps two view-state cells (whether the
// reset sheet is shown, and the scan login model while its sheet is shown); the embedder keeps the
// card value across evaluations so that the cells survive, as it keeps any view's state.

#include "app/UI/Kit/MenuBarPalette.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/ui/Binding.hpp"
#include "platform/ui/Color.hpp"
#include "platform/ui/Node.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::app {

class LoginViewModel;
class ScanLoginViewModel;

/// The tones of the login card and its sheets, by appearance.
struct LoginTones {
    ui::Color primaryText, secondaryText, accent, mutedFill, surface, error;
    static LoginTones forDark(bool dark);
};

/// The outer frame of the login card's sheets: their ideal size stays their content's, and a dialog
/// made larger than that (to cover the card it is presented from) is filled by the sheet.
ui::FlexFrame loginSheetCover();

struct PasswordResetSheet {
    static constexpr const char* identifier = "zentrova.login.reset-sheet";
    static constexpr const char* emailIdentifier = "zentrova.login.reset-email";
    static constexpr const char* codeIdentifier = "zentrova.login.reset-code";
    static constexpr const char* newPasswordIdentifier = "zentrova.login.reset-new-password";
    static constexpr const char* resendIdentifier = "zentrova.login.reset-resend";
    static constexpr const char* backIdentifier = "zentrova.login.reset-back";
    static constexpr const char* cancelIdentifier = "zentrova.login.reset-cancel";
    static constexpr double width = 340;

    std::shared_ptr<LoginViewModel> viewModel;
    /// Asks the presenter to close the sheet ("取消").
    ui::Action onClose{};
    /// Closes the sheet from inside, when the reset returns to its first step.
    ui::Action dismiss{};
    /// The main queue's executor, where the reset's requests run. Required for them.
    std::optional<platform::Executor> mainExecutor{};

    /// The title of the model's current step.
    std::string stepTitle() const;
    ui::Node body(const ui::Environment& env) const;

private:
    ui::Node header(const LoginTones& tones) const;
    ui::Node content(const LoginTones& tones, const MenuBarPalette& palette) const;
};

struct LoginView {
    static constexpr const char* identifier = "zentrova.login.card";
    static constexpr const char* emailIdentifier = "zentrova.login.email";
    static constexpr const char* passwordIdentifier = "zentrova.login.password";
    static constexpr const char* scanIdentifier = "zentrova.login.scan";
    static constexpr const char* errorIdentifier = "zentrova.login.error";
    static constexpr const char* forgotIdentifier = "zentrova.login.forgot";
    static constexpr const char* progressIdentifier = "zentrova.login.progress";
    /// The sign-in pill's kit id ("zentrova.menubar.login-submit").
    static constexpr const char* submitID = "login-submit";

    using MakeScanViewModel = std::function<std::shared_ptr<ScanLoginViewModel>()>;

    std::shared_ptr<LoginViewModel> viewModel;
    /// Builds a fresh scan login model; without it the card offers no scan entry.
    MakeScanViewModel makeScanViewModel{};
    /// The main queue's executor (the model's), where the card's requests run. Required for them.
    std::optional<platform::Executor> mainExecutor{};
    /// Presents the reset sheet while set.
    ui::State<bool> showsResetSheet{false};
    /// Presents the scan login sheet while set and its model wants one (a request that succeeded, or
    /// ended with no sheet left, never comes back by itself); a new model is a new sheet.
    ui::State<std::shared_ptr<ScanLoginViewModel>> scanViewModel{};

    ui::Node body(const ui::Environment& env) const;
    /// Whether one of its sheets is shown; an embedder that reads it in its body follows it.
    bool presentsSheet() const;

private:
    /// `otherTitle` is the other row's: both titles take the width of the wider.
    ui::Node fieldRow(const std::string& title, const std::string& otherTitle, ui::Binding<std::string> text,
                      bool secure, const LoginTones& tones) const;
};

} // namespace zentrova::app
