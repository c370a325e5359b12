#include "platform/ui/qt/TrayIcon.hpp"

#include "platform/ui/qt/QtMenus.hpp"
#include "platform/ui/qt/QtStyle.hpp"

#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace zentrova::ui::qt {

struct TrayIcon::Impl {
    QSystemTrayIcon icon;
    QMenu menu;
    std::function<void()> onActivate;
    std::function<std::vector<MenuItem>()> provider;
    std::optional<RasterImage> raster;
};

TrayIcon::TrayIcon()
    : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    impl_->icon.setContextMenu(&impl_->menu);
    // The menu is built at each opening, from the state of that moment.
    QObject::connect(&impl_->menu, &QMenu::aboutToShow, &impl_->menu, [impl] {
        impl->menu.clear();
        if (impl->provider)
            QtMenus::fill(impl->menu, impl->provider(), nullptr);
    });
    QObject::connect(&impl_->icon, &QSystemTrayIcon::activated, &impl_->icon,
                     [impl](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                             auto onActivate = impl->onActivate;
                             if (onActivate)
                                 onActivate();
                         }
                     });
}

TrayIcon::~TrayIcon() {
    impl_->icon.hide();
}

void TrayIcon::setImage(const Drawing& drawing, ColorScheme scheme) {
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64}) {
        const double scale = side / std::max(drawing.size.width, drawing.size.height);
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        const double w = drawing.size.width * scale, h = drawing.size.height * scale;
        QtStyle::paintDrawing(p, drawing, QRectF((side - w) / 2, (side - h) / 2, w, h), scheme);
        p.end();
        icon.addPixmap(pixmap);
    }
    impl_->icon.setIcon(icon);
    impl_->raster.reset();
}

void TrayIcon::setImage(const RasterImage& image, double scale) {
    if (image.empty())
        return;
    // Red-green-blue-alpha bytes are one Qt format whatever the processor's byte order.
    const RasterImage ordered = image.order() == PixelOrder::rgba ? image : image.reordered(PixelOrder::rgba);
    const auto bytes = ordered.bytes();
    // A deep copy: the QImage must not outlive the picture's bytes.
    const QImage pixels = QImage(bytes.data(), ordered.width(), ordered.height(), ordered.width() * 4,
                                 QImage::Format_RGBA8888_Premultiplied)
                              .copy();
    QPixmap pixmap = QPixmap::fromImage(pixels);
    pixmap.setDevicePixelRatio(scale > 0 ? scale : 1);
    impl_->icon.setIcon(QIcon(pixmap));
    impl_->raster = image;
}

std::optional<RasterImage> TrayIcon::rasterImage() const {
    return impl_->raster;
}

void TrayIcon::setToolTip(const std::string& toolTip) {
    impl_->icon.setToolTip(QString::fromStdString(toolTip));
}

void TrayIcon::setOnActivate(std::function<void()> onActivate) {
    impl_->onActivate = std::move(onActivate);
}

void TrayIcon::setMenuProvider(std::function<std::vector<MenuItem>()> provider) {
    impl_->provider = std::move(provider);
}

void TrayIcon::show() {
    impl_->icon.show();
}

void TrayIcon::hide() {
    impl_->icon.hide();
}

bool TrayIcon::isReachable() const {
    return QSystemTrayIcon::isSystemTrayAvailable() && impl_->icon.isVisible();
}

std::optional<Rect> TrayIcon::geometry() const {
    QRect g = impl_->icon.geometry();
    if (g.isEmpty())
        return std::nullopt;
    return Rect{static_cast<double>(g.x()), static_cast<double>(g.y()), static_cast<double>(g.width()),
                static_cast<double>(g.height())};
}

void TrayIcon::activate() {
    auto onActivate = impl_->onActivate;
    if (onActivate)
        onActivate();
}

std::vector<MenuItem> TrayIcon::currentMenu() const {
    return impl_->provider ? impl_->provider() : std::vector<MenuItem>{};
}

} // namespace zentrova::ui::qt
