/*
 * Builds an icon tile at two sizes and inspects the resulting view tree, checking that corner
 * radius and symbol size grow in proportion while tint, white semibold symbol and hiding from
 * accessibility stay the same.
 */
#include "app/UI/Kit/MBIconTile.hpp"

#include "app/UI/Kit/MBIconTint.hpp"
#include "platform/ui/ViewInspector.hpp"

#include <gtest/gtest.h>

using namespace zentrova::app;
using namespace zentrova::ui;

TEST(MBIconTileTest, CornerAndSymbolScaleWithTheSize) {
    struct Case {
        double size, radius, symbol;
    } cases[] = {{28, 8, 15}, {40, 11.428571, 21.428571}};
    // Size 28 is the base. At 40 the radius is 8 × 40 / 28 = 11.428571 and the symbol 15 × 40 / 28
    // = 21.428571, hence the tolerance.
    for (const auto& c : cases) {
        ViewInspector view{Node(MBIconTile{"iphone", MBIconTint::indigo(), c.size})};
        auto shape = view.root().findAll(NodeKind::shape).at(0);
        auto symbol = view.root().findAll(NodeKind::symbol).at(0);
        EXPECT_NEAR(shape.node().contentAs<ShapeContent>()->cornerRadius, c.radius, 1e-5);
        EXPECT_EQ(shape.node().contentAs<ShapeContent>()->fill, MBIconTint::indigo());
        EXPECT_EQ(shape.frame()->width, c.size);
        EXPECT_NEAR(symbol.environment().font.size, c.symbol, 1e-5);
        EXPECT_EQ(symbol.environment().font.weight, FontWeight::semibold);
        EXPECT_EQ(symbol.environment().foreground, Color::white());
        EXPECT_TRUE(view.root().node().modifiers().accessibility.hidden);
    }
}
