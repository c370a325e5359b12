#include "platform/ui/qt/TrayIcon.hpp"

#include "platform/ui/qt/QtMenus.hpp"
#include "platform/ui/qt/QtStyle.hpp"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>

#include <cmath>

namespace zentrova::ui::qt {

namespace {

/// The side of the square taken for the icon around the place it was last clicked, where the desktop
/// does not tell its rectangle (a tray of its own process shows it): a tray icon's usual size.
constexpr int clickedIconSide = 32;

/// The command of `items` (or their submenus) whose keyboard shortcut `pressed` is; none when no
/// enabled command has it.
const MenuItem* commandFor(const std::vector<MenuItem>& items, const QKeySequence& pressed) {
    for (const MenuItem& item : items) {
        if (item.disabled)
            continue;
        if (item.kind == MenuItem::Kind::submenu) {
            if (const MenuItem* found = commandFor(item.children, pressed))
                return found;
        } else if (item.kind == MenuItem::Kind::command && item.shortcut &&
                   QKeySequence(QString::fromStdString(item.shortcut->portableText())) == pressed) {
            return &item;
        }
    }
    return nullptr;
}

/// Runs a command of the tray's menu when its keyboard shortcut is pressed in any window of the
/// application, as the menu shows it beside the item: the menu is no window of its own that could
/// take the key (a tray exports it, or it shows only while open). The key is claimed before Qt's
/// shortcuts see it, so a box's own shortcut for the same key in the window (the panel's Quit) does
/// not make it ambiguous.
class MenuShortcuts final : public QObject {
public:
    explicit MenuShortcuts(std::function<std::vector<MenuItem>()>* provider)
        : provider_(provider) {
        QApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) ||
            !watched->isWidgetType() || provider_ == nullptr || !*provider_)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // A modifier pressed alone (Ctrl on its way to Ctrl+Q) is no shortcut: the menu is not built
        // for it.
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ||
            key->key() == Qt::Key_Control || key->key() == Qt::Key_Alt || key->key() == Qt::Key_Meta ||
            key->key() == Qt::Key_Shift || key->key() == Qt::Key_AltGr)
            return false;
        const std::vector<MenuItem> items = (*provider_)();
        const MenuItem* command = commandFor(items, QKeySequence(key->keyCombination()));
        if (command == nullptr)
            return false;
        event->accept();
        if (event->type() == QEvent::KeyPress)
            QtMenus::runAfterEvent(command->action);
        return true;
    }

private:
    std::function<std::vector<MenuItem>()>* provider_;
};

/// The tray's menus are drawn in the views' font, as the rest of the application.
void useViewsFont(QMenu& menu) {
    menu.setFont(QtStyle::font(Font::body()));
}

} // namespace

struct TrayIcon::Impl {
    // On the heap and deleted later: the icon or its menu may be inside its own signal (a menu
    // command that quits) when the tray icon goes.
    QPointer<QSystemTrayIcon> icon = new QSystemTrayIcon;
    QPointer<QMenu> menu = new QMenu;
    std::function<void()> onActivate;
    std::function<std::vector<MenuItem>()> provider;
    std::optional<RasterImage> raster;
    /// Where the pointer was at the last activation: on the icon, for a click.
    std::optional<QPoint> activatedAt;
    QPointer<MenuShortcuts> shortcuts = new MenuShortcuts(&provider);

    void activated() {
        activatedAt = QCursor::pos();
        auto callback = onActivate;
        if (callback)
            callback();
    }
};

TrayIcon::TrayIcon()
    : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    useViewsFont(*impl_->menu);
    impl_->icon->setContextMenu(impl_->menu);
    // The menu is built at each opening, from the state of that moment.
    QObject::connect(impl_->menu, &QMenu::aboutToShow, impl_->menu, [impl] {
        impl->menu->clear();
        if (impl->provider)
            QtMenus::fill(*impl->menu, impl->provider(), nullptr);
    });
    QObject::connect(impl_->icon, &QSystemTrayIcon::activated, impl_->icon,
                     [impl](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                             impl->activated();
                     });
}

TrayIcon::~TrayIcon() {
    delete impl_->shortcuts;
    if (impl_->icon) {
        impl_->icon->disconnect();
        impl_->icon->hide();
        impl_->icon->deleteLater();
    }
    if (impl_->menu) {
        impl_->menu->disconnect();
        impl_->menu->hide();
        impl_->menu->deleteLater();
    }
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
    impl_->icon->setIcon(icon);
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
    impl_->icon->setIcon(QIcon(pixmap));
    impl_->raster = image;
}

std::optional<RasterImage> TrayIcon::rasterImage() const {
    return impl_->raster;
}

void TrayIcon::setToolTip(const std::string& toolTip) {
    impl_->icon->setToolTip(QString::fromStdString(toolTip));
}

void TrayIcon::setOnActivate(std::function<void()> onActivate) {
    impl_->onActivate = std::move(onActivate);
}

void TrayIcon::setMenuProvider(std::function<std::vector<MenuItem>()> provider) {
    impl_->provider = std::move(provider);
}

void TrayIcon::show() {
    impl_->icon->show();
}

void TrayIcon::hide() {
    impl_->icon->hide();
}

bool TrayIcon::isReachable() const {
    return QSystemTrayIcon::isSystemTrayAvailable() && impl_->icon->isVisible();
}

std::optional<Rect> TrayIcon::geometry() const {
    QRect g = impl_->icon->geometry();
    if (g.isEmpty())
        return std::nullopt;
    return Rect{static_cast<double>(g.x()), static_cast<double>(g.y()), static_cast<double>(g.width()),
                static_cast<double>(g.height())};
}

void TrayIcon::activate() {
    impl_->activated();
}

bool TrayIcon::showMenuIfOver(Point point) {
    const QPoint at(static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y)));
    QRect icon = impl_->icon->geometry();
    if (icon.isEmpty() && impl_->activatedAt)
        icon = QRect(*impl_->activatedAt - QPoint(clickedIconSide / 2, clickedIconSide / 2),
                     QSize(clickedIconSide, clickedIconSide));
    if (!icon.contains(at))
        return false;
    // A menu of its own, as the tray's may be exported to the desktop: built now, not nested (the
    // loop goes on while it shows), deleted once it closed.
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    useViewsFont(*menu);
    if (impl_->provider)
        QtMenus::fill(*menu, impl_->provider(), nullptr);
    menu->popup(at);
    return true;
}

std::vector<MenuItem> TrayIcon::currentMenu() const {
    return impl_->provider ? impl_->provider() : std::vector<MenuItem>{};
}

} // namespace zentrova::ui::qt
