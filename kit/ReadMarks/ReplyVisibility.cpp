/*
 * Compares a row's frame with the visible height, turning away zero, negative or NaN heights
 * before any part is measured.
 */
#include "kit/ReadMarks/ReplyVisibility.hpp"

#include <algorithm>

namespace zentrova::kit {

bool ReplyVisibility::includesEnd(const ui::Rect& frame, double height) {
    if (!(frame.height > 0) || !(height > 0) || frame.maxY() > height + 0.5)
        return false;
    const double visible = frame.maxY() - std::max(frame.y, 0.0);
    return std::min(frame.height, 22.0) <= visible;
}

} // namespace zentrova::kit
