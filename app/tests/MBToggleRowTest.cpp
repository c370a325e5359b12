/*
 * Checks the toggle row's texts, wrapping and disabled state. The helper builds one fully filled
 * row around a State, and each test changes only what it looks at, then inspects the tree or
 * measures it with a LayoutEngine.
 */
#include "app/UI/Kit/MBToggleRow.hpp"

#include "app/UI/Kit/MBIconTint.hpp"
#include "app/UI/Kit/MBKitColors.hpp"
#include "platform/ui/LayoutEngine.hpp"
#include "platform/ui/ViewInspector.hpp"

#include <gtest/gtest.h>

using namespace zentrova::app;
using namespace zentrova::ui;

namespace {

// The State is taken by value, yet the last test sees a tap in the caller's flag: copies of a
// State share their storage, and the binding relies on that.
MBToggleRow toggleRow(State<bool> flag, bool disabled = false) {
    return MBToggleRow{.icon = "terminal",
                       .title = "终端镜像",
                       .tile = MBIconTint::teal(),
                       .caption = "把终端会话同步到手机",
                       .problem = "需要辅助功能权限",
                       .disabled = disabled,
                       .id = "mirror",
                       .palette = {.dark = false},
                       .isOn = flag.binding()};
}

} // namespace

TEST(MBToggleRowTest, ShowsCaptionThenProblemBelowTheTitle) {
    State<bool> flag(false);
    ViewInspector view{Node(toggleRow(flag))};
    auto row = view.get("zentrova.menubar.toggle.mirror");
    EXPECT_EQ(row.texts(),
              (std::vector<std::string>{"终端镜像", "把终端会话同步到手机", "需要辅助功能权限"}));
    auto texts = row.findAll(NodeKind::text);
    // The texts come in drawing order, title, caption, problem, so index 2 is the problem line.
    EXPECT_EQ(texts[2].environment().foreground, MBKitColors::warningText({}));
    EXPECT_EQ(texts[2].environment().font.size, 10);
    EXPECT_EQ(row.value(), "已关闭");
}

TEST(MBToggleRowTest, LongProblemWrapsInsteadOfBeingCut) {
    State<bool> flag(false);
    MBToggleRow shortRow = toggleRow(flag);
    MBToggleRow longRow = toggleRow(flag);
    // The text is too long for one line at width 300. The two rows differ only here, so the extra
    // height measured below comes from wrapping this text.
    longRow.problem = std::string(60, 'x') + "很长的问题说明需要多行显示";
    ApproximateMeasurer measurer;
    LayoutEngine engine(measurer);
    Node a = Node(shortRow).resolved();
    Node b = Node(longRow).resolved();
    double shortHeight = engine.sizeThatFits(a, {300.0, std::nullopt}).height;
    double longHeight = engine.sizeThatFits(b, {300.0, std::nullopt}).height;
    EXPECT_GE(longHeight, shortHeight + 2 * 12); // at least two more lines of 10-point text
    ViewInspector view(b);
    for (const auto& t : view.root().findAll(NodeKind::text))
        EXPECT_FALSE(t.environment().lineLimit.has_value());
}

TEST(MBToggleRowTest, DisabledSwitchIgnoresClicksAndIsFaded) {
    // Each pass starts with a flag that is off, so "not disabled" is the expected result of both
    // the tap and the flag: enabled gives true and true, disabled gives false and false.
    for (bool disabled : {false, true}) {
        State<bool> flag(false);
        ViewInspector view{Node(toggleRow(flag, disabled))};
        auto row = view.get("zentrova.menubar.toggle.mirror");
        auto button = row.findAll(NodeKind::button).at(0);
        EXPECT_EQ(button.tap(), !disabled);
        EXPECT_EQ(flag.get(), !disabled);
        EXPECT_DOUBLE_EQ(button.effectiveOpacity(), disabled ? 0.45 : 1.0);
        EXPECT_EQ(button.isDisabled(), disabled);
    }
}
