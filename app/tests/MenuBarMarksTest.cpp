// The menu-bar marks: an agent's logo or monogram tile, the robot emblem, the brand tile, the
// connection pill and the agent state icon's robot look, badge and breathing.

#include "AgentBotFixtureLogos.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/System/ResourceBundleLocator.hpp"
#include "app/UI/Dashboard/MenuBarStateIcons.hpp"
#include "app/UI/Kit/BrandTileView.hpp"
#include "app/UI/Kit/MBKitColors.hpp"
#include "app/UI/Kit/MenuBarAgentMark.hpp"
#include "app/UI/Kit/MenuBarRobotMark.hpp"
#include "app/UI/Robot/AgentBotMark.hpp"
#include "app/UI/SessionsWindow/SessionRowView.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/ui/ViewInspector.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"

#include <gtest/gtest.h>

namespace menubar_marks_test {

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::ui;

Environment marksEnvironment(bool dark) {
    Environment env;
    env.colorScheme = dark ? ColorScheme::dark : ColorScheme::light;
    env.displayScale = 2;
    return env;
}

/// The colour of the most opaque pixel of the mark's picture; none when it draws no picture.
std::optional<std::array<int, 4>> marksInk(const Node& mark, bool dark) {
    ViewInspector view{mark, marksEnvironment(dark)};
    const auto images = view.root().findAll(NodeKind::image);
    if (images.empty())
        return std::nullopt;
    const auto& data = *images.front().node().contentAs<ImageContent>()->data;
    std::array<int, 4> best{0, 0, 0, 0};
    for (std::size_t i = 0; i + 3 < data.rgba.size(); i += 4)
        if (data.rgba[i + 3] > best[3])
            best = {data.rgba[i], data.rgba[i + 1], data.rgba[i + 2], data.rgba[i + 3]};
    return best;
}

TEST(MenuBarMarksTest, AgentMarkDrawsItsLogoOrItsMonogramTile) {
    botfixture::useFixtureLogos();
    // A template logo is inked for the appearance; a logo in colours keeps them.
    const Node opencode(MenuBarAgentMark{"opencode", "OpenCode", 40});
    EXPECT_EQ(marksInk(opencode, true), (std::array<int, 4>{242, 242, 247, 255}));
    EXPECT_EQ(marksInk(opencode, false), (std::array<int, 4>{28, 28, 30, 255}));
    const auto cursor = marksInk(Node(MenuBarAgentMark{"cursor", "Cursor", 40}), true);
    ASSERT_TRUE(cursor);
    EXPECT_GT((*cursor)[0] + (*cursor)[2], 200); // red or blue, not the ink
    EXPECT_NE((*cursor)[1], 242);
    // An asset only as png is drawn from the png.
    EXPECT_TRUE(marksInk(Node(MenuBarAgentMark{"pi", "Pi", 40}), false));

    const struct {
        const char* what;
        MenuBarAgentMark mark;
        double fontSize;
    } tiles[] = {
        {"an asset in neither form", {"auggie", "Auggie", 40}, 40 * 0.36},
        {"an unknown agent, one letter", {"x", "x", 40}, 40 * 0.5},
    };
    for (const auto& t : tiles) {
        ViewInspector tile{Node(t.mark), marksEnvironment(false)};
        EXPECT_TRUE(tile.root().findAll(NodeKind::image).empty()) << t.what;
        const auto texts = tile.root().findAll(NodeKind::text);
        ASSERT_EQ(texts.size(), 1u) << t.what;
        EXPECT_DOUBLE_EQ(texts[0].environment().font.size, t.fontSize) << t.what;
        EXPECT_EQ(texts[0].environment().foreground, Color::white()) << t.what;
    }

    // Without the resources' folder every mark falls back to its tile.
    const auto fixture = AgentBotLogos::folder();
    AgentBotLogos::setFolder(fixture.parent_path() / "no-such-folder");
    EXPECT_FALSE(MenuBarImages::image("AgentLogoColor-opencode", "png"));
    EXPECT_FALSE(marksInk(opencode, true));
    AgentBotLogos::setFolder(fixture);
    EXPECT_TRUE(MenuBarImages::image("AgentLogoColor-opencode", "png"));
}

TEST(MenuBarMarksTest, RobotEmblemAndBrandTile) {
    ViewInspector robot{Node(MenuBarRobotMark{64})};
    const auto shapes = robot.root().findAll(NodeKind::shape);
    ASSERT_EQ(shapes.size(), 5u); // stalk, antenna ball, head, two eyes
    EXPECT_EQ(shapes[0].node().contentAs<ShapeContent>()->fill, MenuBarRobotMark::stalk());
    EXPECT_EQ(shapes[1].node().modifiers().offset.y, -21.3);
    EXPECT_EQ(shapes[2].node().contentAs<ShapeContent>()->cornerRadius, 14);
    EXPECT_TRUE(robot.root().node().modifiers().accessibility.hidden);

    // No "BrandMark" picture among the resources the locator finds: the product's monogram, white
    // on black.
    EXPECT_EQ(BrandTileView::defaultPicture(), ResourceBundleLocator::url("BrandMark", "png"));
    ViewInspector tile{Node(BrandTileView{32})};
    const auto texts = tile.root().findAll(NodeKind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].texts(), std::vector<std::string>{"ZE"});
    EXPECT_DOUBLE_EQ(texts[0].environment().font.size, 32 * 0.34);

    // A picture is drawn inked white instead of the monogram; one that does not load falls back.
    const auto logos = botfixture::useFixtureLogos();
    const Node pictured(BrandTileView{32, logos / "AgentLogoColor-opencode.png"});
    EXPECT_TRUE(ViewInspector(pictured).root().findAll(NodeKind::text).empty());
    EXPECT_EQ(marksInk(pictured, false), (std::array<int, 4>{255, 255, 255, 255}));
    const Node unreadable(BrandTileView{32, logos / "no-such-picture.png"});
    EXPECT_FALSE(marksInk(unreadable, false));
    EXPECT_EQ(ViewInspector(unreadable).root().findAll(NodeKind::text).size(), 1u);
}

TEST(MenuBarMarksTest, ConnectionPill) {
    const MenuBarPalette light{false};
    ViewInspector pill{Node(ConnectionPill{MenuBarConnection::disconnected, light})};
    const auto element = pill.get("zentrova.menubar.connection");
    EXPECT_EQ(element.label(), AppResources::tr("连接状态：%@", {AppResources::tr("已断开")}));
    const auto text = element.findAll(NodeKind::text).front();
    EXPECT_EQ(text.environment().foreground, Color::rgb(0.6, 0.6, 0.63));
    EXPECT_EQ(element.node().modifiers().backgrounds.front().contentAs<ShapeContent>()->fill,
              Color::rgb(0.6, 0.6, 0.63, 0.14));
    EXPECT_EQ(ConnectionPill::title(MenuBarConnection::connected), AppResources::tr("已连接"));
    EXPECT_EQ(ConnectionPill::role(MenuBarConnection::connecting), MenuBarColorRole::caution);
    const MenuBarPalette dark{true};
    ViewInspector darkPill{Node(ConnectionPill{MenuBarConnection::connected, dark})};
    EXPECT_EQ(darkPill.get("zentrova.menubar.connection")
                  .node()
                  .modifiers()
                  .backgrounds.front()
                  .contentAs<ShapeContent>()
                  ->fill,
              dark.positive().opacity(0.22));
}

TEST(MenuBarMarksTest, StateIconLooksBadgesAndBreath) {
    const struct {
        MenuBarAgentState state;
        AgentBotLook look;
        const char* symbol;
        MenuBarColorRole role;
    } cases[] = {
        {MenuBarAgentState::running, AgentBotLook::plain, "rays", MenuBarColorRole::accent},
        {MenuBarAgentState::waiting, AgentBotLook::permission, "hand.raised.fill", MenuBarColorRole::caution},
        {MenuBarAgentState::done, AgentBotLook::done, "checkmark", MenuBarColorRole::positive},
        {MenuBarAgentState::idle, AgentBotLook::idle, "ellipsis", MenuBarColorRole::neutral},
        // Failed is amber, not red.
        {MenuBarAgentState::failed, AgentBotLook::failed, "exclamationmark", MenuBarColorRole::caution},
        {MenuBarAgentState::offline, AgentBotLook::offline, "wifi.slash", MenuBarColorRole::neutral},
        {MenuBarAgentState::possiblyStuck, AgentBotLook::stale, "hourglass", MenuBarColorRole::caution},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AgentStateIcon::look(c.state), c.look);
        EXPECT_EQ(AgentStateIcon::badgeSymbol(c.state), c.symbol);
        EXPECT_EQ(AgentStateIcon::badgeRole(c.state), c.role);
    }
    // The robots' pictures are baked once per agent: with the fixture's logos from the first one on.
    botfixture::useFixtureLogos();
    platform::MainQueue queue;
    const MenuBarPalette dark{true};
    auto icon = [&](MenuBarAgentState state, bool animated) {
        return Node(AgentStateIcon{{"claude", "Claude", state, std::nullopt}, dark, animated, {}});
    };
    auto breathes = [&](MenuBarAgentState state, bool animated) {
        const ViewInspector view{icon(state, animated)};
        return view.get("zentrova.menubar.badge").node().modifiers().timelinePeriod.has_value();
    };
    // Only a waiting agent of an animated icon breathes (its badge is a timeline).
    EXPECT_TRUE(breathes(MenuBarAgentState::waiting, true));
    EXPECT_FALSE(breathes(MenuBarAgentState::waiting, false));
    EXPECT_FALSE(breathes(MenuBarAgentState::running, true));
    const ViewInspector failed{icon(MenuBarAgentState::failed, false)};
    const auto still = failed.get("zentrova.menubar.badge");
    const auto circles = still.findAll(NodeKind::shape);
    ASSERT_EQ(circles.size(), 2u);
    EXPECT_EQ(circles[0].node().contentAs<ShapeContent>()->fill, dark.caution());
    EXPECT_EQ(circles[1].node().contentAs<ShapeContent>()->stroke, dark.cardFill());
    EXPECT_EQ(still.findAll(NodeKind::symbol).front().environment().foreground, Color::white());
    EXPECT_EQ(failed.root().node().modifiers().frame->width, 34);
    // A robot its owner keeps claims a place of the budget once shown; the next build animates it.
    auto kept = std::make_shared<SessionRobotHold>();
    const Node running(
        AgentStateIcon{{"claude", "Claude", MenuBarAgentState::running, std::nullopt}, dark, true, kept});
    EXPECT_EQ(ViewInspector(running).appearAll(), 1u);
    EXPECT_TRUE(kept->mark.granted());
    const ViewInspector animated{Node(
        AgentStateIcon{{"claude", "Claude", MenuBarAgentState::running, std::nullopt}, dark, true, kept})};
    EXPECT_FALSE(animated
                     .findAll([](const ViewInspector::Element& e) {
                         return e.node().modifiers().identity ==
                                std::optional<std::string>("agentBot.claude");
                     })
                     .empty());
    EXPECT_DOUBLE_EQ(WaitingBreath::phase(std::chrono::system_clock::time_point{} + std::chrono::seconds(4)),
                     1.0);
    EXPECT_DOUBLE_EQ(WaitingBreath::phase(std::chrono::system_clock::time_point{} + std::chrono::seconds(5)),
                     1.04);
    // The kit reads its colours from the palette's table.
    EXPECT_EQ(MBKitColors::warningText(dark), dark.caution());
    EXPECT_EQ(MBKitColors::cardFill({false}), Color::rgb(0.945, 0.949, 0.961));
}

} // namespace menubar_marks_test
