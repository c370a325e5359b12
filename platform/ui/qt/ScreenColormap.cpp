#include "platform/ui/qt/ScreenColormap.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QWindow>

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace zentrova::ui::qt {

namespace {

/// Puts the X window of `window` on its screen's default colormap when it is drawn in the screen's
/// default visual and has a colormap of its own.
void adoptScreenColormap(xcb_connection_t* connection, xcb_window_t window) {
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr),
        &std::free);
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    if (!attributes || !geometry)
        return;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem > 0; xcb_screen_next(&it)) {
        const xcb_screen_t* screen = it.data;
        if (screen->root != geometry->root)
            continue;
        if (attributes->visual == screen->root_visual && attributes->colormap != screen->default_colormap) {
            const std::uint32_t colormap = screen->default_colormap;
            xcb_change_window_attributes(connection, window, XCB_CW_COLORMAP, &colormap);
            xcb_flush(connection);
        }
        return;
    }
}

class ColormapFollower final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::PlatformSurface ||
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() !=
                QPlatformSurfaceEvent::SurfaceCreated)
            return false;
        auto* window = qobject_cast<QWindow*>(watched);
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        // The surface's native window exists once this event is sent; winId() only reads it then.
        if (window && x11 && x11->connection())
            adoptScreenColormap(x11->connection(), static_cast<xcb_window_t>(window->winId()));
        return false;
    }
};

} // namespace

void followScreenColormap() {
    // One follower for each application object; it goes with the application.
    static QPointer<ColormapFollower> installed;
    if (!qGuiApp || installed || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    installed = new ColormapFollower(qGuiApp);
    qGuiApp->installEventFilter(installed);
}

} // namespace zentrova::ui::qt
