/*
 * Turns points of the view into desktop pixels for a zoomed and panned viewport. Both lookups go
 * through one mapping that measures from the middle of the view, divides by the scale and adds the
 * viewport's centre; they differ only in what they do with a point outside the desktop. No state
 * is held, so the caller passes sizes and viewport each time.
 */
#include "zentlive/LivePointerMapper.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::zentlive {

namespace {

struct Mapped {
    double x;
    double y;
};

// Example: a 400 by 300 view of an 800 by 600 desktop at zoom 2 has scale 1. With the centre at
// (400, 300), the view point (300, 150) gives 400 + (300 - 200) / 1 = 500 and 300 + 0 = 300.
std::optional<Mapped> mapToDesktop(LiveViewPoint point, LiveViewSize view, LiveDesktopSize desktop,
                                   const LiveViewport& viewport) {
    const double s = LivePointerMapper::scale(view, desktop, viewport.zoom);
    const double dx = viewport.centerX + (point.x - view.width / 2) / s;
    const double dy = viewport.centerY + (point.y - view.height / 2) / s;
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return std::nullopt;
    return Mapped{dx, dy};
}

// Truncates towards zero after clamping in the double domain, so no value outside int is converted.
int truncatedClamp(double value, int low, int high) {
    return static_cast<int>(
        std::trunc(std::clamp(value, static_cast<double>(low), static_cast<double>(high))));
}

} // namespace

LiveViewport::LiveViewport(int desktopWidth, int desktopHeight, double z)
    : zoom(std::isfinite(z) ? std::clamp(z, 1.0, maxZoom) : 1.0)
    , centerX(desktopWidth / 2.0)
    , centerY(desktopHeight / 2.0) {}

double LivePointerMapper::scale(LiveViewSize view, LiveDesktopSize desktop, double zoom) {
    // Written as negated comparisons so that NaN, which fails every comparison, also ends up here.
    if (!(view.width > 0) || !(view.height > 0) || desktop.width <= 0 || desktop.height <= 0 ||
        !std::isfinite(view.width) || !std::isfinite(view.height))
        return 1;
    // The smaller ratio lets the whole desktop fit at zoom 1: a 400 by 400 view of 800 by 600
    // takes 0.5, not 0.667.
    const double s = zoom * std::min(view.width / desktop.width, view.height / desktop.height);
    // The mapping divides by this value, and `zoom` is a public field that may hold 0 or NaN, so
    // the result must stay finite and positive.
    return std::isfinite(s) && s > 0 ? s : 1;
}

std::optional<LiveDesktopPoint> LivePointerMapper::desktopPoint(LiveViewPoint point, LiveViewSize view,
                                                                LiveDesktopSize desktop,
                                                                const LiveViewport& viewport) {
    const auto m = mapToDesktop(point, view, desktop, viewport);
    // The range is tested before truncation, since -0.4 would otherwise become pixel 0. The upper
    // edge is exclusive: 800 is outside a width of 800.
    if (!m || !(m->x >= 0 && m->x < desktop.width) || !(m->y >= 0 && m->y < desktop.height))
        return std::nullopt;
    return LiveDesktopPoint{static_cast<int>(m->x), static_cast<int>(m->y)};
}

std::optional<LiveDesktopPoint> LivePointerMapper::clampedDesktopPoint(LiveViewPoint point, LiveViewSize view,
                                                                       LiveDesktopSize desktop,
                                                                       const LiveViewport& viewport) {
    const auto m = mapToDesktop(point, view, desktop, viewport);
    if (!m)
        return std::nullopt;
    // The last pixel is the size minus 1, so 812.7 on a width of 800 gives 799. The inner maximum
    // keeps the upper bound from falling below 0, which std::clamp requires.
    return LiveDesktopPoint{truncatedClamp(m->x, 0, std::max(desktop.width - 1, 0)),
                            truncatedClamp(m->y, 0, std::max(desktop.height - 1, 0))};
}

} // namespace zentrova::zentlive
