#include "platform/ui/qt/PopupPanel.hpp"

#include "platform/ui/qt/DialogWindow.hpp"

#include <QCloseEvent>
#include <QCursor>
#include <QDynamicPropertyChangeEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zentrova::ui::qt {

namespace {

constexpr double gap = 6;
constexpr double margin = 8;

class PanelFrame : public QWidget {
public:
    std::function<void()> onClose;
    /// Called when the number of sheets and alerts shown over the panel changes.
    std::function<void()> onPresentingChange;
    /// Called with the place on the screen of a secondary press outside the popup that closed it.
    std::function<void(Point)> onSecondaryPressOutside;

    bool presenting() const { return property(dialogs::presentingProperty).toInt() > 0; }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::DynamicPropertyChange &&
            static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == dialogs::presentingProperty &&
            onPresentingChange) {
            auto callback = onPresentingChange;
            callback();
        }
        return QWidget::event(event);
    }

    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted() && onClose) {
            auto callback = onClose;
            callback();
        }
    }

    // A popup holds the pointer: a press anywhere else comes here and closes it, and no other window
    // (the tray's, in the desktop's own process) sees it. A secondary press is handed on once the
    // popup has closed, so that one on the tray icon opens its menu at once.
    void mousePressEvent(QMouseEvent* event) override {
        const bool outside = windowType() == Qt::Popup && !rect().contains(event->position().toPoint());
        const QPointF at = event->globalPosition();
        const bool secondary = event->button() == Qt::RightButton;
        QWidget::mousePressEvent(event);
        if (outside && secondary && onSecondaryPressOutside)
            QMetaObject::invokeMethod(
                this,
                [this, at] {
                    if (onSecondaryPressOutside)
                        onSecondaryPressOutside(Point{at.x(), at.y()});
                },
                Qt::QueuedConnection);
    }
};

Qt::WindowFlags flagsFor(PopupPanel::Behavior behavior) {
    if (behavior == PopupPanel::Behavior::transient)
        return Qt::Popup | Qt::FramelessWindowHint;
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
}

} // namespace

struct PopupPanel::Impl {
    QPointer<PanelFrame> frame;
    std::unique_ptr<HostedView> view;
    Behavior behavior = Behavior::transient;
    bool animates = true;
    std::optional<Rect> anchor;
    Qt::WindowFlags applied;
    bool flagsQueued = false;
    // Queued work checks this token, so that nothing runs into a panel that is gone.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    /// A transient panel is a popup, which closes at a click elsewhere and when a modal window opens
    /// over it; while it shows a sheet or an alert it is held as an application-defined panel, so the
    /// sheet stays on the panel it belongs to and both stay reachable until the sheet closes.
    Qt::WindowFlags flags() const {
        const bool held = frame && frame->presenting();
        return flagsFor(held ? Behavior::applicationDefined : behavior);
    }
    /// The number of sheets and alerts over the panel changed. A panel that starts holding while it
    /// is an open popup changes at once, before the modal dialog shows over it and closes it; every
    /// other change comes from a dialog's show, hide or end (inside its button's click, the panel's
    /// own close event) and waits until the loop is back, as a new native window under an event
    /// being delivered would pull the window out from under it.
    void presentingChanged() {
        if (frame && frame->presenting() && frame->isVisible() && frame->windowType() == Qt::Popup) {
            applyFlags();
            return;
        }
        if (flagsQueued || !frame)
            return;
        flagsQueued = true;
        QMetaObject::invokeMethod(
            frame,
            [this, token = std::weak_ptr<int>(alive)] {
                if (token.expired())
                    return;
                flagsQueued = false;
                applyFlags();
            },
            Qt::QueuedConnection);
    }
    void applyFlags() {
        if (!frame || applied == flags())
            return;
        applied = flags();
        const bool shown = frame->isVisible();
        // Changing the window kind hides the window; show it again where it was.
        frame->setWindowFlags(applied);
        if (shown) {
            place();
            frame->show();
        }
    }

    void fit() {
        Size ideal = view->idealSize();
        QSize size(std::max(1, static_cast<int>(std::ceil(ideal.width))),
                   std::max(1, static_cast<int>(std::ceil(ideal.height))));
        if (frame->size() != size) {
            frame->resize(size);
            if (frame->isVisible())
                place();
        }
    }
    void place() {
        QScreen* screen = nullptr;
        if (anchor)
            screen = QGuiApplication::screenAt(
                QPoint(static_cast<int>(anchor->center().x), static_cast<int>(anchor->center().y)));
        if (!screen)
            screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        QRect area = screen->availableGeometry();
        Rect r =
            placement({static_cast<double>(frame->width()), static_cast<double>(frame->height())}, anchor,
                      {static_cast<double>(area.x()), static_cast<double>(area.y()),
                       static_cast<double>(area.width()), static_cast<double>(area.height())});
        frame->move(static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)));
    }
};

PopupPanel::PopupPanel(HostedView::Body body)
    : impl_(std::make_unique<Impl>()) {
    auto* frame = new PanelFrame;
    impl_->frame = frame;
    impl_->applied = flagsFor(impl_->behavior);
    frame->setWindowFlags(impl_->applied);
    frame->onPresentingChange = [impl = impl_.get()] { impl->presentingChanged(); };
    impl_->view = std::make_unique<HostedView>(std::move(body));
    impl_->view->setPaintsBackground(true);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(static_cast<QWidget*>(impl_->view->nativeWidget()));
    Impl* impl = impl_.get();
    impl_->view->setOnUpdate([impl] {
        if (impl->frame)
            impl->fit();
    });
    impl_->fit();
}

PopupPanel::~PopupPanel() {
    impl_->alive.reset();
    if (impl_->frame) {
        impl_->frame->onClose = nullptr;
        impl_->frame->onPresentingChange = nullptr;
        impl_->frame->onSecondaryPressOutside = nullptr;
        impl_->frame->hide();
    }
    impl_->view.reset();
    if (impl_->frame)
        impl_->frame->deleteLater();
}

HostedView& PopupPanel::view() {
    return *impl_->view;
}

void PopupPanel::setBehavior(Behavior behavior) {
    if (behavior == impl_->behavior)
        return;
    impl_->behavior = behavior;
    impl_->applyFlags();
}

PopupPanel::Behavior PopupPanel::behavior() const {
    return impl_->behavior;
}

void PopupPanel::setAnimates(bool animates) {
    impl_->animates = animates;
}

void PopupPanel::show(std::optional<Rect> anchor) {
    impl_->anchor = anchor;
    impl_->fit();
    impl_->place();
    PanelFrame* frame = impl_->frame;
    if (impl_->animates) {
        frame->setWindowOpacity(0);
        auto* fade = new QPropertyAnimation(frame, "windowOpacity", frame);
        fade->setDuration(150);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        frame->setWindowOpacity(1);
    }
    frame->show();
    frame->raise();
    frame->activateWindow();
}

void PopupPanel::close() {
    if (impl_->frame && impl_->frame->isVisible())
        impl_->frame->close();
}

bool PopupPanel::isShown() const {
    return impl_->frame && impl_->frame->isVisible();
}

void PopupPanel::setOnClose(std::function<void()> onClose) {
    impl_->frame->onClose = std::move(onClose);
}

void PopupPanel::setOnSecondaryPressOutside(std::function<void(Point)> onPress) {
    impl_->frame->onSecondaryPressOutside = std::move(onPress);
}

Rect PopupPanel::placement(Size panel, std::optional<Rect> anchor, Rect screen) {
    auto clampX = [&](double x) {
        return std::clamp(x, screen.x + margin,
                          std::max(screen.x + margin, screen.maxX() - margin - panel.width));
    };
    auto clampY = [&](double y) {
        return std::clamp(y, screen.y + margin,
                          std::max(screen.y + margin, screen.maxY() - margin - panel.height));
    };
    if (!anchor || anchor->width <= 0 || anchor->height <= 0)
        return {clampX(screen.maxX() - margin - panel.width), screen.y + margin, panel.width, panel.height};
    const double x = clampX(anchor->center().x - panel.width / 2);
    // A tray at the top opens the panel downwards, one at the bottom upwards.
    const bool below = anchor->center().y < screen.y + screen.height / 2;
    const double y = below ? anchor->maxY() + gap : anchor->y - gap - panel.height;
    return {x, clampY(y), panel.width, panel.height};
}

void* PopupPanel::nativeWidget() const {
    return impl_->frame.data();
}

} // namespace zentrova::ui::qt
