#pragma once
// The delegate's collaborators that later work supplies and that are absent in the application
// until then: the sessions window's model and the object graph behind it, and the move of the home
// data directory. Tests give fakes.

#include "app/AppMain/ShellHost.hpp"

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

/// A pending move of the previous data directory into the home data directory.
class HomeDirectoryMove {
public:
    virtual ~HomeDirectoryMove() = default;
    virtual bool launchNeedsMigration() = 0;
    /// Runs the move off the main thread, then calls `completion` on the main queue.
    virtual void resolveOffMain(std::function<void()> completion) = 0;
};

} // namespace zentrova::app
