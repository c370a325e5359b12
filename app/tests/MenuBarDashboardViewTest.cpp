// The dashboard as a tree: its sections and their order, the entrance, the usage line, the buttons,
// the state words, the quota, agents and trend cards, and the permission chips.

#include "app/UI/Dashboard/MenuBarDashboardView.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/UI/Kit/UsageQuotaToneColor.hpp"
#include "app/UI/Robot/AgentBotBudget.hpp"
#include "app/UI/Robot/AgentBotMark.hpp"
#include "app/UI/SessionsWindow/SessionRowView.hpp"
#include "domain/Localization/Glossary.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/ui/Task.hpp"
#include "platform/ui/ViewInspector.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"

#include <gtest/gtest.h>

#include <algorithm>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace dashboard_view_test {

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::ui;

// Takes the data a test cares about and then overwrites the computer name and the permissions, so
// values passed in for those two are lost. Animation is off, which makes the sections visible
// without running the entrance; tests of the entrance or the robots turn it on again.
MenuBarDashboardView dashboardViewWith(MenuBarDashboardData data) {
    MenuBarDashboardView view;
    view.data = std::move(data);
    view.animated = false;
    view.data.computerName = "studio";
    view.data.permissions = {{MenuBarPermissionKind::accessibility, "辅助功能", true},
                             {MenuBarPermissionKind::diskAccess, "磁盘访问", false}};
    return view;
}

// Filters the identifiers of the tree down to the top sections and keeps the order in which the
// inspector lists them. Quit stands for the last row of buttons. An identifier that is not named
// here is dropped silently, so a new section has to be added to this condition before the order
// test can see it.
std::vector<std::string> dashboardSectionIDs(const ViewInspector& inspector) {
    std::vector<std::string> ids;
    for (const auto& id : inspector.identifiers())
        if (id == "zentrova.menubar.connection-card" || id == "zentrova.menubar.account" ||
            id == "zentrova.menubar.terminal-notify-off" || id == "zentrova.menubar.quota" ||
            id == "zentrova.menubar.agents" || id == "zentrova.menubar.trend" ||
            id == "zentrova.menubar.quit")
            ids.push_back(id);
    return ids;
}

// Makes a window whose tone follows from the value: normal with a percentage, unknown without one.
// The reset text and the stale text are both filled in whatever the state is, so a test of the row
// can tell which of the two it chose.
kit::UsageQuotaWindowDisplay
dashboardWindow(std::string id, std::optional<double> used,
                kit::UsageQuotaWindowState state = kit::UsageQuotaWindowState::active) {
    kit::UsageQuotaWindowDisplay window;
    window.id = std::move(id);
    window.label = "5 小时";
    window.usedPercent = used;
    window.state = state;
    window.tone = used ? kit::UsageQuotaTone::normal : kit::UsageQuotaTone::unknown;
    window.resetText = "3 小时后重置";
    window.staleText = "2 小时前";
    return window;
}

// The id also serves as agent and as visible name, which lets a test find a card by its text.
// Without a reason the card leaves the wording to the view.
kit::UsageQuotaCard dashboardQuotaCard(std::string id, std::vector<kit::UsageQuotaWindowDisplay> windows,
                                       std::optional<std::string> reason = std::nullopt) {
    kit::UsageQuotaCard card;
    card.id = id;
    card.agent = id;
    card.agentName = id;
    card.windows = std::move(windows);
    card.reason = std::move(reason);
    return card;
}

// Starts from empty data, where five sections remain because connection, quota, agents, trend and
// the buttons need no data. It then adds an account and the notification flag, and the two
// optional sections must appear between the connection card and the quota.
TEST(MenuBarDashboardViewTest, SectionsInOrderAndShownWhenTheirDataIs) {
    auto view = dashboardViewWith({});
    EXPECT_EQ(dashboardSectionIDs(ViewInspector(Node(view))),
              (std::vector<std::string>{"zentrova.menubar.connection-card", "zentrova.menubar.quota",
                                        "zentrova.menubar.agents", "zentrova.menubar.trend",
                                        "zentrova.menubar.quit"}));
    view.data.accountEmailMasked = "a***@b.c";
    view.data.terminalNotifyOff = true;
    int turnedOn = 0;
    int logout = 0;
    view.onTerminalNotifyOn = [&] { ++turnedOn; };
    view.onAccountLogout = [&] { ++logout; };
    // A new tree is built after the data and the actions were changed, since the inspector above
    // described the view as it was before.
    ViewInspector full{Node(view)};
    EXPECT_EQ(dashboardSectionIDs(full),
              (std::vector<std::string>{"zentrova.menubar.connection-card", "zentrova.menubar.account",
                                        "zentrova.menubar.terminal-notify-off", "zentrova.menubar.quota",
                                        "zentrova.menubar.agents", "zentrova.menubar.trend",
                                        "zentrova.menubar.quit"}));
    EXPECT_EQ(full.get("zentrova.menubar.account").label(), AppResources::tr("退出登录，%@", {"a***@b.c"}));
    EXPECT_TRUE(full.get("zentrova.menubar.terminal-notify-off").tap());
    EXPECT_TRUE(full.get("zentrova.menubar.account").tap());
    EXPECT_EQ(turnedOn, 1);
    EXPECT_EQ(logout, 1);
    // Seven children for the seven identifiers expected above, so a section that the filter does
    // not know would be noticed here.
    EXPECT_EQ(full.get("zentrova.menubar.dashboard").node().children().size(), 7u);
}

// Follows the entrance through its states: hidden at first, skipped without animation, finished at
// once with reduced motion, and played with motion. The entrance is a task on the root node, so
// nothing is revealed until the test runs that task itself.
TEST(MenuBarDashboardViewTest, EntranceHidesTheStaggeredSectionsUntilShown) {
    auto view = dashboardViewWith({});
    view.data.terminalNotifyOff = true;
    view.animated = true;
    view.sleeper = &platform::SystemSleeper::shared();
    {
        ViewInspector hidden{Node(view)};
        // The hidden sections are already in the tree and can be looked up; only their opacity is
        // zero.
        EXPECT_EQ(hidden.get("zentrova.menubar.connection-card").effectiveOpacity(), 0);
        EXPECT_EQ(hidden.get("zentrova.menubar.quit").effectiveOpacity(), 0);
        // The terminal-notification row shows from the first frame.
        EXPECT_EQ(hidden.get("zentrova.menubar.terminal-notify-off").effectiveOpacity(), 1);
        EXPECT_EQ(hidden.get("zentrova.menubar.dashboard").task()->key, "0");
    }
    // Not animated: every section at once. Reduce motion: the entrance sets both flags without a pause.
    view.animated = false;
    // The entrance has not run at this point, so the full opacity comes from the animation switch
    // alone.
    EXPECT_EQ(ViewInspector(Node(view)).get("zentrova.menubar.quota").effectiveOpacity(), 1);
    view.animated = true;
    int changes = 0;
    view.onEntranceChange = [&] { ++changes; };
    platform::MainQueue queue;
    Environment reduced;
    reduced.reduceMotion = true;
    // Reduced motion reaches the task through the environment given to the inspector, not through
    // the view.
    ViewInspector still{Node(view), reduced};
    // The task is a coroutine, so the queue has to be pumped until it ends before its effects can
    // be checked.
    platform::runToCompletion(queue, [&] { return still.get("zentrova.menubar.dashboard").task()->body(); });
    // The task belongs to the tree, yet its result is read from the view: the entrance state is
    // shared between them and outlasts a single tree. That is how the next tree built from this
    // view comes out visible.
    EXPECT_TRUE(view.entrance.get().shown);
    EXPECT_TRUE(view.entrance.get().barsGrown);
    // Both flags arrive in a single change, so the owner is told to draw again once and not twice.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ViewInspector(Node(view), reduced).get("zentrova.menubar.agents").effectiveOpacity(), 1);
    // With motion the entrance ends revealed too, after resetting once.
    Environment moving;
    // Puts the state back to hidden; otherwise the run with motion would start from what the
    // previous run revealed.
    view.entrance.set({});
    ViewInspector live{Node(view), moving};
    platform::runToCompletion(queue, [&] { return live.get("zentrova.menubar.dashboard").task()->body(); });
    EXPECT_TRUE(view.entrance.get().shown);
    EXPECT_FALSE(view.entrance.get().instant);
    // Two more than before: one for the reset and one for the reveal.
    EXPECT_EQ(changes, 3);
}

// Checks the line for the three situations it tells apart: reporting off, reporting on without
// data, and usage present. In the last one the parts are joined by a dot, and a part without a
// value is left out together with its dot.
TEST(MenuBarDashboardViewTest, TodayHeadline) {
    auto view = dashboardViewWith({});
    EXPECT_EQ(view.todayHeadline(), AppResources::tr("用量统计已关闭"));
    // Reporting on before anything was collected says so, not that reporting is off.
    MenuBarDashboardData waiting;
    waiting.usageReportingOn = true;
    EXPECT_EQ(dashboardViewWith(waiting).todayHeadline(), AppResources::tr("暂无用量数据"));
    const auto tokens = [](const char* text) { return AppResources::tr("今天 %@ tokens", {text}); };
    const auto dot = std::string(" · ");
    // The rows cover rounding and missing parts. 1200 tokens stay as they are while 12000 become
    // 12.0K; a cost of 9.994 reads $9.99 and a cost of 10 reads $10.0. A partial cost gets the
    // wording for "from", no cost drops that part, and zero sessions are not mentioned.
    const struct {
        std::int64_t tokens;
        std::optional<double> cost;
        bool partial;
        std::int64_t sessions;
        std::string line;
    } cases[] = {
        {1200, 9.994, false, 0, tokens("1200") + dot + AppResources::tr("约 %@", {"$9.99"})},
        {12000, 10, true, 1,
         tokens("12.0K") + dot + AppResources::tr("约 %@ 起", {"$10.0"}) + dot +
             AppResources::tr("%lld 会话", {1})},
        {5, std::nullopt, false, 0, tokens("5")},
        {5, std::nullopt, false, 3, tokens("5") + dot + AppResources::tr("%lld 会话", {3})},
    };
    // The view still has reporting off, as its first headline showed, so these lines also prove
    // that existing usage takes precedence over that flag.
    for (const auto& c : cases) {
        MenuBarUsage usage;
        usage.totalTokens = c.tokens;
        usage.costUSD = c.cost;
        usage.costIsPartial = c.partial;
        usage.sessionCount = c.sessions;
        view.data.usage = usage;
        EXPECT_EQ(view.todayHeadline(), c.line);
    }
    // The source texts, as the Chinese interface shows them.
    EXPECT_EQ(AppResources::tr(domain::ZVLanguage(domain::ZVLanguage::zhHans), "约 %@ 起", {"$10.0"}),
              "约 $10.0 起");
}

// Every action adds its own word to one list, so a single comparison shows that each pill ran its
// action once, and not the action of a neighbour.
TEST(MenuBarDashboardViewTest, PillRowsRunTheirActions) {
    auto view = dashboardViewWith({});
    std::vector<std::string> ran;
    view.onOpenPanel = [&] { ran.push_back("panel"); };
    view.onRefresh = [&] { ran.push_back("refresh"); };
    view.onSettings = [&] { ran.push_back("settings"); };
    view.onSendFiles = [&] { ran.push_back("send"); };
    view.onQuit = [&] { ran.push_back("quit"); };
    ViewInspector without{Node(view)};
    // Without an action for it the sessions pill is left out of the tree, not merely disabled.
    EXPECT_FALSE(without.find("zentrova.menubar.sessions"));
    // Counts the row that holds quit: two pills here and three once the sessions action is set, so
    // the missing pill leaves no empty place behind.
    EXPECT_EQ(without.get("zentrova.menubar.quit").parent()->children().size(), 2u);
    view.onOpenSessions = [&] { ran.push_back("sessions"); };
    // The tree has to be built again, because whether the pill exists is decided while the view is
    // built.
    ViewInspector with{Node(view)};
    EXPECT_EQ(with.get("zentrova.menubar.quit").parent()->children().size(), 3u);
    for (const char* id : {"open-panel", "refresh", "settings", "sessions", "send-files", "quit"})
        EXPECT_TRUE(with.get(std::string("zentrova.menubar.") + id).tap()) << id;
    EXPECT_EQ(ran, (std::vector<std::string>{"panel", "refresh", "settings", "sessions", "send", "quit"}));
}

// Most agent states borrow the word of a conversation status, so the dashboard and the glossary
// cannot drift apart. Waiting maps to the status that needs the user, and idle is the one state
// here with a word of its own.
TEST(MenuBarDashboardViewTest, StateWords) {
    using domain::ConversationStatus;
    const std::pair<MenuBarAgentState, std::string> cases[] = {
        {MenuBarAgentState::running, domain::Glossary::status(ConversationStatus::running)},
        {MenuBarAgentState::waiting, domain::Glossary::status(ConversationStatus::needsYou)},
        {MenuBarAgentState::done, domain::Glossary::status(ConversationStatus::done)},
        {MenuBarAgentState::idle, AppResources::tr("空闲")},
        {MenuBarAgentState::failed, domain::Glossary::status(ConversationStatus::failed)},
        {MenuBarAgentState::offline, domain::Glossary::status(ConversationStatus::offline)},
        {MenuBarAgentState::possiblyStuck, domain::Glossary::status(ConversationStatus::possiblyStuck)},
    };
    for (const auto& [state, word] : cases)
        EXPECT_EQ(MenuBarDashboardView::stateText(state), word);
}

// Goes through the forms of the card: no quota at all, cards without any window, and a mix of
// cards with and without windows.
TEST(MenuBarDashboardViewTest, QuotaCard) {
    auto view = dashboardViewWith({});
    // Builds a new tree on each call, so it always reads the data as changed by the lines before
    // it.
    auto quotaTexts = [&view] { return ViewInspector(Node(view)).get("zentrova.menubar.quota").texts(); };
    EXPECT_EQ(quotaTexts(),
              (std::vector<std::string>{AppResources::tr("额度"),
                                        AppResources::tr("用量统计已关闭 · 在设置中打开后显示")}));

    kit::UsageQuotaSection section;
    // Two cards with neither windows nor a reason collapse into one general line instead of a row
    // for each agent.
    section.cards = {dashboardQuotaCard("a", {}), dashboardQuotaCard("b", {})};
    view.data.quota = section;
    EXPECT_EQ(quotaTexts(),
              (std::vector<std::string>{AppResources::tr("额度"), AppResources::tr("暂无官方额度")}));
    // A line supplied by the section replaces the general one.
    view.data.quota->emptyLine = "没有额度来源";
    EXPECT_EQ(quotaTexts(), (std::vector<std::string>{AppResources::tr("额度"), "没有额度来源"}));

    // One card with a window among five without, in an order that differs from the expected
    // display. Only three of the five may become reason rows, so w4 and w5 are there to be cut
    // off.
    section.cards = {dashboardQuotaCard("w1", {}, "未登录"),
                     dashboardQuotaCard("w2", {}),
                     dashboardQuotaCard("codex", {dashboardWindow("5h", 42)}),
                     dashboardQuotaCard("w3", {}),
                     dashboardQuotaCard("w4", {}),
                     dashboardQuotaCard("w5", {})};
    // Replaces the whole section, which also removes the custom empty line set above.
    view.data.quota = section;
    ViewInspector mixed{Node(view)};
    const auto reasons = mixed.findAll(
        [](const ViewInspector::Element& e) { return e.identifier() == "zentrova.menubar.quota-reason"; });
    // Fatal, because the next checks index into the list.
    ASSERT_EQ(reasons.size(), 3u);
    EXPECT_EQ(reasons[0].texts(), (std::vector<std::string>{"w1", "未登录"}));
    // A card without a reason of its own falls back to the general wording inside its row.
    EXPECT_EQ(reasons[1].texts(), (std::vector<std::string>{"w2", AppResources::tr("暂无官方额度")}));
    const auto texts = mixed.get("zentrova.menubar.quota").texts();
    // Position 0 is the card's title, so position 1 means that the agent with a window comes right
    // after it, although it is third in the input.
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "codex") - texts.begin(), 1); // the block comes first
}

// Checks a single row without the dashboard around it. For each state it compares the texts,
// whether there is a bar, how far the bar is filled and whether the rejected mark is shown.
TEST(MenuBarDashboardViewTest, QuotaWindowRows) {
    auto view = dashboardViewWith({});
    const MenuBarPalette dark{true};
    auto rejected = dashboardWindow("r", 50);
    rejected.status = kit::UsageWindowStatus::rejected;
    // An empty fill means that no bar is expected. The bar is clamped but the text is not: 130
    // gives a full bar and still reads 130%, and -5 gives an empty bar and reads -5%. A stale
    // window keeps its bar, 20 percent being 0.2, and swaps the reset text for its age. An expired
    // one keeps the number and loses the bar.
    const struct {
        const char* what;
        kit::UsageQuotaWindowDisplay window;
        std::optional<double> fill;
        std::vector<std::string> texts;
        bool red;
    } cases[] = {
        {"over 100 % is a full bar",
         dashboardWindow("a", 130),
         1.0,
         {"5 小时", "130%", "3 小时后重置"},
         false},
        {"negative is empty", dashboardWindow("b", -5), 0.0, {"5 小时", "-5%", "3 小时后重置"}, false},
        {"placeholder",
         dashboardWindow("c", std::nullopt, kit::UsageQuotaWindowState::placeholder),
         std::nullopt,
         {"5 小时", AppResources::tr("等待首次观测"), "—", "3 小时后重置"},
         false},
        {"stale",
         dashboardWindow("d", 20, kit::UsageQuotaWindowState::stale),
         0.2,
         {"5 小时", "20%", "2 小时前"},
         false},
        {"expired",
         dashboardWindow("e", 20, kit::UsageQuotaWindowState::expired),
         std::nullopt,
         {"5 小时", AppResources::tr("暂无已用率"), "20%", "3 小时后重置"},
         false},
        {"rejected", rejected, 0.5, {"5 小时", "50%", "3 小时后重置"}, true},
    };
    for (const auto& c : cases) {
        ViewInspector row{view.quotaWindowRow(c.window, dark)};
        EXPECT_EQ(row.texts(), c.texts) << c.what;
        // The bar and the expected fill have to be present or absent together.
        EXPECT_EQ(row.find("zentrova.menubar.quota-bar").has_value(), c.fill.has_value()) << c.what;
        // The fill is only compared where a bar is drawn; for the other states the row does not
        // show one.
        if (c.fill) {
            EXPECT_DOUBLE_EQ(MenuBarDashboardView::quotaFill(c.window), *c.fill) << c.what;
        }
        EXPECT_EQ(row.find("zentrova.menubar.quota-rejected").has_value(), c.red) << c.what;
    }
    // The fill is the tone's colour over the bar track.
    const ViewInspector filled{view.quotaWindowRow(dashboardWindow("f", 30), dark)};
    const auto bar = filled.get("zentrova.menubar.quota-bar");
    const auto* drawing = bar.node().contentAs<CanvasContent>();
    // The content may be of another kind or have no drawing, and both pointers are followed below.
    ASSERT_TRUE(drawing && drawing->drawing);
    // Exactly two commands, and their order matters: the track is painted first, so the fill lies
    // on top of it.
    ASSERT_EQ(drawing->drawing->commands.size(), 2u);
    EXPECT_EQ(drawing->drawing->commands[0].fill, dark.barTrack());
    EXPECT_EQ(drawing->drawing->commands[1].fill,
              UsageQuotaToneColor::color(kit::UsageQuotaTone::normal, dark));
    EXPECT_EQ(UsageQuotaToneColor::color(kit::UsageQuotaTone::critical, dark), Color::role(ColorRole::red));
}

TEST(MenuBarDashboardViewTest, AgentsCardShowsSevenRowsAndTheRest) {
    // The robots' monograms are drawn with the desktop's fonts.
    zentrova::ui::qt::OffscreenDesktop::use();
    platform::MainQueue queue;
    auto view = dashboardViewWith({});
    // An empty list still shows the title, with a running count of zero, and one line in place of
    // the rows.
    EXPECT_EQ(ViewInspector(Node(view)).get("zentrova.menubar.agents").texts(),
              (std::vector<std::string>{AppResources::tr("智能体 · 运行 %lld", {0}),
                                        AppResources::tr("还没有安装或使用过智能体")}));
    // Seven is the last count that fits and eight the first that does not. With eight agents the
    // card shows seven rows and a line for 8 - 7 = 1 more.
    for (int count : {7, 8}) {
        // Drops the agents of the previous round, which would otherwise add up.
        view.data.agents.clear();
        // Only the first agent is running and has tokens, so one list covers the label with usage
        // and the label without it, and the title must count exactly one.
        for (int i = 0; i < count; ++i)
            view.data.agents.push_back({"agent" + std::to_string(i), "Agent " + std::to_string(i),
                                        i == 0 ? MenuBarAgentState::running : MenuBarAgentState::idle,
                                        i == 0 ? std::optional<std::int64_t>(12345) : std::nullopt});
        ViewInspector card{Node(view)};
        EXPECT_TRUE(card.find("zentrova.menubar.agent.agent6"));
        // Missing in both rounds: with seven agents it does not exist, and with eight it is the
        // one folded into the line for the rest.
        EXPECT_FALSE(card.find("zentrova.menubar.agent.agent7"));
        EXPECT_EQ(card.find("zentrova.menubar.agents-more").has_value(), count == 8);
        if (count == 8) {
            EXPECT_EQ(card.get("zentrova.menubar.agents-more").texts(),
                      std::vector<std::string>{AppResources::tr("另有 %lld 个", {1})});
        }
        // The spoken label has three parts when there are tokens, 12345 being shortened to 12.3K,
        // and two parts when there are none.
        EXPECT_EQ(card.get("zentrova.menubar.agent.agent0").label(),
                  AppResources::tr(
                      "%@，%@，今日 %@",
                      {"Agent 0", MenuBarDashboardView::stateText(MenuBarAgentState::running), "12.3K"}));
        EXPECT_EQ(card.get("zentrova.menubar.agent.agent1").label(),
                  AppResources::tr("%@，%@", {"Agent 1", AppResources::tr("空闲")}));
        EXPECT_EQ(card.get("zentrova.menubar.agents").texts().front(),
                  AppResources::tr("智能体 · 运行 %lld", {1}));
    }
}

// Traces the shared budget through a whole life of the card: claims made on appearing, a place
// handed on to a waiting robot, the redraw that follows, and every place returned at the end.
TEST(MenuBarDashboardViewTest, WaitingAgentRobotsClaimAPlaceGivenBackElsewhere) {
    zentrova::ui::qt::OffscreenDesktop::use();
    auto& budget = AgentBotBudget::shared();
    // The budget is shared by the whole process, so a place still held from another test would
    // shift all the counts below. The check at the end leaves it at zero again for the same
    // reason.
    ASSERT_EQ(budget.holderCount(), 0);
    // A robot elsewhere (a sessions window's row) holds one of the three places.
    AgentBotMarkState elsewhere;
    elsewhere.appear(AgentBotLook::plain, AgentBotPlacement::row);
    ASSERT_TRUE(elsewhere.granted());

    int redraws = 0;
    // The holds live outside the view and are shared with it, so a robot keeps its place while
    // trees are built and thrown away.
    auto robots = std::make_shared<SessionRobotHolds>([&redraws] { ++redraws; });
    auto view = dashboardViewWith({});
    view.animated = true;
    view.sleeper = &platform::SystemSleeper::shared();
    // Sets the entrance as already played, so the agents are visible without running its task.
    view.entrance.set({true, true, false});
    view.robots = robots;
    for (const char* id : {"a", "b", "c", "d"})
        view.data.agents.push_back({id, id, MenuBarAgentState::running, std::nullopt});
    Environment env;
    // Lists the robots that move, recognised by an identity starting with the agentBot prefix. It
    // builds its own tree on each call, and since that tree never appears, looking at it claims no
    // place.
    auto moving = [&] {
        std::vector<std::string> ids;
        const ViewInspector tree{Node(view), env};
        for (const auto& e : tree.findAll([](const ViewInspector::Element& e) {
                 return e.node().modifiers().identity.value_or("").rfind("agentBot.", 0) == 0;
             }))
            ids.push_back(*e.node().modifiers().identity);
        return ids;
    };
    EXPECT_TRUE(moving().empty()) << "still until shown";
    const ViewInspector shown{Node(view), env};
    // Claims are made when elements appear, not when the tree is built. With one of three places
    // taken elsewhere, a and b get the remaining two, while c and d have to wait.
    shown.appearAll();
    EXPECT_EQ(budget.holderCount(), AgentBotBudget::limit);
    EXPECT_EQ(moving(), (std::vector<std::string>{"agentBot.a", "agentBot.b"}));
    EXPECT_EQ(robots->hold("a"), robots->hold("a")) << "kept by agent id across builds";

    // The place given back elsewhere goes to the first waiting robot, and the panel draws again.
    elsewhere.disappear();
    // The place is passed on during the call above, before any queue runs. The budget is full
    // again with a, b and c, so d goes on waiting.
    EXPECT_TRUE(robots->hold("c")->mark.granted());
    EXPECT_FALSE(robots->hold("d")->mark.granted());
    // The redraw goes through the shared main queue, so it has to be drained before the count is
    // checked.
    zentrova::platform::MainQueue::shared().drain();
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(moving(), (std::vector<std::string>{"agentBot.a", "agentBot.b", "agentBot.c"}));

    // Reduced motion: no robot claims, and the card gives every place back when it goes.
    Environment reduced;
    reduced.reduceMotion = true;
    // The robots a, b and c still hold their places here, so it is the environment alone that
    // keeps this tree still.
    const ViewInspector still{Node(view), reduced};
    for (const auto& e : still.findAll([](const ViewInspector::Element&) { return true; }))
        EXPECT_FALSE(e.node().modifiers().identity.value_or("").rfind("agentBot.", 0) == 0);
    // Uses the tree that appeared earlier, because only its elements made claims that have to be
    // returned. A robot that was waiting may be granted a place while the others leave, and gives
    // it back in its own turn.
    for (const auto& e : shown.findAll([](const ViewInspector::Element&) { return true; }))
        e.disappear();
    EXPECT_EQ(budget.holderCount(), 0);
}

// Checks the heights as plain numbers first, then the growth during the entrance, and last the
// colour of the drawn bars.
TEST(MenuBarDashboardViewTest, TrendBarHeights) {
    auto view = dashboardViewWith({});
    // The smallest bar is 4.08, which is 12 percent of the full height of 34, so a day without
    // usage still shows a stub.
    const std::vector<double> minimum(12, 4.08);
    // The size check leaves only this lambda when it fails, which is enough to keep the loop from
    // reading past the end.
    auto expectHeights = [](const std::vector<double>& got, const std::vector<double>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-9) << i;
    };
    // Without any usage there are still twelve bars, all at the minimum.
    expectHeights(view.barHeights(false), minimum);
    MenuBarUsage usage;
    // Ten empty slots, then 1, then 0. The largest value gets the full height however small it is,
    // so the 1 reaches 34, while the zero looks the same as an empty slot.
    usage.bars.assign(10, std::nullopt);
    usage.bars.push_back(1);
    usage.bars.push_back(0);
    view.data.usage = usage;
    auto small = minimum;
    small[10] = 34;
    expectHeights(view.barHeights(false), small);
    // Heights are relative to the largest value: 1000 gives 34 and 500 gives 17. 10 would give
    // 0.34 and is raised to 4.08. Three values give three bars, with no filling up to twelve.
    view.data.usage->bars = {10, 500, 1000};
    expectHeights(view.barHeights(false), {4.08, 17, 34});
    // Growing from almost nothing until the entrance grew them, unless motion is reduced.
    view.animated = true;
    // Each height is a thousandth of its final value, the minimum included, so 4.08 becomes
    // 0.00408.
    expectHeights(view.barHeights(false), {0.00408, 0.017, 0.034});
    expectHeights(view.barHeights(true), {4.08, 17, 34});
    // The last two bars are drawn in the accent when they hold usage; an empty slot never is, so
    // no usage at all ("暂无用量数据" above) shows no highlighted day.
    view.animated = false;
    Environment dark;
    dark.colorScheme = ColorScheme::dark;
    // Has to match the dark scheme of the environment, as the bar's fill is compared with this
    // palette's accent.
    const MenuBarPalette palette{true};
    // Looks at the last three bars: the two that may take the accent and the one before them,
    // which must not. The first shape found inside a bar is the one whose fill is compared.
    auto fills = [&](std::optional<MenuBarUsage> shown) {
        view.data.usage = std::move(shown);
        ViewInspector trend{Node(view), dark};
        std::vector<bool> accent;
        for (int i = 9; i < 12; ++i) {
            const auto bar = trend.get("zentrova.menubar.bar." + std::to_string(i));
            accent.push_back(bar.findAll(NodeKind::shape).front().node().contentAs<ShapeContent>()->fill ==
                             palette.accent());
        }
        return accent;
    };
    EXPECT_EQ(fills(std::nullopt), (std::vector<bool>{false, false, false}));
    usage.bars.assign(12, std::optional<std::int64_t>(5));
    EXPECT_EQ(fills(usage), (std::vector<bool>{false, true, true}));
    // Emptying the slot before the last removes the accent from that bar only; it does not move on
    // to an earlier one.
    usage.bars[10] = std::nullopt;
    EXPECT_EQ(fills(usage), (std::vector<bool>{false, false, true}));
}

// Compares the spoken label and the effect of a tap for a granted and for a missing permission.
TEST(MenuBarDashboardViewTest, PermissionChips) {
    auto view = dashboardViewWith({});
    std::vector<MenuBarPermissionKind> asked;
    view.onPermission = [&](MenuBarPermissionKind kind) { asked.push_back(kind); };
    ViewInspector chips{Node(view)};
    EXPECT_EQ(chips.get("zentrova.menubar.permission.accessibility").label(),
              AppResources::tr("%@，%@", {"辅助功能", AppResources::tr("已授权")}));
    EXPECT_EQ(chips.get("zentrova.menubar.permission.diskAccess").label(),
              AppResources::tr("%@，%@", {"磁盘访问", AppResources::tr("未授权，点按打开设置")}));
    // The granted chip accepts the tap and still asks for nothing. The list is checked before the
    // second tap so that the two effects stay apart.
    EXPECT_TRUE(chips.get("zentrova.menubar.permission.accessibility").tap());
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(chips.get("zentrova.menubar.permission.diskAccess").tap());
    // The action is told which permission was tapped, and exactly one request has been made.
    EXPECT_EQ(asked, std::vector<MenuBarPermissionKind>{MenuBarPermissionKind::diskAccess});
}

} // namespace dashboard_view_test
