#pragma once
// Where the desktop host puts its windows and how large it lets them be, as plain geometry: a window
// never grows past the screen's available area (its content scrolls instead), a new window goes
// where it covers none of the windows already open if the area has room for it, and a window that
// has grown is moved back into the area.

#include "platform/ui/Geometry.hpp"

#include <vector>

namespace zentrova::ui::qt {

struct WindowPlacement {
    /// The space left between a new window and one beside it.
    static constexpr double gap = 16;

    /// `wanted`, the outer size a window asks for, no larger than `area`.
    static Size fitted(Size wanted, const Rect& area);
    /// The top left of a new window of outer size `size` (already fitted) on `area`: centred when
    /// there it covers none of `open`; else, of the places beside each open window (and at the
    /// area's edges) moved into the area, the one that covers the least of the open windows, the
    /// nearest to the centre among equals.
    static Point placed(Size size, const Rect& area, const std::vector<Rect>& open);
    /// `frame` moved the least that puts it inside `area` (its top left corner when it is larger).
    static Point kept(const Rect& frame, const Rect& area);
};

} // namespace zentrova::ui::qt
