#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/tests/InjectorScreens.hpp"
#include "app/tests/InjectorTestSupport.hpp"
#include "platform/text/Text.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using test::busyScreen;
using test::idleScreen;
using test::InjectorHarness;
using test::ScriptedHost;
using Call = ScriptedHost::Call;
using Outcome = TerminalInjectOutcome;
using State = kit::TerminalInjectState;
using kit::TerminalMenuRequest;
using kit::TerminalSelectionMenu;
using Role = kit::TerminalMenuOption::Role;

constexpr const char* answersSession = "0b9f4c1e-5d2a-4e8b-9c3d-7a6b5c4d3e2f";

/// An agent whose screens are read from a table the test fills: the screen text is only a name.
struct ScriptedAgent {
    std::shared_ptr<std::map<std::string, TerminalScreen>> screens =
        std::make_shared<std::map<std::string, TerminalScreen>>();
    TerminalAgent agent = TerminalAgent::claude();

    ScriptedAgent() {
        agent.classify = [table = screens](std::string_view text) {
            auto it = table->find(std::string(text));
            return it != table->end() ? it->second : TerminalScreen{};
        };
    }
    TerminalInjectTarget target() const { return {answersSession, "/work/proj", agent, std::nullopt}; }
    void define(const std::string& name, TerminalScreen screen) const {
        (*screens)[name] = std::move(screen);
    }
};

TerminalScreen stateScreen(State state) {
    TerminalScreen s;
    s.state = state;
    return s;
}

/// A terminal host that may be Terminal.app or tmux, with a Claude Code process, seen once.
struct Answering {
    std::shared_ptr<ScriptedHost> host;
    std::unique_ptr<InjectorHarness> h;
    ScriptedAgent scripted;

    explicit Answering(TerminalHost kind = TerminalHost::tmux,
                       std::shared_ptr<const TerminalCursorProbing> cursor = nullptr)
        : host(std::make_shared<ScriptedHost>(kind))
        , h(std::make_unique<InjectorHarness>(host, nullptr, std::move(cursor))) {
        h->probe->terminalAppRunning = true;
        h->runAgent();
        scripted.define("idle", stateScreen(State::idle));
        host->show("idle");
        h->run(h->injector->observe(scripted.target()));
        host->looks = 0;
    }
    template <typename T>
    T run(platform::Async<T> operation) {
        return h->run(std::move(operation));
    }
};

// --- interrupt ---

class CaretAtEnd final : public TerminalCursorProbing {
public:
    std::optional<TerminalCursorReading> reading(std::string_view matching, const Bounds&) const override {
        // The caret right after the last text row of the box.
        const std::string text(matching);
        const auto row = text.find("  line two");
        std::u16string units;
        for (const char32_t c : platform::text::codePoints(text.substr(0, row + 10))) {
            if (c > 0xffff)
                units += u"xx";
            else
                units.push_back(static_cast<char16_t>(c));
        }
        return TerminalCursorReading{std::string(matching), units.size()};
    }
};

TEST(TerminalInjectorInterruptTest, ClearsAndKeepsAUsersDraftOnlyWhereTheInterruptWouldLoseIt) {
    const auto claude = TerminalAgent::claude();
    const TerminalInjectTarget target{answersSession, "/work/proj", claude, std::nullopt};
    const struct {
        const char* name;
        TerminalHost host;
        std::vector<std::string> box;
        bool noteRoom;
        bool caret;
        Outcome outcome;
        std::vector<Call> calls;
        std::optional<std::string> kept;
    } cases[] = {
        {"tmux keeps its box",
         TerminalHost::tmux,
         {"my words"},
         true,
         false,
         Outcome::sent(),
         {{"keys", "\x03"}},
         std::nullopt},
        {"an empty box",
         TerminalHost::terminalApp,
         {},
         false,
         false,
         Outcome::sent(),
         {{"keys", "\x03"}, {"send", "\x03"}},
         std::nullopt},
        {"a one-line draft",
         TerminalHost::terminalApp,
         {"my words"},
         true,
         false,
         Outcome::sent(),
         {{"keys", "\x05\x15\x03"}, {"send", "\x05\x15\x03"}},
         std::string("my words")},
        {"no room for the draft",
         TerminalHost::terminalApp,
         {"my words"},
         false,
         false,
         Outcome::refused("draft-manual"),
         {},
         std::nullopt},
        {"two lines, caret unknown",
         TerminalHost::terminalApp,
         {"line one", "line two"},
         true,
         false,
         Outcome::refused("draft-manual"),
         {},
         std::nullopt},
        {"two lines, caret at the end",
         TerminalHost::terminalApp,
         {"line one", "line two"},
         true,
         true,
         Outcome::sent(),
         {{"keys", "\x05\x15\x7f\x05\x15\x03"}, {"send", "\x05\x15\x7f\x05\x15\x03"}},
         std::string("line one line two")},
        {"a collapsed paste",
         TerminalHost::terminalApp,
         {"[Pasted text #1 +9 lines]"},
         true,
         false,
         Outcome::refused("draft-manual"),
         {},
         std::nullopt},
    };
    for (const auto& c : cases) {
        auto host = std::make_shared<ScriptedHost>(c.host);
        InjectorHarness h(host, nullptr, c.caret ? std::make_shared<CaretAtEnd>() : nullptr);
        h.probe->terminalAppRunning = true;
        h.runAgent();
        host->screens = {idleScreen(), busyScreen(c.box), idleScreen()};
        h.run(h.injector->observe(target));
        EXPECT_EQ(h.run(h.injector->interrupt(target, c.noteRoom)), c.outcome) << c.name;
        EXPECT_EQ(host->calls, c.calls) << c.name;
        EXPECT_EQ(h.run(h.injector->takeReplacedDraft(answersSession)), c.kept) << c.name;
    }

    // A turn that does not stop: eight looks, and a kept draft stays for the acknowledgement.
    auto host = std::make_shared<ScriptedHost>(TerminalHost::terminalApp);
    InjectorHarness h(host);
    h.probe->terminalAppRunning = true;
    h.runAgent();
    host->show(busyScreen({"my words"}));
    EXPECT_EQ(h.run(h.injector->interrupt(target, true)), Outcome::failed("no-effect"));
    EXPECT_EQ(host->looks, 9);
    EXPECT_EQ(h.run(h.injector->takeReplacedDraft(answersSession)), "my words");

    host->show(idleScreen());
    EXPECT_EQ(h.run(h.injector->interrupt(target, true)), Outcome::refused("state:idle"));
    EXPECT_EQ(
        h.run(h.injector->interrupt({answersSession, "/w", TerminalAgent::codex(), std::nullopt}, true)),
        Outcome::refused("agent-no-interrupt"));
}

// --- choices ---

kit::TerminalInjectChoiceOption choiceOption(std::string digit, std::string label, bool cursor = false) {
    kit::TerminalInjectChoiceOption o;
    o.digit = std::move(digit);
    o.label = std::move(label);
    if (cursor)
        o.isCursor = true;
    return o;
}

/// A choice dialog of four options on screen; every change of cursor or checks is a new screen.
struct Dialog {
    const ScriptedAgent& scripted;
    const ScriptedHost& host;
    kit::TerminalInjectChoice choice;
    std::optional<ChoiceSubmit> submit;
    int cursor = 0;
    std::set<std::string> checked;
    bool closed = false;
    int drawn = 0;

    Dialog(const ScriptedAgent& s, const ScriptedHost& h, bool multi, std::optional<ChoiceSubmit> row)
        : scripted(s)
        , host(h)
        , submit(row) {
        choice.question = "Which?";
        choice.multiSelect = multi;
        choice.options = {choiceOption("1", "Alpha"), choiceOption("2", "Beta"), choiceOption("3", "Gamma"),
                          choiceOption("4", "Type something.")};
        choice.options[3].isCustom = true;
        choice.id = kit::TerminalInjectChoice::makeID(std::nullopt, "Which?",
                                                      {"Alpha", "Beta", "Gamma", "Type something."});
        draw();
    }
    int rows() const { return 4 + (submit ? 1 : 0); }
    void draw() {
        const std::string name = closed ? "idle" : "dialog-" + std::to_string(++drawn);
        if (!closed) {
            TerminalScreen s;
            s.state = State::unsupportedDialog;
            s.choice = choice;
            for (std::size_t i = 0; i < s.choice->options.size(); ++i) {
                const int slot =
                    static_cast<int>(i) + (submit && static_cast<int>(i) >= submit->slot ? 1 : 0);
                s.choice->options[i].isCursor = slot == cursor ? std::optional<bool>(true) : std::nullopt;
            }
            if (submit) {
                s.choiceSubmit = *submit;
                s.choiceSubmit->focused = cursor == submit->slot;
            }
            scripted.define(name, s);
        }
        host.show(name);
    }
    void press(const std::string& key) {
        if (key == "\x1b[B")
            cursor = std::min(cursor + 1, rows() - 1);
        else if (key == "\x1b[A")
            cursor = std::max(cursor - 1, 0);
        else if (key.empty())
            closed = !choice.multiSelect || (submit && cursor == submit->slot);
        else if (choice.multiSelect)
            checked.insert(key);
        else
            closed = true;
        draw();
    }
};

TEST(TerminalInjectorChoiceTest, RefusesBadAnswersBeforeLookingAtTheScreen) {
    Answering a;
    const std::vector<std::vector<std::string>> digitLists = {
        {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}, {"12"}, {"a"}, {"\uFF11"}, {"1", "1"}, {}};
    for (const auto& digits : digitLists)
        EXPECT_EQ(a.run(a.h->injector->answerChoice("id", std::nullopt, digits, std::nullopt, false,
                                                    a.scripted.target())),
                  Outcome::refused("bad-option"));
    EXPECT_EQ(a.run(a.h->injector->answerChoice("id", std::nullopt, {"1"}, std::nullopt, true,
                                                a.scripted.target())),
              Outcome::refused("bad-option"));
    EXPECT_EQ(a.host->looks, 0);
}

TEST(TerminalInjectorChoiceTest, ChecksTheDialogOnScreenAgainstTheAnswer) {
    Answering a;
    Dialog dialog(a.scripted, *a.host, false, std::nullopt);
    const auto answer = [&](std::string id, std::optional<std::string> step, std::vector<std::string> digits,
                            std::optional<std::string> text) {
        return a.run(a.h->injector->answerChoice(std::move(id), std::move(step), std::move(digits),
                                                 std::move(text), false, a.scripted.target()));
    };
    const std::string id = dialog.choice.id;
    EXPECT_EQ(answer("other", std::nullopt, {"1"}, std::nullopt), Outcome::refused("option-changed"));
    EXPECT_EQ(answer(id, "2", {"1"}, std::nullopt), Outcome::refused("position-changed"));
    EXPECT_EQ(answer(id, std::nullopt, {"7"}, std::nullopt), Outcome::refused("option-changed"));
    EXPECT_EQ(answer(id, std::nullopt, {"4"}, std::nullopt), Outcome::refused("empty"));
    EXPECT_EQ(answer(id, std::nullopt, {"4"}, std::string(4001, 'x')), Outcome::refused("too-long"));
    EXPECT_EQ(answer(id, std::nullopt, {"1"}, std::string("words")), Outcome::refused("bad-option"));
    EXPECT_EQ(answer(id, std::nullopt, {"1", "2"}, std::nullopt), Outcome::refused("bad-option"));
    EXPECT_TRUE(a.host->calls.empty());

    // One digit answers a single-select question.
    a.host->onKeys = [&](const std::string&, const std::string& key) { dialog.press(key); };
    EXPECT_EQ(answer(id, std::nullopt, {"2"}, std::nullopt), Outcome::sent());
    EXPECT_EQ(a.host->calls, (std::vector<Call>{{"send", "2"}}));
}

TEST(TerminalInjectorChoiceTest, CustomTextOnASingleSelectQuestionIsTypedIntoItsField) {
    Answering a;
    Dialog dialog(a.scripted, *a.host, false, std::nullopt);
    // The custom digit moves the cursor into the text field, the paste and Return close the dialog.
    a.host->onKeys = [&](const std::string&, const std::string& key) {
        if (key == "4") {
            dialog.cursor = 3;
            dialog.choice.options[3].label = "my own";
            dialog.draw();
        } else {
            dialog.closed = true;
            dialog.draw();
        }
    };
    EXPECT_EQ(a.run(a.h->injector->answerChoice(dialog.choice.id, std::nullopt, {"4"}, std::string(4000, 'y'),
                                                false, a.scripted.target())),
              Outcome::sent());
    EXPECT_EQ(
        a.host->calls,
        (std::vector<Call>{{"send", "4"}, {"send", "\x1b[200~" + std::string(4000, 'y') + "\x1b[201~"}}));
}

TEST(TerminalInjectorChoiceTest, AMultiSelectAnswerTogglesThenWalksToTheSubmitRow) {
    Answering a;
    Dialog dialog(a.scripted, *a.host, true, ChoiceSubmit{std::nullopt, 4, false});
    a.host->onKeys = [&](const std::string&, const std::string& key) { dialog.press(key); };
    const auto target = a.scripted.target();
    EXPECT_EQ(a.run(a.h->injector->answerChoice(dialog.choice.id, std::nullopt, {"1", "3"}, std::nullopt,
                                                false, target)),
              Outcome::sent());
    EXPECT_EQ(a.host->calls, (std::vector<Call>{{"send", "1"},
                                                {"send", "3"},
                                                {"send", "\x1b[B"},
                                                {"send", "\x1b[B"},
                                                {"send", "\x1b[B"},
                                                {"send", "\x1b[B"},
                                                {"send", ""}}));
    EXPECT_EQ(dialog.checked, (std::set<std::string>{"1", "3"}));

    // The cursor on the submit row, or in the custom option's text row, refuses.
    for (const auto& [cursor, reason] :
         {std::pair{4, "position-changed"}, std::pair{3, "cursor-on-text-row"}}) {
        Answering b;
        Dialog other(b.scripted, *b.host, true, ChoiceSubmit{std::nullopt, 4, false});
        other.cursor = cursor;
        other.draw();
        EXPECT_EQ(b.run(b.h->injector->answerChoice(other.choice.id, std::nullopt, {"1"}, std::nullopt, false,
                                                    b.scripted.target())),
                  Outcome::refused(reason));
        EXPECT_TRUE(b.host->calls.empty());
    }
}

TEST(TerminalInjectorChoiceTest, AnAnswerIsNotSentTwiceOnTheSameScreen) {
    Answering a;
    Dialog dialog(a.scripted, *a.host, false, std::nullopt);
    // The digit changes nothing on screen: no effect, and the screen counts as answered.
    EXPECT_EQ(a.run(a.h->injector->answerChoice(dialog.choice.id, std::nullopt, {"1"}, std::nullopt, false,
                                                a.scripted.target())),
              Outcome::failed("no-effect"));
    EXPECT_EQ(a.run(a.h->injector->answerChoice(dialog.choice.id, std::nullopt, {"1"}, std::nullopt, false,
                                                a.scripted.target())),
              Outcome::refused("already-sent"));
    EXPECT_EQ(a.host->calls.size(), 1u);
}

TEST(TerminalInjectorChoiceTest, FindsTheDialogRegionAboveItsFooter) {
    TerminalObservation o;
    o.choice = kit::TerminalInjectChoice{};
    std::string screen;
    for (int i = 1; i <= 60; ++i)
        screen += "line " + std::to_string(i) + "  \r\n";
    screen += "Enter to select \u00B7 \u2191/\u2193 to navigate \u00B7 Esc to cancel\n  \n\n";
    o.screen = screen;
    const auto region = TerminalInjector::dialogRegion(o);
    ASSERT_TRUE(region);
    EXPECT_TRUE(region->starts_with("line 21\nline 22\n"));
    EXPECT_TRUE(region->ends_with("\nline 60"));
    o.screen = "line 1\nsomething else";
    EXPECT_FALSE(TerminalInjector::dialogRegion(o));
}

// --- approvals ---

TEST(TerminalInjectorChooseTest, AnswersAnApprovalPromptWithTheAgentsKeys) {
    const struct {
        const char* name;
        std::function<std::optional<std::string>(std::string_view)> keys;
        std::vector<Call> calls;
    } cases[] = {
        {"no approval keys", [](std::string_view) { return std::nullopt; }, {{"keys", "2"}}},
        {"a lone carriage return", [](std::string_view) { return std::string("\r"); }, {{"send", ""}}},
        {"arrows and a carriage return",
         [](std::string_view) { return std::string("\x1b[C\x1b[C\r"); },
         {{"send", "\x1b[C\x1b[C"}}},
    };
    for (const auto& c : cases) {
        Answering a;
        a.scripted.agent.approvalKeys = c.keys;
        TerminalScreen prompt = stateScreen(State::waitingApproval);
        prompt.options = {{"1", "Yes"}, {"2", "No, and tell Claude"}};
        a.scripted.define("prompt", prompt);
        a.host->screens = {"prompt", "idle"};
        EXPECT_EQ(a.run(a.h->injector->choose("2", "NO, AND TELL CLAUDE", a.scripted.target(), std::nullopt)),
                  Outcome::sent())
            << c.name;
        EXPECT_EQ(a.host->calls, c.calls) << c.name;
    }

    Answering a;
    TerminalScreen prompt = stateScreen(State::waitingApproval);
    prompt.options = {{"1", "Yes"}, {"2", "No"}};
    a.scripted.define("prompt", prompt);
    a.scripted.define("prompt again", prompt);
    a.host->show("prompt");
    EXPECT_EQ(a.run(a.h->injector->choose("1", "Yes", a.scripted.target(), std::string("0000"))),
              Outcome::refused("option-changed"));
    EXPECT_EQ(a.run(a.h->injector->choose("1", "Maybe", a.scripted.target(), std::nullopt)),
              Outcome::refused("option-changed"));
    EXPECT_EQ(a.run(a.h->injector->choose("x", "Yes", a.scripted.target(), std::nullopt)),
              Outcome::refused("bad-option"));
    EXPECT_TRUE(a.host->calls.empty());
    // Another screen with the same prompt is no effect yet.
    a.host->screens = {"prompt", "prompt again"};
    EXPECT_EQ(a.run(a.h->injector->choose("1", "yes", a.scripted.target(), TerminalInjector::hash("prompt"))),
              Outcome::failed("no-effect"));
    a.host->show("prompt");
    EXPECT_EQ(a.run(a.h->injector->choose("1", "yes", a.scripted.target(), std::nullopt)),
              Outcome::refused("already-sent"));
}

// --- menus ---

kit::TerminalMenuOption menuOption(std::string label, bool cursor, Role role = Role::select,
                                   std::optional<std::string> shortcut = std::nullopt,
                                   std::optional<bool> checked = std::nullopt) {
    kit::TerminalMenuOption o;
    o.label = std::move(label);
    o.isCursor = cursor;
    o.role = role;
    o.shortcut = std::move(shortcut);
    o.isChecked = checked;
    return o;
}

TerminalScreen injectorMenuScreen(TerminalSelectionMenu menu) {
    TerminalScreen s = stateScreen(State::unsupportedDialog);
    s.menu = std::move(menu);
    return s;
}

TerminalSelectionMenu models(bool numbers) {
    TerminalSelectionMenu m;
    m.id = "models";
    m.title = "Select model";
    m.options = {menuOption("Default", true, Role::select, "1"), menuOption("Opus", false, Role::select, "2"),
                 menuOption("Haiku", false, Role::select, "3")};
    m.numbersSelect = numbers;
    m.allowsCancel = true;
    return m;
}

TEST(TerminalInjectorMenuTest, SendsTheKeyPlanAndConfirmsTheMenuClosed) {
    TerminalSelectionMenu toggles;
    toggles.id = "tools";
    toggles.kind = TerminalSelectionMenu::Kind::multiSelect;
    toggles.options = {menuOption("Read", false, Role::toggle, std::nullopt, false),
                       menuOption("Write", false, Role::toggle, std::nullopt, true),
                       menuOption("Run", true, Role::toggle, std::nullopt, false)};
    TerminalSelectionMenu flipped = toggles;
    flipped.options[0].isChecked = true;
    TerminalSelectionMenu prompt;
    prompt.id = "name";
    prompt.kind = TerminalSelectionMenu::Kind::textInput;
    prompt.allowsCancel = false;

    const struct {
        const char* name;
        TerminalSelectionMenu menu;
        std::optional<TerminalSelectionMenu> after;
        TerminalMenuRequest request;
        std::optional<std::string> text;
        Outcome outcome;
        std::vector<Call> calls;
    } cases[] = {
        {"by digit",
         models(true),
         std::nullopt,
         {"models", TerminalMenuRequest::Action::option, 2},
         std::nullopt,
         Outcome::sent(),
         {{"keys", "3"}}},
        {"by arrows",
         models(false),
         std::nullopt,
         {"models", TerminalMenuRequest::Action::option, 2},
         std::nullopt,
         Outcome::sent(),
         {{"send", "\x1b[B\x1b[B"}}},
        {"the cursor row",
         models(false),
         std::nullopt,
         {"models", TerminalMenuRequest::Action::option, 0},
         std::nullopt,
         Outcome::sent(),
         {{"send", ""}}},
        {"a toggle",
         toggles,
         flipped,
         {"tools", TerminalMenuRequest::Action::option, 0},
         std::nullopt,
         Outcome::sent(),
         {{"keys", "\x1b[A\x1b[A "}}},
        {"a toggle that does not flip",
         toggles,
         toggles,
         {"tools", TerminalMenuRequest::Action::option, 0},
         std::nullopt,
         Outcome::failed("no-effect"),
         {{"keys", "\x1b[A\x1b[A "}}},
        {"text",
         prompt,
         std::nullopt,
         {"name", TerminalMenuRequest::Action::text, std::nullopt},
         std::string("  my name \n"),
         Outcome::sent(),
         {{"send", "\x1b[200~my name\x1b[201~"}}},
        {"too much text",
         prompt,
         std::nullopt,
         {"name", TerminalMenuRequest::Action::text, std::nullopt},
         std::string(4001, 'x'),
         Outcome::refused("too-long"),
         {}},
        {"only blanks and controls",
         prompt,
         std::nullopt,
         {"name", TerminalMenuRequest::Action::text, std::nullopt},
         std::string("  \x1b\x07 "),
         Outcome::refused("empty"),
         {}},
        {"text for a list",
         models(true),
         std::nullopt,
         {"models", TerminalMenuRequest::Action::text, std::nullopt},
         std::string("x"),
         Outcome::refused("bad-option"),
         {}},
        {"cancel",
         models(true),
         std::nullopt,
         {"models", TerminalMenuRequest::Action::cancel, std::nullopt},
         std::nullopt,
         Outcome::sent(),
         {{"keys", "\x1b"}}},
        {"cancel not allowed",
         prompt,
         std::nullopt,
         {"name", TerminalMenuRequest::Action::cancel, std::nullopt},
         std::nullopt,
         Outcome::refused("bad-option"),
         {}},
        {"another menu",
         models(true),
         std::nullopt,
         {"other", TerminalMenuRequest::Action::option, 0},
         std::nullopt,
         Outcome::refused("option-changed"),
         {}},
        {"no index",
         models(true),
         std::nullopt,
         {"models", TerminalMenuRequest::Action::option, std::nullopt},
         std::nullopt,
         Outcome::refused("bad-option"),
         {}},
        {"an index past the rows",
         models(true),
         std::nullopt,
         {"models", TerminalMenuRequest::Action::option, 3},
         std::nullopt,
         Outcome::refused("bad-option"),
         {}},
    };
    for (const auto& c : cases) {
        Answering a;
        a.scripted.define("menu", injectorMenuScreen(c.menu));
        a.scripted.define("after", c.after ? injectorMenuScreen(*c.after) : stateScreen(State::idle));
        a.host->show("menu");
        a.host->onKeys = [&](const std::string&, const std::string&) { a.host->show("after"); };
        EXPECT_EQ(a.run(a.h->injector->answerMenu(c.request, c.text, a.scripted.target())), c.outcome)
            << c.name;
        EXPECT_EQ(a.host->calls, c.calls) << c.name;
    }
}

TEST(TerminalInjectorMenuTest, RefusesAMenuThatChangedOrHasNoSingleCursor) {
    Answering a;
    TerminalSelectionMenu twoCursors = models(false);
    twoCursors.options[1].isCursor = true;
    a.scripted.define("two", injectorMenuScreen(twoCursors));
    a.host->show("two");
    EXPECT_EQ(a.run(a.h->injector->answerMenu({"models", TerminalMenuRequest::Action::option, 2},
                                              std::nullopt, a.scripted.target())),
              Outcome::refused("bad-option"));

    a.scripted.define("menu", injectorMenuScreen(models(false)));
    a.scripted.define("menu moved", injectorMenuScreen(models(false)));
    a.host->screens = {"menu", "menu moved"};
    EXPECT_EQ(a.run(a.h->injector->answerMenu({"models", TerminalMenuRequest::Action::option, 2},
                                              std::nullopt, a.scripted.target())),
              Outcome::refused("menu-changed"));

    // A submit row that leaves the menu on screen.
    TerminalSelectionMenu submit = models(false);
    submit.options[2].role = Role::submit;
    a.scripted.define("submit", injectorMenuScreen(submit));
    a.scripted.define("submit again", injectorMenuScreen(submit));
    a.host->screens = {"submit", "submit", "submit again"};
    EXPECT_EQ(a.run(a.h->injector->answerMenu({"models", TerminalMenuRequest::Action::option, 2},
                                              std::nullopt, a.scripted.target())),
              Outcome::failed("no-effect"));
    EXPECT_TRUE(a.host->calls.size() == 1u);
}

} // namespace
} // namespace zentrova::app
