#pragma once
// An alert that blocks its caller until the user answers: for questions asked outside any view, such
// as a consent the application needs before it acts. Main thread only, with the desktop application
// created.

#include "platform/ui/Alert.hpp"

#include <cstddef>
#include <optional>

namespace zentrova::ui::qt {

struct ModalAlert {
    /// Brings the application to the front, shows `alert` as an application-modal dialog of the window
    /// the user works in (`dialogs::presentingWindow`, placed on it; alone when there is none) and answers
    /// the index of the button chosen; nothing when the dialog was closed without a choice. The
    /// buttons' actions are not run.
    static std::optional<std::size_t> run(const Alert& alert);
};

} // namespace zentrova::ui::qt
