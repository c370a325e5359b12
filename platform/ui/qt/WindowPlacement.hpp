#pragma once
// Where the desktop host puts its windows and how large it lets them be, as plain geometry: a window
// never grows past the screen's available area (its content scrolls instead), a new window goes
// where it covers none of the windows already open if the area has room for it (the open ones
// stepping aside when that makes the room), and a window that has grown is moved back into the area.

#include "platform/ui/Geometry.hpp"

#include <vector>

namespace zentrova::ui::qt {

struct WindowPlacement {
    /// The space left between a new window and one beside it.
    static constexpr double gap = 16;
    /// The top band of a window that holds its title bar, kept in sight of a window that must cover it.
    static constexpr double titleBand = 32;

    /// A new window's place and the places of the windows already open, in their order.
    struct Arrangement {
        Point placed;
        std::vector<Point> open;
        bool operator==(const Arrangement&) const = default;
    };

    /// `wanted`, the outer size a window asks for, no larger than `area`.
    static Size fitted(Size wanted, const Rect& area);
    /// The top left of a new window of outer size `size` (already fitted) on `area`: centred when
    /// there it covers none of `open`; else, of the places beside each open window, at the area's
    /// edges and in its corners (moved into the area), the one that covers the least of the open
    /// windows; among equals one that leaves their title bands in sight, then the nearest to the
    /// centre.
    static Point placed(Size size, const Rect& area, const std::vector<Rect>& open);
    /// `placed` when it covers none of `open`. Else, when the open windows can step aside within the
    /// area so that the new window has a clear place at one of the area's edges, with none of them
    /// then covering another that it did not cover before, the arrangement that moves them the
    /// least. Else `placed`, the open windows where they are.
    static Arrangement arranged(Size size, const Rect& area, const std::vector<Rect>& open);
    /// The top left of a sheet or alert of outer size `size` on its window `owner`: centred on it, then
    /// moved the least that keeps it inside `area`.
    static Point onOwner(Size size, const Rect& owner, const Rect& area);
    /// `frame` moved the least that puts it inside `area` (its top left corner when it is larger).
    static Point kept(const Rect& frame, const Rect& area);
};

} // namespace zentrova::ui::qt
