#include "platform/ui/qt/KeyboardFocus.hpp"

#include "platform/ui/qt/NodeWidget.hpp"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace zentrova::ui::qt {

namespace {

constexpr const char* modeProperty = "zentrova.keyboardFocus";
constexpr const char* chosenProperty = "zentrova.keyboardChosen";
/// Set on a window once something in it had the focus.
constexpr const char* focusedProperty = "zentrova.focusedBefore";

/// Follows every widget's key, mouse and focus events from the application's side.
class Watcher : public QObject {
public:
    using QObject::QObject;

    static void setMode(QWidget* window, bool on) {
        if (!window || window->property(modeProperty).toBool() == on)
            return;
        window->setProperty(modeProperty, on);
        window->setAttribute(Qt::WA_KeyboardFocusChange, on);
        if (QWidget* focus = window->focusWidget()) {
            if (auto* box = dynamic_cast<NodeWidget*>(focus))
                box->keyboardModeChanged();
            else
                focus->update();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            if (auto* widget = qobject_cast<QWidget*>(watched))
                follow(widget, event);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void follow(QWidget* widget, QEvent* event) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            // The focus a key moves (Tab, Shift+Tab, an arrow between a dialog's buttons) is the
            // user's choice; the flag goes once the key event has been delivered.
            if (!keying_) {
                keying_ = true;
                QTimer::singleShot(0, this, [this] { keying_ = false; });
            }
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
                setMode(widget->window(), true);
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            setMode(widget->window(), false);
            break;
        case QEvent::FocusOut: {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
                losing_ = widget->isVisible() && widget->isEnabled() ? Losing::shown : Losing::gone;
            break;
        }
        case QEvent::FocusIn: {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            const Losing losing = std::exchange(losing_, Losing::none);
            // Qt passes the focus on with a Tab's reason by itself too: when the focused widget is
            // hidden or disabled (also by the key that pressed it), or when a window that had no
            // focus yet gives its first box the focus (a question opening on its default button).
            // Such a move is the user's while a key is being delivered, and otherwise only in a
            // window that had the focus before, from a box still there. A click, a shortcut and assistive
            // technology (Qt's other reason, which the host's own moves do not give) choose what they
            // focus; the window's activation and a closed popup give the focus back as it was.
            QWidget* window = widget->window();
            const bool first = !window->property(focusedProperty).toBool();
            window->setProperty(focusedProperty, true);
            const bool keyed = (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) &&
                               losing != Losing::gone && (keying_ || !first);
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
                break;
            const bool chosen = keyed || reason == Qt::ShortcutFocusReason ||
                                reason == Qt::MouseFocusReason ||
                                (reason == Qt::OtherFocusReason && !givingByItself_);
            widget->setProperty(chosenProperty, chosen);
            if (keyed || reason == Qt::ShortcutFocusReason)
                setMode(widget->window(), true);
            break;
        }
        default:
            break;
        }
    }

public:
    enum class Losing { none, shown, gone };
    bool keying_ = false;
    Losing losing_ = Losing::none;
    bool givingByItself_ = false;
};

QPointer<Watcher>& theWatcher() {
    static QPointer<Watcher> watcher;
    return watcher;
}

} // namespace

void KeyboardFocus::watch() {
    QPointer<Watcher>& watcher = theWatcher();
    if (watcher || !qApp)
        return;
    watcher = new Watcher(qApp);
    qApp->installEventFilter(watcher);
}

bool KeyboardFocus::shown(const QWidget* widget) {
    return widget && widget->window()->property(modeProperty).toBool();
}

bool KeyboardFocus::chosen(const QWidget* widget) {
    return widget && widget->hasFocus() && widget->property(chosenProperty).toBool();
}

void KeyboardFocus::giveByItself(QWidget& widget) {
    Watcher* watcher = theWatcher();
    if (watcher != nullptr)
        watcher->givingByItself_ = true;
    widget.setFocus(Qt::OtherFocusReason);
    if (watcher != nullptr)
        watcher->givingByItself_ = false;
}

} // namespace zentrova::ui::qt
