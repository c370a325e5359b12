#include "platform/ui/qt/QtMenus.hpp"

#include "platform/Log.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/MainQueueWork.hpp"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include <exception>

namespace zentrova::ui::qt {

namespace {

/// Runs `action`: an exception it throws is logged and stops there.
void guarded(const Action& action) {
    try {
        action();
    } catch (const std::exception& e) {
        platform::Logger(platform::logSubsystem, "ui")
            .error(std::string("a view action failed: ") + e.what());
    } catch (...) {
        platform::Logger(platform::logSubsystem, "ui").error("a view action failed");
    }
}

} // namespace

void QtMenus::runGuarded(const Action& action) {
    if (!action)
        return;
    // Only this action: what waits on the main queue (presses' actions, a window's release) may
    // close or rebuild what the event being delivered is still in, and runs once the loop is back.
    platform::runAsQueueWork(platform::MainQueue::shared(), [&action] { guarded(action); });
}

void QtMenus::runAfterEvent(const Action& action) {
    if (!action)
        return;
    // Posted only: the main queue's next drain comes from the event loop, once the event that asked
    // for the action has been delivered, as the action may close, hide or rebuild the window that
    // holds the control the event is still in.
    platform::MainQueue::shared().post([action] { guarded(action); });
}

void QtMenus::popUp(QMenu& menu, const std::vector<MenuItem>& items, std::function<void()> afterAction,
                    QPoint at) {
    fill(menu, items, std::move(afterAction));
    // Deleted once the loop is back from the event that closed it, after a chosen item's signal.
    QObject::connect(&menu, &QMenu::aboutToHide, &menu, &QObject::deleteLater);
    menu.popup(at);
}

void QtMenus::fill(QMenu& menu, const std::vector<MenuItem>& items, std::function<void()> afterAction) {
    for (const auto& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::divider:
            menu.addSeparator();
            break;
        case MenuItem::Kind::submenu: {
            QMenu* sub = menu.addMenu(QString::fromStdString(item.title));
            sub->setEnabled(!item.disabled);
            fill(*sub, item.children, afterAction);
            break;
        }
        case MenuItem::Kind::command: {
            QAction* a = menu.addAction(QString::fromStdString(item.title));
            a->setEnabled(!item.disabled);
            if (item.shortcut)
                a->setShortcut(QKeySequence(QString::fromStdString(item.shortcut->portableText())));
            if (item.checked) {
                a->setCheckable(true);
                a->setChecked(*item.checked);
            }
            if (item.accessibilityIdentifier)
                a->setObjectName(QString::fromStdString(*item.accessibilityIdentifier));
            Action action = item.action;
            QObject::connect(a, &QAction::triggered, &menu, [action, afterAction] {
                runAfterEvent(action);
                if (afterAction)
                    afterAction();
            });
            break;
        }
        }
    }
}

} // namespace zentrova::ui::qt
