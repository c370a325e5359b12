#pragma once
// Fills a Qt menu from menu items, for pull-down menus, context menus and the tray's menu. Each
// choice runs its action, then `afterAction` (the host's cue to refresh its view).

#include "platform/ui/MenuItem.hpp"

#include <functional>
#include <vector>

class QMenu;

namespace zentrova::ui::qt {

struct QtMenus {
    static void fill(QMenu& menu, const std::vector<MenuItem>& items, std::function<void()> afterAction);
    /// Runs `action` on the main queue, at once (the caller is on the main thread), so that what it
    /// touches sees itself on the main queue; an exception it throws is logged and stops there.
    static void runGuarded(const Action& action);
    /// The action of a press, a menu item, a switch or a dialog's button: run on the main queue as
    /// soon as the event loop is back from the event being delivered now, so that what it closes or
    /// rebuilds (the pressed control's window or page) is no longer in use; an exception it throws
    /// is logged and stops there.
    static void runAfterEvent(const Action& action);
};

} // namespace zentrova::ui::qt
