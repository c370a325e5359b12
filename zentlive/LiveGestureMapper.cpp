/*
 * Turns gestures into pointer events that each carry the full button mask, where 0 means no button
 * is down. Most gestures are a fixed sequence of masks at one point. scroll instead adds up
 * distance across calls and gives a press and release per wheel click, so scrollEnded must run
 * between gestures or the leftover distance would count towards the next one.
 */
#include "zentlive/LiveGestureMapper.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace zentrova::zentlive {

namespace {

std::vector<LiveInputEvent> gestureEvents(LiveDesktopPoint p, std::initializer_list<std::uint8_t> masks) {
    std::vector<LiveInputEvent> out;
    for (std::uint8_t m : masks)
        out.push_back(LiveInputEvent::pointer(p.x, p.y, m));
    return out;
}

} // namespace

// The leading 0 brings the pointer to the point before the button goes down.
std::vector<LiveInputEvent> LiveGestureMapper::tap(LiveDesktopPoint p) const {
    return gestureEvents(p, {0, left, 0});
}
std::vector<LiveInputEvent> LiveGestureMapper::doubleTap(LiveDesktopPoint p) const {
    return gestureEvents(p, {0, left, 0, left, 0});
}
std::vector<LiveInputEvent> LiveGestureMapper::longPress(LiveDesktopPoint p) const {
    return gestureEvents(p, {0, right, 0});
}
// Leaves the button down, so dragEnded must follow to release it.
std::vector<LiveInputEvent> LiveGestureMapper::dragBegan(LiveDesktopPoint p) const {
    return gestureEvents(p, {0, left});
}
std::vector<LiveInputEvent> LiveGestureMapper::dragChanged(LiveDesktopPoint p) const {
    return gestureEvents(p, {left});
}
// Moves to the final point with the button still held, then releases there.
std::vector<LiveInputEvent> LiveGestureMapper::dragEnded(LiveDesktopPoint p) const {
    return gestureEvents(p, {left, 0});
}
std::vector<LiveInputEvent> LiveGestureMapper::move(LiveDesktopPoint p) const {
    return gestureEvents(p, {0});
}

std::vector<LiveInputEvent> LiveGestureMapper::scroll(double deltaX, double deltaY, LiveDesktopPoint p) {
    std::vector<LiveInputEvent> out;
    if (!std::isfinite(deltaX) || !std::isfinite(deltaY))
        return out;
    // A remainder is held within a thousand clicks, so an absurd delta cannot keep the loop busy.
    constexpr double bound = pointsPerNotch * 1000;
    // A delta of 90 gives two clicks and keeps 10; a further 35 makes 45, which gives one more and
    // keeps 5. The clamp limits a call to 1000 clicks per axis.
    remainderX = std::clamp(remainderX + deltaX, -bound, bound);
    remainderY = std::clamp(remainderY + deltaY, -bound, bound);
    while (std::fabs(remainderY) >= pointsPerNotch) {
        const std::uint8_t mask = remainderY > 0 ? wheelUp : wheelDown;
        out.push_back(LiveInputEvent::pointer(p.x, p.y, mask));
        out.push_back(LiveInputEvent::pointer(p.x, p.y, 0));
        remainderY += remainderY > 0 ? -pointsPerNotch : pointsPerNotch;
    }
    while (std::fabs(remainderX) >= pointsPerNotch) {
        const std::uint8_t mask = remainderX > 0 ? wheelLeft : wheelRight;
        out.push_back(LiveInputEvent::pointer(p.x, p.y, mask));
        out.push_back(LiveInputEvent::pointer(p.x, p.y, 0));
        remainderX += remainderX > 0 ? -pointsPerNotch : pointsPerNotch;
    }
    return out;
}

void LiveGestureMapper::scrollEnded() {
    remainderX = 0;
    remainderY = 0;
}

} // namespace zentrova::zentlive
