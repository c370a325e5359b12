/*
 * Pins down keyframe timing, first by asking one animation for its value at a given time, then
 * through a layer's presentation. A presentation starts from the layer's own property values, puts
 * the running animations over them and reads time through the parent layer, so the root's speed,
 * offset and begin time pause and resume the child.
 */
#include "platform/ui/Layer.hpp"

#include <gtest/gtest.h>

using namespace zentrova::ui;

namespace {

KeyframeAnimation layerRamp(double begin, std::optional<double> repeats) {
    KeyframeAnimation animation;
    animation.keyPath = "opacity";
    animation.values = {0.0, 1.0, 0.5};
    animation.keyTimes = {0, 0.5, 1};
    animation.duration = 2;
    animation.beginTime = begin;
    animation.repeatCount = repeats;
    return animation;
}

} // namespace

TEST(LayerTest, KeyframesInterpolateRepeatAndEnd) {
    struct Case {
        double time;
        std::optional<double> value;
    } cases[] = {{9.9, std::nullopt}, {10, 0.0},   {10.5, 0.5},  {11, 1.0},
                 {11.5, 0.75},        {12.5, 0.5}, {13.9, 0.55}, {14, std::nullopt}};
    // Two passes of 2 seconds start at 10. Time 13.9 is 1.9 into the second pass, or 0.95 of it,
    // which is 0.9 of the way from 1 to 0.5: 0.55. The end, 14, already has no value.
    const auto animation = layerRamp(10, 2);
    for (const auto& c : cases) {
        const auto value = animation.valueAt(c.time);
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.time;
        if (value) {
            EXPECT_NEAR(std::get<double>(*value), *c.value, 1e-9) << c.time;
        }
    }
    auto kept = layerRamp(0, 1);
    kept.removedOnCompletion = false;
    EXPECT_EQ(std::get<double>(*kept.valueAt(5)), 0.5);
    EXPECT_TRUE(layerRamp(0, std::nullopt).valueAt(1e6));

    // With no key times the three values share the second equally, so the first step falls between
    // 0.3 and 0.34, and 2.9 is 0.9 into the third pass.
    KeyframeAnimation steps;
    steps.keyPath = "opacity";
    steps.values = {0.1, 0.2, 0.3};
    steps.calculation = KeyframeAnimation::Calculation::discrete;
    steps.duration = 1;
    steps.repeatCount = std::nullopt;
    EXPECT_EQ(std::get<double>(*steps.valueAt(0.3)), 0.1);
    EXPECT_EQ(std::get<double>(*steps.valueAt(0.34)), 0.2);
    EXPECT_EQ(std::get<double>(*steps.valueAt(2.9)), 0.3);
}

TEST(LayerTest, PresentationAppliesAnimationsInOrderAndFollowsParentTiming) {
    auto root = std::make_shared<Layer>();
    auto child = std::make_shared<Layer>();
    root->addSublayer(child);
    child->opacity = 0.25;
    child->transform.scaleX = 3;
    EXPECT_EQ(child->presentation(0).opacity, 0.25);

    child->addAnimation(layerRamp(0, std::nullopt), "ramp");
    KeyframeAnimation scale;
    scale.keyPath = "transform.scale";
    scale.values = {2.0, 2.0};
    scale.duration = 1;
    child->addAnimation(scale, "scale");
    auto shown = child->presentation(0.5);
    EXPECT_NEAR(shown.opacity, 0.5, 1e-12);
    EXPECT_EQ(shown.transform.scaleX, 2);
    EXPECT_EQ(shown.transform.scaleY, 2);
    EXPECT_EQ(child->presentation(1.5).transform.scaleX, 3); // the one-shot has ended

    // Pausing the root freezes the child where it is; resuming continues from there.
    const double pausedAt = root->convertFromHostTime(1.5);
    // At speed 0 the host time no longer counts and the offset alone, 1.5, is the local time.
    root->speed = 0;
    root->timeOffset = pausedAt;
    EXPECT_NEAR(child->presentation(100).opacity, 0.75, 1e-12);
    const double paused = root->timeOffset;
    root->speed = 1;
    root->timeOffset = 0;
    root->beginTime = 0;
    // The conversion reads the root's timing, so speed, offset and begin time are reset first. The
    // new begin is 100 - 1.5 = 98.5, which maps host time 100 back to 1.5 and 100.25 to 1.75.
    root->beginTime = root->convertFromHostTime(100) - paused;
    EXPECT_NEAR(child->presentation(100).opacity, 0.75, 1e-12);
    EXPECT_NEAR(child->presentation(100.25).opacity, 0.625, 1e-12);

    child->addAnimation(layerRamp(0, std::nullopt), "scale"); // replacing a key moves it last
    EXPECT_EQ(child->animationKeys(), (std::vector<std::string>{"ramp", "scale"}));
    child->removeAllAnimations();
    EXPECT_TRUE(child->animationKeys().empty());
}
