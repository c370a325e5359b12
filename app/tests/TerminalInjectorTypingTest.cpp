#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/tests/InjectorScreens.hpp"
#include "app/tests/InjectorTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using test::busyScreen;
using test::draftScreen;
using test::idleScreen;
using test::InjectorHarness;
using test::popupScreen;
using test::ScriptedHost;
using Call = ScriptedHost::Call;
using Outcome = TerminalInjectOutcome;

const std::string paste(const std::string& text) {
    return "\x1b[200~" + text + "\x1b[201~";
}

/// A host of `kind` whose terminal pts/2 the injector has already seen once.
std::shared_ptr<ScriptedHost> primed(InjectorHarness& h, const std::shared_ptr<ScriptedHost>& host) {
    h.runAgent();
    host->show(idleScreen());
    h.run(h.injector->observe(50, "pts/2", std::nullopt, std::nullopt));
    host->looks = 0;
    return host;
}

std::size_t typingReturns(const ScriptedHost& host) {
    return static_cast<std::size_t>(std::count(host.calls.begin(), host.calls.end(), Call{"send", ""}));
}

TEST(TerminalInjectorTypingTest, BuildsPayloadsAndClearSequences) {
    EXPECT_EQ(TerminalInjector::rawClearSequence(0), TerminalInjector::rawClearSequence(1));
    EXPECT_EQ(TerminalInjector::rawClearSequence(1), "\x0b\x1b[3~\x0b\x05\x15");
    EXPECT_EQ(TerminalInjector::rawClearSequence(3),
              "\x0b\x1b[3~\x0b\x1b[3~\x0b\x1b[3~\x0b\x05\x15\x7f\x05\x15\x7f\x05\x15");
    const std::string forty = TerminalInjector::rawClearSequence(40);
    std::size_t deletes = 0;
    for (std::size_t at = forty.find("\x1b[3~"); at != std::string::npos; at = forty.find("\x1b[3~", at + 1))
        ++deletes;
    EXPECT_EQ(deletes, 24u);
    EXPECT_EQ(std::count(forty.begin(), forty.end(), '\x7f'), 23);

    const struct {
        const char* text;
        bool spaced;
    } payloads[] = {
        {"look at @src/main.cpp", true},
        {"compare these\n@a.txt @b.txt", true},
        {"see this\n   @notes/plan.md and more", true},
        {"mail me at a@b.c", false},
        {"@src/main.cpp\nexplains it all", false},
        {"plain", false},
    };
    for (const auto& c : payloads)
        EXPECT_EQ(TerminalInjector::typedPayload(c.text), std::string(c.text) + (c.spaced ? " " : ""))
            << c.text;
    EXPECT_EQ(TerminalInjector::bracketedPaste("hi @x"), paste("hi @x "));
}

TEST(TerminalInjectorTypingTest, RecognisesItsOwnTextInTheBox) {
    const std::string four = "a\nb\nc\nd\ne";
    const std::string long801(801, 'x');
    const struct {
        const char* box;
        std::string text;
        bool ours;
    } placeholders[] = {
        {"[Pasted text #3 +4 lines]", four, true},
        {"[Pasted text #3 +4 lines]", "a\nb\nc", false},
        {"[Pasted text #3]", long801, true},
        {"[Pasted text #3]", std::string(800, 'x'), false},
        {"  [Pasted text #7 +1 line] ", long801 + "\nend", true},
        {"[Pasted text #7 +1 line]", "a\nb", false},
        {"see [Pasted text #3 +4 lines]", four, false},
    };
    for (const auto& c : placeholders)
        EXPECT_EQ(TerminalInjector::collapsedPaste(c.box, c.text), c.ours) << c.box;

    EXPECT_TRUE(TerminalInjector::markerAnchored("fix \"it\" now [r1]", "fix 'it' now[r1]", "[r1]"));
    EXPECT_FALSE(TerminalInjector::markerAnchored("fix it now", "fix it now", "[r1]"));
    EXPECT_FALSE(TerminalInjector::markerAnchored("fix it[r1]", "fix it[r1]", ""));

    EXPECT_EQ(TerminalInjector::normalizedOwn("see @/p/.zentrova/inbox/a.png and @/p/.zentrova/inbox/b.png"),
              "see@INBOX");
    EXPECT_EQ(TerminalInjector::normalizedOwn("no files here"), "nofileshere");

    EXPECT_EQ(TerminalInjector::ruleBoxTexts(draftScreen({"fix the build", "and run"})),
              std::vector<std::string>{"fix the build and run"});
    EXPECT_TRUE(TerminalInjector::ruleBoxTexts("no box").empty());
    EXPECT_EQ(TerminalInjector::boxCandidates(idleScreen(), TerminalAgent::claude()),
              std::vector<std::string>{""});

    EXPECT_TRUE(TerminalInjector::echoes("> Please fix the flaky test in ci", "Please fix the flaky test"));
    EXPECT_FALSE(TerminalInjector::echoes("> Please fix", "Please fix the flaky test"));
    EXPECT_FALSE(TerminalInjector::echoes("anything", "   "));
}

TEST(TerminalInjectorTypingTest, LongRepliesAreReadInOnePass) {
    // 6 user-perceived characters in 100 KB: a matcher that recursed per character ran out of stack.
    std::string accents;
    for (int i = 0; i < 50000; ++i)
        accents += "\u0301";
    const std::string reply = "see @a" + accents;
    EXPECT_EQ(TerminalInjector::normalizedOwn(reply), "see@a" + accents);
    EXPECT_FALSE(TerminalInjector::hasPlaceholder(reply));
    EXPECT_EQ(TerminalInjector::normalizedOwn(reply + "/p/.zentrova/inbox/a.png"), "see@INBOX");
    EXPECT_TRUE(TerminalInjector::hasPlaceholder(reply + "[Pasted text #2 +3 lines]"));
    // Many mentions and no inbox path: still linear.
    EXPECT_EQ(TerminalInjector::normalizedOwn(std::string(100000, '@')), std::string(100000, '@'));

    const struct {
        const char* text;
        bool placeholder;
        const char* normalized;
    } cases[] = {
        {"[Pasted text #3]", true, "[Pastedtext#3]"},
        {"x [Pasted text #12 +1 line] y", true, "x[Pastedtext#12+1line]y"},
        {"[Pasted text #12 +1 lines]", true, "[Pastedtext#12+1lines]"},
        {"[Pasted text #]", false, "[Pastedtext#]"},
        {"[Pasted text #3 +lines]", false, "[Pastedtext#3+lines]"},
        {"[Pasted text #3 +4 linez]", false, "[Pastedtext#3+4linez]"},
        {"[[Pasted text #3]", true, "[[Pastedtext#3]"},
        {"@\"/p/Zentrova/inbox/a\"", false, "@INBOX"},
        {"@\"/p/\"Zentrova/inbox/a", false, "@\"/p/\"Zentrova/inbox/a"},
        {"@x\" @/p/.zentrova/inbox/a", false, "@x\"@INBOX"},
        {"a@/p/zentrova/inbox/", false, "a@/p/zentrova/inbox/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TerminalInjector::hasPlaceholder(c.text), c.placeholder) << c.text;
        EXPECT_EQ(TerminalInjector::normalizedOwn(c.text), c.normalized) << c.text;
    }
}

TEST(TerminalInjectorTypingTest, TerminalAppGetsOneSendWithClearAndPaste) {
    auto host = std::make_shared<ScriptedHost>(TerminalHost::terminalApp);
    InjectorHarness h(host);
    primed(h, host);
    const auto outcome =
        h.run(h.injector->typeMessage(50, "pts/2", "\x05\x15", 1, "hello", TerminalAgent::claude(), true));
    EXPECT_FALSE(outcome);
    EXPECT_EQ(host->calls, (std::vector<Call>{{"send", "\x05\x15" + paste("hello")}}));
    EXPECT_EQ(host->looks, 0);
}

TEST(TerminalInjectorTypingTest, RawKeyHostsClearUntilTheBoxIsEmptyThenPasteAndReturn) {
    auto host = std::make_shared<ScriptedHost>(TerminalHost::tmux);
    InjectorHarness h(host);
    primed(h, host);
    const std::string text = "one\ntwo\nthree\nfour\nfive";
    host->screens = {draftScreen({"left over"}), idleScreen(), draftScreen({"[Pasted text #3 +4 lines]"})};
    const auto outcome =
        h.run(h.injector->typeMessage(50, "pts/2", "\x05\x15", 2, text, TerminalAgent::claude(), true));
    EXPECT_FALSE(outcome) << outcome->reason;
    EXPECT_EQ(host->calls, (std::vector<Call>{{"keys", TerminalInjector::rawClearSequence(2)},
                                              {"keys", TerminalInjector::rawClearSequence(3)},
                                              {"keys", paste(text)},
                                              {"send", ""}}));
    EXPECT_EQ(h.run(h.injector->memory()).ownPasteNumber.at("pts/2"), "3");

    // Another agent gets its own clear keys every time.
    host->calls.clear();
    host->screens = {idleScreen(), draftScreen({"hi"})};
    EXPECT_FALSE(h.run(h.injector->typeMessage(50, "pts/2", "\x15", 1, "hi", TerminalAgent::codex(), false)));
    EXPECT_EQ(host->calls.front(), (Call{"keys", "\x15"}));
}

TEST(TerminalInjectorTypingTest, FailsWhenTheBoxDoesNotEmptyOrNeverShowsTheText) {
    const struct {
        const char* name;
        std::string clearKeys;
        std::vector<std::string> screens;
        const char* reason;
        std::size_t keyCalls;
    } cases[] = {
        {"a draft that survives four clears", "\x05\x15", {draftScreen({"stubborn"})}, "clear-failed", 4},
        {"busy right after the clear", "\x05\x15", {busyScreen()}, "clear-failed", 1},
        {"nothing to clear, the text never shows", "", {idleScreen()}, "no-effect", 1},
        {"cleared, the text never shows", "\x05\x15", {idleScreen()}, "clear-failed", 2},
    };
    for (const auto& c : cases) {
        auto host = std::make_shared<ScriptedHost>(TerminalHost::tmux);
        InjectorHarness h(host);
        primed(h, host);
        host->screens = {c.screens.begin(), c.screens.end()};
        const auto outcome = h.run(
            h.injector->typeMessage(50, "pts/2", c.clearKeys, 1, "hello", TerminalAgent::claude(), true));
        ASSERT_TRUE(outcome) << c.name;
        EXPECT_EQ(*outcome, Outcome::failed(c.reason)) << c.name;
        EXPECT_EQ(host->calls.size(), c.keyCalls) << c.name;
        EXPECT_EQ(typingReturns(*host), 0u) << c.name;
    }
    // The text never shows: eight checks, a quarter second apart.
    auto host = std::make_shared<ScriptedHost>(TerminalHost::tmux);
    InjectorHarness h(host);
    primed(h, host);
    h.run(h.injector->typeMessage(50, "pts/2", "", 1, "hello", TerminalAgent::claude(), true));
    EXPECT_EQ(host->looks, 8);
}

TEST(TerminalInjectorTypingTest, HostFailuresEndTheTyping) {
    for (const auto& kind : {TerminalHost::terminalApp, TerminalHost::tmux}) {
        auto host = std::make_shared<ScriptedHost>(kind);
        InjectorHarness h(host);
        primed(h, host);
        host->replies = {TerminalScriptError::failed("gone")};
        EXPECT_EQ(h.run(h.injector->typeMessage(50, "pts/2", "", 1, "x", TerminalAgent::claude(), true)),
                  Outcome::failed("script"));
        host->replies = {std::string("TAB NOT FOUND")};
        EXPECT_EQ(h.run(h.injector->typeMessage(50, "pts/2", "", 1, "x", TerminalAgent::claude(), true)),
                  Outcome::failed("send:TAB NOT FOUND"));
    }
}

TEST(TerminalInjectorTypingTest, APopupIsEscapedOnRawKeyHostsAndWaitedOutOnTerminalApp) {
    auto host = std::make_shared<ScriptedHost>(TerminalHost::tmux);
    InjectorHarness h(host);
    primed(h, host);
    host->show(popupScreen("/rev"));
    EXPECT_EQ(h.run(h.injector->typeMessage(50, "pts/2", "", 1, "/rev", TerminalAgent::claude(), false)),
              Outcome::failed("popup-open"));
    EXPECT_EQ(std::count(host->calls.begin(), host->calls.end(), Call{"keys", "\x1b"}), 3);
    EXPECT_EQ(typingReturns(*host), 0u);

    // A popup that closes after one Escape lets Return through.
    host->calls.clear();
    host->screens = {popupScreen("/rev"), popupScreen("/rev"), popupScreen("/rev"), draftScreen({"/rev"})};
    EXPECT_FALSE(h.run(h.injector->typeMessage(50, "pts/2", "", 1, "/rev", TerminalAgent::claude(), false)));
    EXPECT_EQ(host->calls.back(), (Call{"send", ""}));

    auto app = std::make_shared<ScriptedHost>(TerminalHost::terminalApp);
    InjectorHarness t(app);
    primed(t, app);
    app->show(popupScreen("/rev"));
    const auto before = t.sleeper.requested().size();
    EXPECT_FALSE(t.run(t.injector->settlePopup(50, "pts/2", "/rev", std::nullopt, TerminalAgent::claude())));
    EXPECT_TRUE(app->calls.empty());
    const auto sleeps = t.sleeper.requested();
    EXPECT_EQ(sleeps.size() - before, 4u);
    EXPECT_EQ(sleeps.back(), std::chrono::milliseconds(400));
}

TEST(TerminalInjectorTypingTest, TheExtraReturnIsOnlyForOurTextAndRecordsABlockingPopup) {
    auto host = std::make_shared<ScriptedHost>(TerminalHost::tmux);
    InjectorHarness h(host);
    primed(h, host);
    const auto claude = TerminalAgent::claude();
    host->show(draftScreen({"fix it"}));
    EXPECT_TRUE(h.run(h.injector->pressReturnIfStillOurs(50, "pts/2", "fix it", std::nullopt, claude)));
    EXPECT_EQ(host->calls, (std::vector<Call>{{"send", ""}}));

    host->calls.clear();
    host->show(draftScreen({"something else"}));
    EXPECT_FALSE(h.run(h.injector->pressReturnIfStillOurs(50, "pts/2", "fix it", std::nullopt, claude)));
    host->show(idleScreen());
    EXPECT_FALSE(h.run(h.injector->pressReturnIfStillOurs(50, "pts/2", "fix it", std::nullopt, claude)));
    EXPECT_TRUE(host->calls.empty());

    host->show(popupScreen("/rev"));
    EXPECT_FALSE(h.run(h.injector->pressReturnIfStillOurs(50, "pts/2", "/rev", std::nullopt, claude)));
    EXPECT_EQ(typingReturns(*host), 0u);
    EXPECT_TRUE(h.run(h.injector->memory()).popupBlocked.contains("pts/2"));
}

} // namespace
} // namespace zentrova::app
