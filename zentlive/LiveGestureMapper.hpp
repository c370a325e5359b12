#pragma once
// Touch gestures at a desktop point as RFB pointer events with button masks. Only the scroll
// remainders (view points not yet turned into wheel clicks) are state.

#include "zentlive/LiveInputEvent.hpp"
#include "zentlive/LivePointerMapper.hpp"

#include <cstdint>
#include <vector>

namespace zentrova::zentlive {

struct LiveGestureMapper {
    static constexpr std::uint8_t left = 1;
    static constexpr std::uint8_t right = 4;
    static constexpr std::uint8_t wheelUp = 8;
    static constexpr std::uint8_t wheelDown = 16;
    static constexpr std::uint8_t wheelLeft = 32;
    static constexpr std::uint8_t wheelRight = 64;
    static constexpr double pointsPerNotch = 40;

    double remainderX = 0;
    double remainderY = 0;

    std::vector<LiveInputEvent> tap(LiveDesktopPoint p) const;
    std::vector<LiveInputEvent> doubleTap(LiveDesktopPoint p) const;
    std::vector<LiveInputEvent> longPress(LiveDesktopPoint p) const;
    std::vector<LiveInputEvent> dragBegan(LiveDesktopPoint p) const;
    std::vector<LiveInputEvent> dragChanged(LiveDesktopPoint p) const;
    std::vector<LiveInputEvent> dragEnded(LiveDesktopPoint p) const;
    std::vector<LiveInputEvent> move(LiveDesktopPoint p) const;
    /// Wheel clicks for every 40 points scrolled, vertical ones first; the rest carries over. A
    /// non-finite delta gives no events and leaves the remainders as they were.
    std::vector<LiveInputEvent> scroll(double deltaX, double deltaY, LiveDesktopPoint at);
    void scrollEnded();
};

} // namespace zentrova::zentlive
