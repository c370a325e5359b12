/*
 * Checks the height, accessibility and colours of menu rows. Heights come from a LayoutEngine with
 * an approximate text measurer, the other properties from a ViewInspector over the view tree.
 */
#include "app/UI/Kit/MBRow.hpp"

#include "app/UI/Kit/MBIconTint.hpp"
#include "app/UI/Kit/MBInfoRow.hpp"
#include "app/UI/Kit/MBKitColors.hpp"
#include "platform/ui/LayoutEngine.hpp"
#include "platform/ui/ViewInspector.hpp"

#include <gtest/gtest.h>

using namespace zentrova::app;
using namespace zentrova::ui;

namespace {

// The width is fixed and the height left open with nullopt, so the result is the height the view
// itself asks for at that width.
double heightIn(const Node& view, double width) {
    ApproximateMeasurer measurer;
    LayoutEngine engine(measurer);
    return engine.sizeThatFits(view.resolved(), {width, std::nullopt}).height;
}

// Only the tile varies, so a height difference between two of these rows comes from the tile
// alone.
MBRow mbRow(std::optional<Color> tile) {
    return MBRow{.icon = "gearshape",
                 .title = "设置",
                 .tile = tile,
                 .value = "已开启",
                 .chevron = true,
                 .id = "settings"};
}

} // namespace

TEST(MBRowTest, MinimumHeightIs44WithATileAnd34Without) {
    EXPECT_DOUBLE_EQ(heightIn(mbRow(MBIconTint::blue()), 320), 44);
    EXPECT_DOUBLE_EQ(heightIn(mbRow(std::nullopt), 320), 34);
    EXPECT_DOUBLE_EQ(
        heightIn(MBInfoRow{.icon = "cpu", .title = "版本", .value = "1.0", .tile = MBIconTint::grey()}, 320),
        44);
    EXPECT_DOUBLE_EQ(heightIn(MBInfoRow{.icon = "cpu", .title = "版本", .value = "1.0"}, 320), 34);
}

TEST(MBRowTest, IsOneButtonWithItsIdentifierAndMergedLabel) {
    int clicks = 0;
    MBRow r = mbRow(std::nullopt);
    r.action = [&] { ++clicks; };
    ViewInspector view{Node(r)};
    auto element = view.get("zentrova.menubar.row.settings");
    EXPECT_EQ(element.kind(), NodeKind::button);
    EXPECT_EQ(element.label(), "设置, 已开启"); // the chevron and icon are hidden from assistive technology
    EXPECT_TRUE(element.tap());
    EXPECT_EQ(clicks, 1);
}

TEST(MBRowTest, DestructiveRowDrawsTitleAndPlainIconInRed) {
    MBRow r{.icon = "trash", .title = "删除", .destructive = true, .id = "delete"};
    ViewInspector view{Node(r)};
    auto texts = view.root().findAll(NodeKind::text);
    auto symbols = view.root().findAll(NodeKind::symbol);
    // These are assertions because the indexing below needs one element in each list. The counts
    // also show that a row without value and chevron draws just its title and icon.
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_EQ(symbols.size(), 1u);
    EXPECT_EQ(texts[0].environment().foreground, MBKitColors::destructive());
    EXPECT_EQ(symbols[0].environment().foreground, MBKitColors::destructive());
    EXPECT_EQ(symbols[0].environment().font.size, 14);
}
