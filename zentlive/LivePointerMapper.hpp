#pragma once
// View points of the zoomable, pannable desk view to desktop pixels.

#include <optional>
#include <utility>

namespace zentrova::zentlive {

struct LiveViewport {
    static constexpr double maxZoom = 8;
    double zoom = 1.0;
    double centerX = 0;
    double centerY = 0;

    /// Zoom clamped to 1 to maxZoom (a non-finite zoom becomes 1); centred on the desktop.
    LiveViewport(int desktopWidth, int desktopHeight, double zoom = 1.0);
    friend bool operator==(const LiveViewport&, const LiveViewport&) = default;
};

struct LiveViewSize {
    double width = 0;
    double height = 0;
};

struct LiveDesktopSize {
    int width = 0;
    int height = 0;
};

struct LiveViewPoint {
    double x = 0;
    double y = 0;
};

struct LiveDesktopPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const LiveDesktopPoint&, const LiveDesktopPoint&) = default;
};

namespace LivePointerMapper {
/// View points per desktop pixel; 1 when a size is not positive (or not finite).
double scale(LiveViewSize view, LiveDesktopSize desktop, double zoom);
/// The desktop pixel under `point`, or nothing outside the desktop or for non-finite input.
std::optional<LiveDesktopPoint> desktopPoint(LiveViewPoint point, LiveViewSize view, LiveDesktopSize desktop,
                                             const LiveViewport& viewport);
/// The desktop pixel under `point`, clamped into the desktop; nothing for non-finite input.
std::optional<LiveDesktopPoint> clampedDesktopPoint(LiveViewPoint point, LiveViewSize view,
                                                    LiveDesktopSize desktop, const LiveViewport& viewport);
} // namespace LivePointerMapper

} // namespace zentrova::zentlive
