#pragma once
// Whether a transcript view has shown the end of a reply row: its bottom is on screen (half a point
// of slack) and at least 22 points of it, or all of a shorter row, are visible.

#include "platform/ui/Geometry.hpp"

namespace zentrova::kit {

struct ReplyVisibility {
    /// `frame` in the visible area's coordinates (origin at the top, y growing downwards); `height`
    /// is the visible area's height.
    static bool includesEnd(const ui::Rect& frame, double height);
};

} // namespace zentrova::kit
