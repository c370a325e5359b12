#include "platform/ui/qt/WindowPlacement.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace zentrova::ui;
using namespace zentrova::ui::qt;

namespace {

const Rect screen{0, 0, 1280, 800};
// Below a top bar of 27 points.
const Rect underBar{0, 27, 1280, 773};

} // namespace

TEST(WindowPlacementTest, AWindowIsNoLargerThanTheAvailableArea) {
    struct Case {
        Size wanted;
        Rect area;
        Size expected;
    } cases[] = {
        {{530, 650}, screen, {530, 650}},
        {{360, 817}, screen, {360, 800}},   // taller than the screen: cut to its height, scrolls
        {{530, 790}, underBar, {530, 773}}, // fits the screen but not below the bar
        {{1400, 500}, screen, {1280, 500}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowPlacement::fitted(c.wanted, c.area), c.expected)
            << c.wanted.width << "x" << c.wanted.height;
}

TEST(WindowPlacementTest, ANewWindowGoesBesideTheOpenOnesWhereTheAreaHasRoom) {
    const Rect onboarding{375, 75, 530, 650}; // centred on the screen
    struct Case {
        const char* name;
        Size size;
        Rect area;
        std::vector<Rect> open;
        Point expected;
    } cases[] = {
        {"none open: centred", {530, 650}, screen, {}, {375, 75}},
        {"centred below the bar", {530, 773}, underBar, {}, {375, 27}},
        {"an open window elsewhere leaves the centre free",
         {400, 300},
         screen,
         {{0, 0, 300, 200}},
         {440, 250}},
        // The room right of it is one point short: moved in, still clear of it.
        {"beside a centred one, on the right", {360, 700}, screen, {onboarding}, {920, 50}},
        {"left of one that fills the right", {360, 700}, screen, {{700, 0, 580, 800}}, {324, 50}},
        {"between two", {300, 400}, screen, {{0, 0, 480, 800}, {800, 0, 480, 800}}, {490, 200}},
        // No room clear of it: the place that covers the least of it, its title band in sight.
        {"no room beside: the least covered", {600, 400}, screen, {{0, 100, 800, 600}}, {680, 400}},
        {"the whole area taken: centred", {400, 300}, screen, {screen}, {440, 250}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowPlacement::placed(c.size, c.area, c.open), c.expected) << c.name;
}

TEST(WindowPlacementTest, OpenWindowsStepAsideWhereThatLeavesTheNewOneAClearPlace) {
    using Arrangement = WindowPlacement::Arrangement;
    const Rect fallback{460, 50, 360, 700}; // centred: 444 points free on either side
    const Rect usage{190, 100, 900, 600};
    const Rect left{0, 0, 400, 800};
    const Rect middle{440, 0, 400, 800};
    struct Case {
        const char* name;
        Size size;
        std::vector<Rect> open;
        Arrangement expected;
    } cases[] = {
        {"a clear place: nothing moves", {300, 400}, {{0, 0, 300, 200}}, {{490, 200}, {{0, 0}}}},
        // The guide is wider than the room on either side: the centred window steps aside, the least.
        {"the centred window steps aside", {530, 650}, {fallback}, {{750, 75}, {{374, 50}}}},
        // Two large windows cannot be clear of each other here: the least covered, nothing moved.
        {"no room even aside", {900, 580}, {usage}, {{0, 220}, {{190, 100}}}},
        // Stepping aside would put one open window over the other: nothing moves.
        {"aside only clear of the others", {500, 400}, {left, middle}, {{780, 200}, {{0, 0}, {440, 0}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowPlacement::arranged(c.size, screen, c.open), c.expected) << c.name;
}

TEST(WindowPlacementTest, AGrownWindowIsMovedBackIntoTheArea) {
    struct Case {
        Rect frame;
        Point expected;
    } cases[] = {
        {{375, 75, 530, 650}, {375, 75}},  // inside: stays
        {{460, 50, 360, 790}, {460, 10}},  // grown past the bottom: moved up
        {{1100, -20, 360, 400}, {920, 0}}, // off the top and the right
        {{100, 100, 1300, 900}, {0, 0}},   // larger than the area: its top left at the area's
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowPlacement::kept(c.frame, screen), c.expected) << c.frame.x << "," << c.frame.y;
}

TEST(WindowPlacementTest, ASheetIsCentredOnItsWindowAndKeptOnTheScreen) {
    struct Case {
        const char* name;
        Size size;
        Rect owner;
        Point expected;
    } cases[] = {
        {"on its window", {300, 200}, {460, 100, 360, 600}, {490, 300}},
        {"wider than the tray's panel at the right edge", {500, 300}, {912, 35, 360, 560}, {780, 165}},
        {"taller than its window near the top", {400, 400}, {100, 27, 600, 200}, {200, 27}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowPlacement::onOwner(c.size, c.owner, underBar), c.expected) << c.name;
}
