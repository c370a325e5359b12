/*
 * Checks how points and gestures on a phone view become desktop pixels and pointer events. The
 * mapping half uses one fixed view and desktop, while the gesture half reduces events to their
 * button masks. One mapper serves the whole gesture test and carries its scroll remainder from
 * call to call, so those checks depend on their order.
 */
#include "zentlive/LiveGestureMapper.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zentrova::domain;
using namespace zentrova::zent;
using namespace zentrova::zentlive;

namespace {

// std::get throws for an event that is not a pointer event, so this checks the kind as well.
std::vector<std::uint8_t> gestureTestMasks(const std::vector<LiveInputEvent>& events) {
    std::vector<std::uint8_t> out;
    for (const auto& e : events)
        out.push_back(std::get<LiveInputEvent::Pointer>(e.value).buttons);
    return out;
}

} // namespace

TEST(LiveGestureMapperTest, ViewPointsMapToDesktopPixels) {
    const LiveDesktopSize desk{1920, 1080};
    const LiveViewSize phone{390, 844};
    const LiveViewport viewport(1920, 1080);
    // The tighter side decides: 390 / 1920 is 0.203125, while 844 / 1080 is about 0.78.
    EXPECT_DOUBLE_EQ(LivePointerMapper::scale(phone, desk, 1), 0.203125);
    EXPECT_EQ(LivePointerMapper::desktopPoint({195, 422}, phone, desk, viewport),
              (LiveDesktopPoint{960, 540}));
    // Left of the picture: outside, or clamped to column 0.
    const LiveViewPoint leftOf{-10, 422};
    EXPECT_EQ(LivePointerMapper::desktopPoint(leftOf, phone, desk, viewport), std::nullopt);
    EXPECT_EQ(LivePointerMapper::clampedDesktopPoint(leftOf, phone, desk, viewport)->x, 0);
    // An empty view gives 1 whatever the zoom, not a scale of 0.
    EXPECT_DOUBLE_EQ(LivePointerMapper::scale({0, 0}, desk, 4), 1);

    const LiveViewport zoomed(1920, 1080, 20);
    EXPECT_EQ(zoomed.zoom, 8);
    EXPECT_EQ(zoomed.centerX, 960);
    EXPECT_EQ(zoomed.centerY, 540);
    EXPECT_EQ(LiveViewport(1920, 1080, 0.5).zoom, 1);

    // Non-finite or enormous points give nothing or a clamped pixel, never an undefined conversion.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const LiveViewPoint p : {LiveViewPoint{nan, 1}, LiveViewPoint{1, inf}}) {
        EXPECT_EQ(LivePointerMapper::desktopPoint(p, phone, desk, viewport), std::nullopt);
        EXPECT_EQ(LivePointerMapper::clampedDesktopPoint(p, phone, desk, viewport), std::nullopt);
    }
    EXPECT_EQ(LivePointerMapper::clampedDesktopPoint({1e300, -1e300}, phone, desk, viewport),
              (LiveDesktopPoint{1919, 0}));
}

TEST(LiveGestureMapperTest, GesturesAndScrolling) {
    LiveGestureMapper g;
    const LiveDesktopPoint p{7, 9};
    using M = std::vector<std::uint8_t>;
    // The leading 0 moves the pointer to the place before the button goes down. Mask 1 is the left
    // button and 4 the right.
    EXPECT_EQ(gestureTestMasks(g.tap(p)), (M{0, 1, 0}));
    EXPECT_EQ(gestureTestMasks(g.doubleTap(p)), (M{0, 1, 0, 1, 0}));
    EXPECT_EQ(gestureTestMasks(g.longPress(p)), (M{0, 4, 0}));
    EXPECT_EQ(gestureTestMasks(g.dragBegan(p)), (M{0, 1}));
    EXPECT_EQ(gestureTestMasks(g.dragChanged(p)), (M{1}));
    EXPECT_EQ(gestureTestMasks(g.dragEnded(p)), (M{1, 0}));
    EXPECT_EQ(g.move(p), (std::vector<LiveInputEvent>{LiveInputEvent::pointer(7, 9, 0)}));

    // Each 40 units make one wheel click, a press and a release: 100 gives two and leaves 20.
    EXPECT_EQ(gestureTestMasks(g.scroll(0, 100, p)), (M{8, 0, 8, 0}));
    EXPECT_EQ(g.remainderY, 20);
    EXPECT_EQ(gestureTestMasks(g.scroll(0, 20, p)), (M{8, 0}));
    EXPECT_EQ(g.remainderY, 0);
    // The vertical click (16) comes before the horizontal one (64); -45 leaves -5.
    EXPECT_EQ(gestureTestMasks(g.scroll(-45, -40, p)), (M{16, 0, 64, 0}));
    EXPECT_EQ(g.remainderX, -5);
    g.scrollEnded();
    EXPECT_TRUE(g.scroll(39, 0, p).empty());
    g.scrollEnded();
    // Had the 39 outlived scrollEnded, this 1 would complete 40 and click.
    EXPECT_TRUE(g.scroll(1, 0, p).empty());
    EXPECT_EQ(g.remainderX, 1);

    // A NaN on one axis discards the other too: a counted 50 would have left 10.
    EXPECT_TRUE(g.scroll(std::nan(""), 50, p).empty());
    EXPECT_EQ(g.remainderY, 0);
    EXPECT_EQ(g.scroll(0, 1e300, p).size(), 2000u); // held to a thousand clicks
}
