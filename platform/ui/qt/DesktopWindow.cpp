#include "platform/ui/qt/DesktopWindow.hpp"

#include "platform/ui/qt/DialogWindow.hpp"
#include "platform/ui/qt/TreeView.hpp"
#include "platform/ui/qt/WindowPlacement.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QMoveEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <vector>

namespace zentrova::ui::qt {

namespace {

class WindowFrame : public QWidget {
public:
    std::function<void()> onClose;
    /// Called when the window manager may have put its decoration around the window (it is shown,
    /// or moved into its frame).
    std::function<void()> onFramed;

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (onFramed)
            onFramed();
    }
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        if (onFramed)
            onFramed();
    }
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted() && onClose) {
            auto callback = onClose; // the owner may destroy the window from here
            callback();
        }
    }
};

QSize pixels(Size s) {
    return {static_cast<int>(std::ceil(s.width)), static_cast<int>(std::ceil(s.height))};
}

Rect rect(const QRect& r) {
    return {static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()),
            static_cast<double>(r.height())};
}

// The title bar and borders the window manager puts around a shown window (none without one).
QMargins decorationOf(const QWidget* window) {
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// The host's other windows on screen.
std::vector<WindowFrame*> openFrames(const QWidget* except) {
    std::vector<WindowFrame*> frames;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* frame = dynamic_cast<WindowFrame*>(w); frame && frame != except && frame->isVisible())
            frames.push_back(frame);
    return frames;
}

} // namespace

struct DesktopWindow::Impl {
    QPointer<WindowFrame> frame;
    QScrollArea* scroller = nullptr;
    std::unique_ptr<HostedView> view;
    Style style;
    std::optional<Size> contentSize;
    std::optional<Size> minimumSize;
    bool shownOnce = false;
    // The decoration the last fit counted with.
    QMargins fittedDecoration;

    QRect availableArea() const {
        QScreen* screen = frame->screen() ? frame->screen() : QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect();
    }

    // This window's decoration once it has been shown, before that the one an open window has.
    QMargins decoration() const {
        if (frame->isVisible())
            return decorationOf(frame);
        for (const WindowFrame* other : openFrames(frame))
            return decorationOf(other);
        return {};
    }

    // The window takes its content's size as far as the screen's available area holds it (with its
    // decoration); what the area cannot hold scrolls. A window already on screen that grew past the
    // area's edge is moved back into it.
    void fit() {
        const QRect area = availableArea();
        const QMargins d = decoration();
        fittedDecoration = d;
        const Rect room{0, 0, static_cast<double>(area.width() - d.left() - d.right()),
                        static_cast<double>(area.height() - d.top() - d.bottom())};
        QSize content = (contentSize ? pixels(*contentSize) : pixels(view->idealSize())).expandedTo({1, 1});
        // A view that follows its content and grows past the screen is laid out at the height the
        // screen holds, so that its own scroll views take the rest (a message in the panel's page);
        // only what still does not fit scrolls with the whole window.
        if (!contentSize && !area.isEmpty() && content.height() > room.height)
            content = pixels(static_cast<TreeView*>(view->nativeWidget())
                                 ->fittingSize({double(content.width()), room.height}))
                          .expandedTo({1, 1});
        const QSize minimum = minimumSize ? pixels(*minimumSize) : QSize(1, 1);
        static_cast<QWidget*>(view->nativeWidget())->setMinimumSize(style.resizable ? minimum : content);
        QSize size = content;
        QSize least = minimum;
        if (!area.isEmpty()) {
            const Size held =
                WindowPlacement::fitted({double(content.width()), double(content.height())}, room);
            const int bar = scroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller);
            size = pixels(held);
            if (held.height < content.height())
                size.rwidth() = std::min(size.width() + bar, static_cast<int>(room.width));
            if (held.width < content.width())
                size.rheight() = std::min(size.height() + bar, static_cast<int>(room.height));
            least =
                pixels(WindowPlacement::fitted({double(minimum.width()), double(minimum.height())}, room));
        }
        frame->setMinimumSize(least);
        if (style.resizable)
            frame->resize(size);
        else
            frame->setFixedSize(size);
        if (shownOnce && frame->isVisible() && !area.isEmpty()) {
            const QRect outer(frame->pos(), size.grownBy(d));
            const Point kept = WindowPlacement::kept(rect(outer), rect(area));
            if (QPoint(int(kept.x), int(kept.y)) != outer.topLeft())
                frame->move(int(kept.x), int(kept.y));
        }
    }

    // The first time: centred, unless that covers another of the host's windows; then beside it,
    // the others stepping aside where that leaves it a clear place.
    void place() {
        const QRect area = availableArea();
        if (area.isEmpty())
            return;
        const std::vector<WindowFrame*> others = openFrames(frame);
        std::vector<Rect> open;
        for (const WindowFrame* other : others)
            open.push_back(rect(other->frameGeometry()));
        const QSize outer = frame->size().grownBy(decoration());
        const auto arrangement =
            WindowPlacement::arranged({double(outer.width()), double(outer.height())}, rect(area), open);
        for (std::size_t i = 0; i < others.size(); ++i)
            if (arrangement.open[i].x != open[i].x || arrangement.open[i].y != open[i].y)
                others[i]->move(static_cast<int>(std::lround(arrangement.open[i].x)),
                                static_cast<int>(std::lround(arrangement.open[i].y)));
        const Point p = arrangement.placed;
        frame->move(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
    }
};

DesktopWindow::DesktopWindow(std::string title, HostedView::Body body, Style style,
                             std::optional<Size> contentSize, std::optional<Size> minimumSize)
    : impl_(std::make_unique<Impl>()) {
    impl_->style = style;
    impl_->contentSize = contentSize;
    impl_->minimumSize = minimumSize;
    auto* frame = new WindowFrame;
    impl_->frame = frame;
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
    if (style.closable)
        flags |= Qt::WindowCloseButtonHint;
    if (style.minimizable)
        flags |= Qt::WindowMinimizeButtonHint;
    if (style.resizable)
        flags |= Qt::WindowMaximizeButtonHint;
    frame->setWindowFlags(flags);
    frame->setWindowTitle(QString::fromStdString(title));
    // Ctrl+W closes the window as the close button does, also where no window manager draws one.
    if (style.closable) {
        auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), frame);
        closeKey->setContext(Qt::WindowShortcut);
        // Queued: the owner may destroy the window as it closes, which must not happen inside the
        // key event that is still being delivered to a widget of it.
        QObject::connect(
            closeKey, &QShortcut::activated, frame, [frame] { frame->close(); }, Qt::QueuedConnection);
    }

    impl_->view = std::make_unique<HostedView>(std::move(body));
    impl_->view->setPaintsBackground(true);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    // The view fills the window and scrolls only where the screen holds less than its content.
    auto* scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setWidget(static_cast<QWidget*>(impl_->view->nativeWidget()));
    impl_->scroller = scroller;
    layout->addWidget(scroller);
    impl_->fit();
    Impl* impl = impl_.get();
    // The decoration is known once the window is on screen: the window fits again with it.
    frame->onFramed = [impl] {
        if (impl->frame && impl->frame->isVisible() && impl->decoration() != impl->fittedDecoration)
            impl->fit();
    };
    if (!contentSize) {
        impl_->view->setOnUpdate([impl] {
            if (impl->frame)
                impl->fit();
        });
    }
}

DesktopWindow::~DesktopWindow() {
    if (impl_->frame) {
        impl_->frame->onClose = nullptr;
        impl_->frame->onFramed = nullptr;
        impl_->frame->hide();
    }
    impl_->view.reset();
    if (impl_->frame)
        impl_->frame->deleteLater();
}

HostedView& DesktopWindow::view() {
    return *impl_->view;
}

void DesktopWindow::setTitle(const std::string& title) {
    impl_->frame->setWindowTitle(QString::fromStdString(title));
}

void DesktopWindow::show() {
    WindowFrame* frame = impl_->frame;
    if (!impl_->shownOnce) {
        impl_->shownOnce = true;
        impl_->place();
    }
    frame->show();
}

void DesktopWindow::front() {
    show();
    dialogs::bringToFront(*impl_->frame);
}

void DesktopWindow::close() {
    impl_->frame->close();
}

bool DesktopWindow::isVisible() const {
    return impl_->frame && impl_->frame->isVisible();
}

void DesktopWindow::setOnClose(std::function<void()> onClose) {
    impl_->frame->onClose = std::move(onClose);
}

void* DesktopWindow::nativeWidget() const {
    return impl_->frame.data();
}

} // namespace zentrova::ui::qt
