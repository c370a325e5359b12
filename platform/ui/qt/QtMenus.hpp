#pragma once
// Fills a Qt menu from menu items, for pull-down menus, context menus and the tray's menu. Each
// choice runs its action, then `afterAction` (the host's cue to refresh its view).

#include "platform/ui/MenuItem.hpp"

#include <functional>
#include <vector>

class QMenu;
class QPoint;

namespace zentrova::ui::qt {

struct QtMenus {
    static void fill(QMenu& menu, const std::vector<MenuItem>& items, std::function<void()> afterAction);
    /// Fills `menu`, made on the heap, and shows it at `at` (global) without a loop of its own; it is
    /// deleted once it has closed, or earlier with its parent.
    static void popUp(QMenu& menu, const std::vector<MenuItem>& items, std::function<void()> afterAction,
                      QPoint at);
    /// Runs `action` at once as main-queue work (the caller is on the main thread), so that what it
    /// touches sees itself on the main queue, and nothing else the queue holds; an exception it
    /// throws is logged and stops there.
    static void runGuarded(const Action& action);
    /// The action of a press, a menu item, a switch or a dialog's button: run on the main queue as
    /// soon as the event loop is back from the event being delivered now, so that what it closes or
    /// rebuilds (the pressed control's window or page) is no longer in use; an exception it throws
    /// is logged and stops there.
    static void runAfterEvent(const Action& action);
};

} // namespace zentrova::ui::qt
