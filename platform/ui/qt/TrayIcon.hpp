#pragma once
// The application's icon in the desktop's tray (a StatusNotifierItem where the desktop offers one).
// A left click runs the activation callback (the panel); a right click opens a menu built anew from
// the menu provider every time it opens, in the views' font. The keyboard shortcuts the menu shows
// beside its commands (Ctrl+Q for Quit) run them from every window of the application.

#include "platform/ui/Drawing.hpp"
#include "platform/ui/Geometry.hpp"
#include "platform/ui/MenuItem.hpp"
#include "platform/ui/RasterImage.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::ui::qt {

class TrayIcon {
public:
    TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    ~TrayIcon();

    /// The icon, drawn from `drawing` at each size the tray asks for.
    void setImage(const Drawing& drawing, ColorScheme scheme = ColorScheme::dark);
    /// The icon as a finished picture with `scale` pixels per point, shown as it is (a tray that
    /// squares its icons scales it to fit).
    void setImage(const RasterImage& image, double scale);
    /// The pixels of the icon last set from a picture, for inspection.
    std::optional<RasterImage> rasterImage() const;
    void setToolTip(const std::string& toolTip);
    void setOnActivate(std::function<void()> onActivate);
    void setMenuProvider(std::function<std::vector<MenuItem>()> provider);

    void show();
    void hide();
    /// The desktop has a tray and the icon is shown in it.
    bool isReachable() const;
    /// The icon's rectangle on screen, when the desktop tells it.
    std::optional<Rect> geometry() const;

    /// Does what a left click does.
    void activate();
    /// Opens the icon's menu at `point` (on the screen) when the point is on the icon, and answers
    /// whether it did: for a secondary click there that another window's pointer grab took (the
    /// panel's, which closes at it). Where the desktop does not tell the icon's rectangle, the icon
    /// is taken to stand where the pointer was at its last activation.
    bool showMenuIfOver(Point point);
    /// The menu a right click would open now, for inspection.
    std::vector<MenuItem> currentMenu() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zentrova::ui::qt
