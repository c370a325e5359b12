// Selection menus: ids, the cursor row, key plans, the three request builders and the send guard;
// with the slash command tables and the computer-wide open-sessions and notify-state documents.

#include "kit/Inject/TerminalSelectionMenu.hpp"

#include "kit/Inject/TerminalMenuFingerprintGuard.hpp"
#include "kit/Inject/TerminalMenuKeyPlan.hpp"
#include "kit/Inject/TerminalMirrorNotifyState.hpp"
#include "kit/Inject/TerminalOpenSessions.hpp"
#include "kit/Inject/TerminalSlashCommandCatalog.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace zentrova::kit;
using zentrova::domain::ZVLanguage;
using zentrova::platform::Clock;
using zentrova::platform::Json;
using MenuKind = TerminalSelectionMenu::Kind;
using Role = TerminalMenuOption::Role;
using Key = TerminalMenuKey;

namespace {

const Clock::WallTime selectionNow = Clock::WallTime(std::chrono::milliseconds(1'700'000'000'000));

TerminalMenuOption terminalRow(std::string label, bool cursor = false, Role role = Role::select,
                               std::optional<std::string> shortcut = std::nullopt) {
    TerminalMenuOption o;
    o.label = std::move(label);
    o.shortcut = std::move(shortcut);
    o.isCursor = cursor;
    o.role = role;
    return o;
}

TerminalSelectionMenu menu(std::vector<TerminalMenuOption> rows, bool numbers = false,
                           MenuKind kind = MenuKind::singleSelect) {
    return TerminalSelectionMenu{.id = "m1",
                                 .title = "T",
                                 .kind = kind,
                                 .options = std::move(rows),
                                 .numbersSelect = numbers,
                                 .allowsCancel = true};
}

std::vector<std::string> names(const std::vector<TerminalSlashCommand>& commands) {
    std::vector<std::string> out;
    for (const auto& c : commands)
        out.push_back(c.name);
    return out;
}

} // namespace

TEST(TerminalSelectionMenuTest, IdsDependOnTitleKindAndLabelsOnly) {
    EXPECT_EQ(TerminalSelectionMenu::makeID("Pick one", MenuKind::singleSelect, {"Yes", "No"}),
              "ed0febc760eccac2");
    EXPECT_EQ(TerminalSelectionMenu::makeID("", MenuKind::textInput, {}), "fb4ac01759e72704");
    EXPECT_NE(TerminalSelectionMenu::makeID("Pick one", MenuKind::singleSelect, {"No", "Yes"}),
              "ed0febc760eccac2");
}

TEST(TerminalSelectionMenuTest, KeyPlansUseDigitsOrArrowsFromTheCursor) {
    auto plan = [](const TerminalSelectionMenu& m, int index) {
        return TerminalMenuKeyPlan::optionKeys(m, index);
    };
    using Keys = std::vector<Key>;
    auto four = [](int cursor, Role role, std::optional<std::string> shortcut = std::nullopt) {
        std::vector<TerminalMenuOption> rows;
        for (int i = 0; i < 4; ++i)
            rows.push_back(terminalRow("r" + std::to_string(i), i == cursor, role, shortcut));
        return rows;
    };
    EXPECT_EQ(plan(menu(four(0, Role::select)), 2), (Keys{Key::down(), Key::down(), Key::enter()}));
    EXPECT_EQ(plan(menu(four(3, Role::toggle), false, MenuKind::multiSelect), 1),
              (Keys{Key::up(), Key::up(), Key::space()}));
    EXPECT_EQ(plan(menu(four(1, Role::submit)), 1), (Keys{Key::enter()}));
    EXPECT_EQ(plan(menu(four(0, Role::select, "2"), true), 3), (Keys{Key::digit("2")}));
    for (const char* shortcut : {"12", "\uff12", "a"})
        EXPECT_EQ(plan(menu(four(0, Role::select, shortcut), true), 1), (Keys{Key::down(), Key::enter()}))
            << shortcut;
    EXPECT_EQ(plan(menu(four(0, Role::select), true), 1), (Keys{Key::down(), Key::enter()}));
    EXPECT_EQ(plan(menu(four(0, Role::toggle, "3"), true), 1), (Keys{Key::down(), Key::space()}));

    auto twoCursors = menu({terminalRow("a", true), terminalRow("b", true)});
    EXPECT_EQ(twoCursors.cursorIndex(), std::nullopt);
    EXPECT_EQ(plan(twoCursors, 0), std::nullopt);
    EXPECT_EQ(menu({terminalRow("a"), terminalRow("b")}).cursorIndex(), std::nullopt);
    EXPECT_EQ(plan(menu(four(0, Role::select)), -1), std::nullopt);
    EXPECT_EQ(plan(menu(four(0, Role::select)), 4), std::nullopt);
    EXPECT_EQ(plan(menu(four(0, Role::select), false, MenuKind::textInput), 0), std::nullopt);
}

TEST(TerminalSelectionMenuTest, RequestBuildersAnswerOnlyWhatTheMenuAllows) {
    auto rows = menu({terminalRow("a", true), terminalRow("b")});
    auto option = rows.optionRequest(1, selectionNow);
    ASSERT_TRUE(option);
    EXPECT_EQ(Json(*option), Json({{"id", option->id},
                                   {"kind", "choose"},
                                   {"createdAt", 1'700'000'000'000},
                                   {"menu", {{"menuID", "m1"}, {"action", "option"}, {"optionIndex", 1}}}}));
    EXPECT_EQ(rows.optionRequest(2, selectionNow), std::nullopt);
    EXPECT_EQ(rows.optionRequest(-1, selectionNow), std::nullopt);
    EXPECT_EQ(rows.textRequest("yes", selectionNow), std::nullopt);

    auto prompt = menu({}, false, MenuKind::textInput);
    EXPECT_EQ(prompt.optionRequest(0, selectionNow), std::nullopt);
    EXPECT_EQ(prompt.textRequest("  \n", selectionNow), std::nullopt);
    auto text = prompt.textRequest(" yes ", selectionNow);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, " yes ");
    EXPECT_EQ(text->menu, (TerminalMenuRequest{"m1", TerminalMenuRequest::Action::text, std::nullopt}));

    EXPECT_EQ(rows.cancelRequest(selectionNow)->menu->action, TerminalMenuRequest::Action::cancel);
    rows.allowsCancel = false;
    EXPECT_EQ(rows.cancelRequest(selectionNow), std::nullopt);
}

TEST(TerminalSelectionMenuTest, AnswersGoOutOnlyToTheSameMenuInTheSameState) {
    using Guard = TerminalMenuFingerprintGuard;
    EXPECT_TRUE(Guard::maySend("m", "f", "m", "f"));
    EXPECT_FALSE(Guard::maySend("m", "f", "m", "g"));
    EXPECT_FALSE(Guard::maySend("m", "f", "n", "f"));
    EXPECT_FALSE(Guard::maySend("", "f", "", "f"));
    EXPECT_FALSE(Guard::maySend("m", std::nullopt, "m", std::nullopt));
    EXPECT_FALSE(Guard::maySend("m", "f", std::nullopt, "f"));
    EXPECT_FALSE(Guard::maySend("m", "f", "m", std::nullopt));
}

TEST(TerminalSelectionMenuTest, BuiltInTablesFollowTheAgentName) {
    auto claude = TerminalSlashCommandCatalog::builtIns(std::nullopt);
    ASSERT_EQ(claude.size(), 14u);
    EXPECT_EQ(claude.front().name, "help");
    EXPECT_EQ(claude.back().name, "resume");
    EXPECT_EQ(claude[10].command(), "/mcp");
    EXPECT_EQ(claude[0].description, KitResources::tr("查看帮助"));
    EXPECT_FALSE(claude[0].isCustom);
    EXPECT_EQ(KitResources::tr(ZVLanguage::en, "查看帮助"), "Show help");
    for (const char* agent : {"", " Claude\n", "claude"})
        EXPECT_EQ(TerminalSlashCommandCatalog::builtIns(std::string(agent)), claude) << agent;
    EXPECT_EQ(TerminalSlashCommandCatalog::builtIns("CODEX").size(), 12u);
    EXPECT_EQ(TerminalSlashCommandCatalog::builtIns("gemini").size(), 9u);
    EXPECT_EQ(TerminalSlashCommandCatalog::builtIns("opencode").size(), 7u);
    for (const char* agent : {"dsh", "hermes", "openclaw", "pi", "vim"})
        EXPECT_TRUE(TerminalSlashCommandCatalog::builtIns(std::string(agent)).empty()) << agent;
    EXPECT_TRUE(TerminalSlashCommandCatalog::merging("dsh", {}).empty());
}

TEST(TerminalSelectionMenuTest, MergingLaysCustomCommandsOverBuiltInsAndSortsByName) {
    auto merged = TerminalSlashCommandCatalog::merging("claude", {{"deploy", "ship it", true}});
    EXPECT_EQ(names(merged), (std::vector<std::string>{"agents", "clear", "compact", "config", "context",
                                                       "deploy", "effort", "help", "init", "mcp", "model",
                                                       "permissions", "resume", "review", "status"}));

    auto replaced = TerminalSlashCommandCatalog::merging(
        "claude", {{"review", "first", true}, {"review", "mine", true}, {"Review", "other", true}});
    ASSERT_EQ(replaced.size(), 15u);
    auto review =
        std::find_if(replaced.begin(), replaced.end(), [](const auto& c) { return c.name == "review"; });
    ASSERT_NE(review, replaced.end());
    EXPECT_EQ(review->description, "mine");
    EXPECT_TRUE(review->isCustom);
    auto upper =
        std::find_if(replaced.begin(), replaced.end(), [](const auto& c) { return c.name == "Review"; });
    ASSERT_NE(upper, replaced.end());
    EXPECT_EQ(std::abs(upper - review), 1);
}

TEST(TerminalSelectionMenuTest, OpenSessionsAndNotifyStateDecodeStrictly) {
    auto open = Json::parse(R"({"v": 2, "updatedAt": 9, "sessions": [
        {"sessionId": "a", "open": true, "injectable": false, "state": "approval", "updatedAt": 1},
        {"sessionId": "a", "open": false, "injectable": false, "state": "idle", "updatedAt": 2}]})")
                    .get<TerminalOpenSessions>();
    EXPECT_EQ(open.v, 2);
    ASSERT_NE(open.session("a"), nullptr);
    EXPECT_EQ(open.session("a")->state, TerminalOpenState::approval);
    EXPECT_EQ(open.session("A"), nullptr);
    EXPECT_EQ(TerminalOpenSessions().session("a"), nullptr);
    EXPECT_ANY_THROW(Json::parse(R"({"v": 1, "updatedAt": 9, "sessions": [
        {"sessionId": "a", "open": true, "injectable": false, "state": "waiting", "updatedAt": 1}]})")
                         .get<TerminalOpenSessions>());

    auto notify = Json::parse(R"({"v": 1, "enabled": true, "explicitlyOff": true, "updatedAt": 3})")
                      .get<TerminalMirrorNotifyState>();
    EXPECT_EQ(notify, TerminalMirrorNotifyState(true, true, 3));
    EXPECT_ANY_THROW(
        Json::parse(R"({"v": 1, "enabled": true, "updatedAt": 3})").get<TerminalMirrorNotifyState>());
}
