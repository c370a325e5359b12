#pragma once
// The grave actions the panel asks about before it runs them: one alert with the confirmation's
// title, message and button title. Settings pages, the status screen, the banners and the more menu
// ask for one; only the panel shell presents it and runs the action.

#include <string>

namespace zentrova::app {

/// In declaration order.
enum class PanelConfirm { unbind, restartDaemon, stopDaemon, purgeMirror, logoutAccount, repairSettings };

struct PanelConfirmText {
    /// The alert's title, body text and confirm button title, in the interface language.
    static std::string title(PanelConfirm confirm);
    static std::string message(PanelConfirm confirm);
    static std::string buttonTitle(PanelConfirm confirm);
    /// Whether the confirm button reads as destructive (every case but the restart and the repair).
    static bool isDestructive(PanelConfirm confirm);
    /// "unbind", "restartDaemon", … for logs and test reports.
    static const char* name(PanelConfirm confirm);
};

} // namespace zentrova::app
