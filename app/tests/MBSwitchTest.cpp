/*
 * Checks that a switch writes through its binding, shows the state as value text, track colour and
 * knob position, and honours reduced motion. The view tree is rebuilt after a click to see the new
 * state.
 */
#include "app/UI/Kit/MBSwitch.hpp"

#include "app/UI/Kit/MBKitColors.hpp"
#include "platform/ui/ViewInspector.hpp"

#include <gtest/gtest.h>

using namespace zentrova::app;
using namespace zentrova::ui;

namespace {

// The knob's end of the track is read from the alignment of this first zstack, and its animation
// from the same node: leading is off, trailing is on.
const Node& stackOf(const ViewInspector& view) {
    return view.root().findAll(NodeKind::zstack).at(0).node();
}

} // namespace

TEST(MBSwitchTest, ClickFlipsTheBindingAndTheKnobChangesEnd) {
    State<bool> flag(false);
    MBSwitch sw{"终端镜像", {.dark = true}, flag.binding()};
    {
        ViewInspector view{Node(sw)};
        EXPECT_EQ(view.root().value(), "已关闭");
        EXPECT_EQ(view.root().label(), "终端镜像");
        EXPECT_TRUE(view.root().node().modifiers().accessibility.isToggle);
        EXPECT_EQ(stackOf(view).contentAs<StackContent>()->alignment, Alignment::leading());
        auto track = view.root().findAll(NodeKind::shape).at(0);
        EXPECT_EQ(track.node().contentAs<ShapeContent>()->fill, MBKitColors::switchTrackOff({.dark = true}));
        // The tap changes the State behind the binding, which the second inspector below then
        // draws.
        EXPECT_TRUE(view.root().tap());
    }
    EXPECT_TRUE(flag.get());
    ViewInspector view{Node(sw)};
    EXPECT_EQ(view.root().value(), "已开启");
    EXPECT_EQ(stackOf(view).contentAs<StackContent>()->alignment, Alignment::trailing());
    auto track = view.root().findAll(NodeKind::shape).at(0);
    EXPECT_EQ(track.node().contentAs<ShapeContent>()->fill, MBKitColors::accent({.dark = true}));
}

TEST(MBSwitchTest, KnobSpringsUnlessMotionIsReduced) {
    State<bool> flag(true);
    MBSwitch sw{"t", {}, flag.binding()};
    Environment moving;
    Environment still;
    still.reduceMotion = true;
    ViewInspector animated(Node(sw), moving);
    ViewInspector jumping(Node(sw), still);
    EXPECT_EQ(stackOf(animated).modifiers().animation, Animation::spring(std::chrono::milliseconds(180), 1));
    // Reduced motion sets the animation explicitly to none, which differs from a node where no
    // animation was set at all.
    EXPECT_TRUE(stackOf(jumping).modifiers().animationSet);
    EXPECT_FALSE(stackOf(jumping).modifiers().animation.has_value());
}
