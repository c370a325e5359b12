#pragma once
// An alert for questions asked outside any view, such as a consent the application needs before it
// acts, and the buttons every alert of the host carries. Main thread only, with the desktop
// application created.

#include "platform/ui/Alert.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

class QMessageBox;
class QObject;
class QPushButton;

namespace zentrova::ui::qt {

struct ModalAlert {
    /// Called with the index of the button chosen; nothing when the alert was closed without a choice
    /// (or went with the window it was shown over).
    using Completion = std::function<void(std::optional<std::size_t>)>;

    /// Brings the application to the front and shows `alert` as an application-modal dialog of the
    /// window the user works in (`dialogs::presentingWindow`, placed on it; alone when there is none),
    /// without a loop of its own: `completion` runs from the main queue once the answer's event is
    /// over. The buttons' actions are not run.
    static void begin(const Alert& alert, Completion completion);

    /// Gives `box` the title, message and buttons of `alert`, in its order (one dismissing button
    /// titled `alertDismissTitle()` when it has none), each carrying its index in the property
    /// "zvIndex" (-1 for that one). A cancel button answers Escape. A question with a destructive
    /// button never makes an action the default that Return presses: its cancel button is the
    /// default, or there is none.
    static std::vector<QPushButton*> fill(QMessageBox& box, const Alert& alert);
    /// The index a button of `fill` carries; nothing for the dismissing one or another widget.
    static std::optional<std::size_t> indexOf(const QObject* button);
};

} // namespace zentrova::ui::qt
