/*
 * Builds a page header and a group label, inspects their view trees with ViewInspector and checks
 * identifiers, labels, the shortcut, the header trait and fonts. A tap on the inspected button
 * runs the header's callback, so no window is needed.
 */
#include "app/UI/Kit/MBPageHeader.hpp"

#include "app/UI/Kit/MBGroupLabel.hpp"
#include "platform/ui/ViewInspector.hpp"

#include <gtest/gtest.h>

using namespace zentrova::app;
using namespace zentrova::ui;

TEST(MBPageHeaderTest, BackButtonRunsOnBackAndAnswersEscape) {
    int backs = 0;
    ViewInspector view{Node(MBPageHeader{"设置", {}, [&] { ++backs; }})};
    auto back = view.get("zentrova.menubar.back");
    EXPECT_EQ(back.label(), "返回");
    EXPECT_EQ(back.node().modifiers().shortcut, KeyboardShortcut::cancelAction());
    EXPECT_TRUE(back.tap());
    EXPECT_EQ(backs, 1);
    auto title = view.root().findAll(NodeKind::text).at(0);
    EXPECT_EQ(title.texts(), std::vector<std::string>{"设置"});
    EXPECT_TRUE(title.node().modifiers().accessibility.isHeader);
    EXPECT_EQ(title.environment().font, Font::system(13, FontWeight::semibold));
}

TEST(MBPageHeaderTest, GroupLabelIsAHeaderAcrossTheWidth) {
    ViewInspector view{Node(MBGroupLabel{"手机", {.dark = true}})};
    auto label = view.root().findAll(NodeKind::text).at(0);
    EXPECT_TRUE(view.root().node().modifiers().accessibility.isHeader);
    // The header trait and the unbounded width sit on the root around the text, while the font is
    // read from the text node itself.
    EXPECT_EQ(view.root().frame()->maxWidth, infinity);
    EXPECT_EQ(label.environment().font.size, 11);
}
