#include "platform/ui/qt/DesktopWindow.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

namespace zentrova::ui::qt {

namespace {

class WindowFrame : public QWidget {
public:
    std::function<void()> onClose;

protected:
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

} // namespace

struct DesktopWindow::Impl {
    QPointer<WindowFrame> frame;
    std::unique_ptr<HostedView> view;
    Style style;
    std::optional<Size> contentSize;
    bool shownOnce = false;

    void fit() {
        QSize size = contentSize ? pixels(*contentSize) : pixels(view->idealSize());
        size = size.expandedTo(QSize(1, 1));
        if (style.resizable)
            frame->resize(size);
        else
            frame->setFixedSize(size);
    }
};

DesktopWindow::DesktopWindow(std::string title, HostedView::Body body, Style style,
                             std::optional<Size> contentSize, std::optional<Size> minimumSize)
    : impl_(std::make_unique<Impl>()) {
    impl_->style = style;
    impl_->contentSize = contentSize;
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

    impl_->view = std::make_unique<HostedView>(std::move(body));
    impl_->view->setPaintsBackground(true);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(static_cast<QWidget*>(impl_->view->nativeWidget()));
    if (minimumSize)
        frame->setMinimumSize(pixels(*minimumSize));
    impl_->fit();
    if (!contentSize) {
        Impl* impl = impl_.get();
        impl_->view->setOnUpdate([impl] {
            if (impl->frame)
                impl->fit();
        });
    }
}

DesktopWindow::~DesktopWindow() {
    if (impl_->frame) {
        impl_->frame->onClose = nullptr;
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
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect area = screen->availableGeometry();
            QRect r(QPoint(0, 0), frame->size());
            r.moveCenter(area.center());
            frame->move(r.topLeft());
        }
    }
    frame->show();
}

void DesktopWindow::front() {
    show();
    impl_->frame->raise();
    impl_->frame->activateWindow();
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
