/*
 * Fills a MenuBarDashboardView from the central model at each build and leaves the drawing to it.
 * `body` settles the time, then `dashboard` reads the data for it and wires the actions; without a
 * model the data stays at its defaults.
 */
#include "app/UI/Dashboard/MenuBarDashboardLiveView.hpp"

#include "app/Mirror/Controller/TerminalMirrorController.hpp"
#include "app/ZentrovaModel.hpp"

namespace zentrova::app {

MenuBarDashboardView MenuBarDashboardLiveView::dashboard(std::chrono::system_clock::time_point now) const {
    MenuBarDashboardView view;
    if (model) {
        view.data = model->menuBarDashboardData(now);
        view.openGeneration = model->popoverOpenGeneration().get();
    }
    view.animated = true;
    if (model)
        view.sleeper = model->parts().sleeper.get();
    view.onSendFiles = onSendFiles;
    view.onSettings = onSettings;
    view.onOpenSessions = onOpenSessions;
    view.onOpenPanel = onOpenPanel;
    view.onAccountLogout = onAccountLogout;
    view.onQuit = onQuit;
    // Actions may outlive this build, so they hold the model weakly: they do not keep it alive,
    // and do nothing once it is gone.
    std::weak_ptr<ZentrovaModel> weak = model;
    view.onRefresh = [weak] {
        if (auto m = weak.lock())
            m->refreshUsageNow();
    };
    view.onPermission = [weak](MenuBarPermissionKind kind) {
        auto m = weak.lock();
        if (!m)
            return;
        // Each kind other than disk access ends up at accessibility, so a new kind needs its own
        // branch.
        if (kind == MenuBarPermissionKind::diskAccess)
            m->authorizeFileAccess();
        else
            m->authorizeAccessibility();
    };
    view.onTerminalNotifyOn = [weak] {
        if (auto m = weak.lock())
            if (const auto mirror = m->terminalMirror().get())
                mirror->setEnabled(true);
    };
    view.entrance = entrance;
    view.robots = robots;
    view.onEntranceChange = onEntranceChange;
    return view;
}

ui::Node MenuBarDashboardLiveView::body(const ui::Environment& env) const {
    // A clock value of zero counts as unset.
    const auto now =
        env.now == std::chrono::system_clock::time_point{} ? std::chrono::system_clock::now() : env.now;
    return dashboard(now).body(env);
}

} // namespace zentrova::app
