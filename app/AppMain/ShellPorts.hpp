#pragma once
// The delegate's collaborators that later work supplies and that are absent in the application
// until then: the sessions window's model and the object graph behind it, the panel's views, and
// the move of the home data directory. Tests give fakes.

#include "app/AppMain/ShellHost.hpp"
#include "app/Migration/HomeDirectoryMove.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace zentrova::app {

class ShellModel;

/// The sessions window's model: outlives its window, dropped on an account change.
class SessionWindowModel {
public:
    virtual ~SessionWindowModel() = default;
    virtual void refresh() = 0;
    virtual void startPolling() = 0;
    virtual void stopPolling() = 0;
    virtual void closeAccountDetail() = 0;
    virtual ui::Node body(const ui::Environment& env) = 0;
    /// A new window shows the model: its view state starts anew, and `needsUpdate` is called whenever
    /// the model changes by itself.
    virtual void windowOpened(std::function<void()> needsUpdate) { (void)needsUpdate; }
    /// The window closed: what its view holds unsaved is written.
    virtual void windowClosed() {}
};

/// Builds the sessions window's object graph for the account the model has now.
class SessionWindowModelFactory {
public:
    virtual ~SessionWindowModelFactory() = default;
    virtual std::shared_ptr<SessionWindowModel> make(ShellModel& model) = 0;
};

/// The panel's ways to the application's windows and its quit, each holding the delegate weakly.
struct PanelRoutes {
    ui::Action openOnboarding;
    ui::Action openSessions;
    ui::Action openUsagePanel;
    ui::Action showEnvironmentCheck;
    ui::Action quit;
    /// Evaluates the panel's and the fallback window's content again on the next turn (for view
    /// state that changes outside a click, such as an entrance animation's steps).
    ui::Action redraw;
};

/// What the delegate saw when it last showed the fallback window: a showing of the window gets a
/// content made anew with the tray icon's reachability read then.
struct FallbackShowing {
    std::uint64_t count = 0;
    bool iconReachable = false;
};

/// The content of the tray's popup panel and of the fallback window for the model the delegate
/// built. Without one the delegate shows its placeholders.
class PanelViewFactory {
public:
    virtual ~PanelViewFactory() = default;
    /// Made once, when the tray icon is installed.
    virtual ViewBody panel(ShellModel& model, PanelRoutes routes) = 0;
    /// The fallback window's content, made anew whenever `showing` counts another showing.
    virtual ViewBody fallbackWindow(ShellModel& model, std::shared_ptr<const FallbackShowing> showing,
                                    PanelRoutes routes) = 0;
};

/// The contents of the environment check and first-run windows over the central model.
class HealthWindowViews {
public:
    virtual ~HealthWindowViews() = default;
    /// A fresh environment check (its groups closed); `onRepair` opens the first-run window and
    /// `redraw` builds the window's content again. Empty when `model` is not the application's.
    virtual ViewBody environmentCheck(ShellModel& model, std::function<void()> onRepair,
                                      std::function<void()> redraw) = 0;
    /// The first-run guide; `onFinish` closes its window. Empty when `model` is not the application's.
    virtual ViewBody onboarding(ShellModel& model, std::function<void()> onFinish) = 0;
};

} // namespace zentrova::app
