/*
 * Checks how the pill and compact buttons get their accessibility identifier and how the loading
 * flag changes what the pill draws. The buttons are turned into view trees and searched by
 * identifier or node kind.
 */
#include "app/UI/Kit/MBPillButton.hpp"

#include "app/UI/Kit/MBCompactButton.hpp"
#include "platform/ui/ViewInspector.hpp"

#include <gtest/gtest.h>

using namespace zentrova::app;
using namespace zentrova::ui;

TEST(MBPillButtonTest, IdentifierIsA11yIDOrPrefixedID) {
    MBPillButton plain{.title = "刷新", .id = "refresh"};
    MBPillButton named{.title = "刷新", .id = "refresh", .a11yID = "zentrova.custom.refresh"};
    EXPECT_TRUE(ViewInspector(plain).find("zentrova.menubar.refresh"));
    EXPECT_TRUE(ViewInspector(named).find("zentrova.custom.refresh"));
    // A given a11yID replaces the derived identifier rather than adding a second one, so the
    // prefixed form of "refresh" is no longer found.
    EXPECT_FALSE(ViewInspector(named).find("zentrova.menubar.refresh"));
    EXPECT_TRUE(
        ViewInspector(MBCompactButton{.title = "复制", .a11yID = "zentrova.copy"}).find("zentrova.copy"));
}

TEST(MBPillButtonTest, LoadingShowsSpinnerInsteadOfSymbolAndStaysClickable) {
    int clicks = 0;
    MBPillButton button{.title = "安装",
                        .systemImage = "arrow.down.circle",
                        .id = "install",
                        .isLoading = true,
                        .action = [&] { ++clicks; }};
    ViewInspector loading{Node(button)};
    EXPECT_EQ(loading.root().findAll(NodeKind::progress).size(), 1u);
    EXPECT_TRUE(loading.root().findAll(NodeKind::symbol).empty());
    // Loading does not disable the button: the tap is accepted and the action runs.
    EXPECT_TRUE(loading.get("zentrova.menubar.install").tap());
    EXPECT_EQ(clicks, 1);
    // Clearing the flag on the same button shows that spinner and symbol swap with nothing else
    // changed.
    button.isLoading = false;
    ViewInspector idle{Node(button)};
    EXPECT_TRUE(idle.root().findAll(NodeKind::progress).empty());
    EXPECT_EQ(idle.root().findAll(NodeKind::symbol).at(0).node().contentAs<SymbolContent>()->name,
              "arrow.down.circle");
    auto text = idle.root().findAll(NodeKind::text).at(0);
    EXPECT_EQ(text.environment().font, Font::system(12, FontWeight::semibold));
}
