#pragma once
// The fallback window's content and its banners. When the tray icon cannot be seen (no tray host
// answers, or it is off screen) or the daemon needs the user at launch, the application opens an
// ordinary window that holds the same panel as the tray's popup, with a tip about the hidden icon
// above it and a banner about the daemon over its top. The banner about a damaged settings file is the panel
// shell's, in the popup and in this window alike.

#include "app/Daemon/DaemonState.hpp"
#include "app/Daemon/SettingsFileHealth.hpp"
#include "app/UI/Panel/ZentrovaPanelView.hpp"
#include "platform/ui/Node.hpp"

#include <functional>
#include <memory>
#include <string>

namespace zentrova::app {

class PanelShellModel;

/// The tip's text and the words for the daemon's states.
struct MenuBarFallbackPolicy {
    /// The defaults key that remembers a dismissed tip for every later window of every later run.
    static constexpr const char* tipDismissedKey = "zentrova.menuBarTipDismissed";

    /// The tip, looked up once per run at its first use.
    static const std::string& tipText();
    static std::string daemonStateLabel(const DaemonState& state);
};

/// The strip that explains the hidden tray icon.
struct MenuBarHiddenTip {
    static constexpr const char* identifier = "zentrova.menubar-tip";
    static constexpr const char* dismissIdentifier = "zentrova.menubar-tip.dismiss";

    ui::Action onDismiss;

    ui::Node body(const ui::Environment& env) const;
};

/// The daemon's state and problem, with the way to mend it: re-pairing without credentials, a
/// restart with them.
struct DaemonProblemBanner {
    static constexpr const char* identifier = "zentrova.daemon-banner";
    static constexpr const char* repairIdentifier = "zentrova.daemon-banner.repair";
    static constexpr const char* restartIdentifier = "zentrova.daemon-banner.restart";

    std::shared_ptr<PanelShellModel> model;
    ui::Action onRepair;

    ui::Node body(const ui::Environment& env) const;
};

/// A settings file that failed the check, where it is and where its first backup is, with the repair
/// and a way to the file in the file manager.
struct SettingsCorruptBanner {
    static constexpr const char* identifier = "zentrova.settings-corrupt-banner";
    static constexpr const char* repairIdentifier = "zentrova.settings-corrupt.repair";
    static constexpr const char* revealIdentifier = "zentrova.settings-corrupt.reveal";

    DamagedSettingsFile damaged;
    ui::Action onRepair;
    /// Shows the damaged file in the file manager.
    std::function<void(const std::filesystem::path&)> onReveal;

    ui::Node body(const ui::Environment& env) const;
};

/// The fallback window's content: the tip, the way to the environment-check window, then the panel
/// with the daemon banner laid over its top (the banner never changes the window's size).
struct PanelWindowView {
    static constexpr const char* identifier = "zentrova.mainwindow";
    static constexpr const char* environmentCheckIdentifier = "zentrova.mainwindow.envcheck";

    std::shared_ptr<PanelShellModel> model;
    /// The tray icon could be seen when this content was made.
    bool iconReachable = false;
    ui::Action onShowEnvironmentCheck{};
    /// The panel this window holds, with the host's ways to onboarding (also the daemon banner's
    /// repair), the sessions window and the usage window.
    ZentrovaPanelView panel{};
    /// The tip was dismissed.
    ui::State<bool> tipDismissed{false};

    /// A content for `model` with the tip-dismissed flag read from the model's defaults.
    static PanelWindowView make(std::shared_ptr<PanelShellModel> model, bool iconReachable,
                                ZentrovaPanelView panel, ui::Action onShowEnvironmentCheck);

    bool showsTip() const { return !iconReachable && !tipDismissed.get(); }
    void dismissTip() const;

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
