#include "platform/ui/qt/KeyboardFocus.hpp"

#include "platform/ui/qt/NodeWidget.hpp"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace zentrova::ui::qt {

namespace {

constexpr const char* modeProperty = "zentrova.keyboardFocus";
constexpr const char* chosenProperty = "zentrova.keyboardChosen";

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
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
                // The focus this key moves is the user's choice; the flag goes once the key event
                // has been delivered.
                if (!tabbing_) {
                    tabbing_ = true;
                    QTimer::singleShot(0, this, [this] { tabbing_ = false; });
                }
                setMode(widget->window(), true);
            }
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            setMode(widget->window(), false);
            break;
        case QEvent::FocusOut: {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Qt passes the focus on with a Tab's reason when the focused widget is hidden or
            // disabled; that is no move of the user's.
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
                losing_ = widget->isVisible() && widget->isEnabled() ? Losing::shown : Losing::gone;
            break;
        }
        case QEvent::FocusIn: {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            const bool tabReason = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
            if (reason != Qt::ActiveWindowFocusReason) {
                const bool chosen =
                    tabbing_ || reason == Qt::ShortcutFocusReason || (tabReason && losing_ != Losing::gone);
                widget->setProperty(chosenProperty, chosen);
                if (chosen)
                    setMode(widget->window(), true);
            }
            losing_ = Losing::none;
            break;
        }
        default:
            break;
        }
    }

    enum class Losing { none, shown, gone };
    bool tabbing_ = false;
    Losing losing_ = Losing::none;
};

} // namespace

void KeyboardFocus::watch() {
    static QPointer<Watcher> watcher;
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

} // namespace zentrova::ui::qt
