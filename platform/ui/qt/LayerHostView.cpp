/*
 * Repaints a layer tree from a 16 ms timer inside a plain QWidget, which reaches the tree through
 * the callbacks of its Source. Show, hide and state events, the owner's refresh and each tick all
 * run refreshTimer, the one place that decides whether the widget is seen, reports a change of
 * that and starts or stops the timer. The outer view owns the widget through Impl and leaves its
 * deletion to the event loop, so the callbacks must stay valid until the view is destroyed.
 */
#include "platform/ui/qt/LayerHostView.hpp"

#include "platform/ui/qt/LayerPainter.hpp"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace zentrova::ui::qt {

namespace {

class LayerWidget final : public QWidget {
public:
    LayerWidget(LayerHostView::Source source, Size size)
        : source_(std::move(source))
        , size_(size) {
        setAttribute(Qt::WA_TranslucentBackground);
        // The widget takes whole pixels while size_ keeps the exact size for painting: a height of
        // 20.5 gives a widget of 21, and the tree is still turned over at 20.5.
        setFixedSize(static_cast<int>(std::ceil(size.width)), static_cast<int>(std::ceil(size.height)));
        timer_.setInterval(16);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            update();
            refreshTimer();
        });
    }

    void refreshTimer() {
        const bool seen = isVisible() && window() != nullptr && !window()->isMinimized() &&
                          (window()->windowHandle() == nullptr || window()->windowHandle()->isExposed());
        // seen_ starts true, so a widget first found hidden reports frozen and one first found
        // visible reports nothing. The report goes out before isAnimating is asked, so that answer
        // can take the pause into account.
        if (seen != seen_) {
            seen_ = seen;
            if (source_.onFrozen)
                source_.onFrozen(!seen);
        }
        const bool run = seen && source_.isAnimating && source_.isAnimating();
        if (run && !timer_.isActive())
            timer_.start();
        else if (!run && timer_.isActive())
            timer_.stop();
    }

    bool timerRunning() const { return timer_.isActive(); }

    /// Ends the widget with the view that owns it: it calls its source no more, goes from the screen
    /// at once and is deleted once the event loop is back (an event may be on its way through it or
    /// its parent's children right now).
    void retire() {
        timer_.stop();
        // Cleared before hide(), whose hide event runs refreshTimer and would otherwise call
        // onFrozen on an owner that is going away.
        source_ = {};
        hide();
        deleteLater();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!source_.root)
            return;
        QPainter painter(this);
        LayerPainter::paint(&painter, source_.root(), size_, source_.mediaTime());
    }
    void showEvent(QShowEvent*) override { refreshTimer(); }
    void hideEvent(QHideEvent*) override { refreshTimer(); }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        refreshTimer();
    }
    bool event(QEvent* event) override {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Expose)
            refreshTimer();
        return handled;
    }

private:
    LayerHostView::Source source_;
    Size size_;
    QTimer timer_;
    bool seen_ = true;
};

} // namespace

struct LayerHostView::Impl {
    std::unique_ptr<LayerWidget> widget;
};

LayerHostView::LayerHostView(Source source, Size size)
    : impl_(std::make_unique<Impl>()) {
    impl_->widget = std::make_unique<LayerWidget>(std::move(source), size);
}

LayerHostView::~LayerHostView() {
    // Released so that the unique_ptr does not delete the widget as well; after retire() Qt does.
    if (impl_->widget)
        impl_->widget.release()->retire();
}

void LayerHostView::refresh() {
    impl_->widget->update();
    impl_->widget->refreshTimer();
}

bool LayerHostView::isTimerRunning() const {
    return impl_->widget->timerRunning();
}

void* LayerHostView::nativeWidget() const {
    return impl_->widget.get();
}

} // namespace zentrova::ui::qt
