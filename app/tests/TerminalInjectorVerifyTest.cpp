#include "ScreenFixtures.hpp"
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
using test::screenFixture;
using test::ScriptedHost;
using Call = ScriptedHost::Call;
using Outcome = TerminalInjectOutcome;

const std::string notice = "\u23FA Done.\nYou've used 90% of your weekly limit\nPress Enter to continue";
/// The notice under an idle box.
const std::string idleNotice =
    idleScreen() + "\nYou've used 90% of your weekly limit\nPress Enter to continue";

std::size_t returns(const ScriptedHost& host) {
    return static_cast<std::size_t>(std::count(host.calls.begin(), host.calls.end(), Call{"send", ""}));
}

struct Verified {
    Outcome outcome;
    std::size_t returns;
    int looks;
};

Verified verify(const std::vector<std::string>& screens, const std::string& text,
                std::optional<std::string> marker = std::nullopt) {
    auto host = std::make_shared<ScriptedHost>(TerminalHost::tmux);
    InjectorHarness h(host);
    h.runAgent();
    host->screens = {screens.begin(), screens.end()};
    auto outcome = h.run(h.injector->verifySendInner(50, "pts/2", text, std::move(marker), false));
    return {outcome, returns(*host), host->looks};
}

TEST(TerminalInjectorVerifyTest, DecidesFromWhatTheScreenShowsAfterReturn) {
    const std::string text = "Please fix the flaky test in ci";
    const std::string echoed = idleScreen({"> Please fix the flaky test in ci", "\u23FA On it."});
    const struct {
        const char* name;
        std::vector<std::string> screens;
        Outcome outcome;
        int looks;
    } cases[] = {
        {"busy with an empty box", {busyScreen()}, Outcome::sent(), 1},
        {"an approval prompt", {screenFixture("claude-approval.txt")}, Outcome::sent(), 1},
        {"idle with the message above the box", {idleScreen(), echoed}, Outcome::sent(), 2},
        {"idle and nothing shows", {idleScreen()}, Outcome::failed("no-effect"), 8},
        {"a notice under the box", {idleNotice}, Outcome::failed("not-submitted"), 8},
        {"a notice alone", {notice}, Outcome::failed("state:unknown"), 1},
        {"back at a shell", {screenFixture("claude-shell.txt")}, Outcome::failed("state:shell"), 1},
        {"a dialog for three polls",
         {screenFixture("claude-choice.txt")},
         Outcome::failed("not-submitted"),
         3},
        {"a dialog interrupted by idle",
         {screenFixture("claude-choice.txt"), screenFixture("claude-choice.txt"), idleScreen(),
          screenFixture("claude-choice.txt"), screenFixture("claude-choice.txt"),
          screenFixture("claude-choice.txt")},
         Outcome::failed("not-submitted"),
         6},
        {"a draft that grew from our text",
         {draftScreen({"Please fix the flaky test in ci now"})},
         Outcome::failed("box-changed"),
         8},
        {"somebody else's draft", {draftScreen({"unrelated words"})}, Outcome::failed("still-in-box"), 8},
    };
    for (const auto& c : cases) {
        const auto result = verify(c.screens, text);
        EXPECT_EQ(result.outcome, c.outcome) << c.name << ": " << result.outcome.reason;
        EXPECT_EQ(result.looks, c.looks) << c.name;
        EXPECT_EQ(result.returns, 0u) << c.name;
    }
}

TEST(TerminalInjectorVerifyTest, PressesOneExtraReturnWhileOurTextStaysInTheBox) {
    const std::string text = "fix it";
    // Without a marker the first poll only waits.
    auto result = verify({draftScreen({"fix it"}), busyScreen()}, text);
    EXPECT_EQ(result.outcome, Outcome::sent());
    EXPECT_EQ(result.returns, 0u);
    result = verify({draftScreen({"fix it"}), draftScreen({"fix it"}), draftScreen({"fix it"}), busyScreen()},
                    text);
    EXPECT_EQ(result.outcome, Outcome::sent());
    EXPECT_EQ(result.returns, 1u);
    // With a marker the extra Return comes on the first poll.
    result = verify({draftScreen({"fix it"}), draftScreen({"fix it"}), busyScreen()}, text, "");
    EXPECT_EQ(result.outcome, Outcome::sent());
    EXPECT_EQ(result.returns, 1u);

    // Our text never leaves: one Return, eight polls, eight settling looks.
    auto host = std::make_shared<ScriptedHost>(TerminalHost::tmux);
    InjectorHarness h(host);
    h.runAgent();
    host->show(draftScreen({"fix it"}));
    const auto start = h.clock.now();
    EXPECT_EQ(h.run(h.injector->verifySendInner(50, "pts/2", text, std::nullopt, false)),
              Outcome::failed("still-in-box"));
    EXPECT_EQ(returns(*host), 1u);
    EXPECT_EQ(host->looks, 8 + 1 + 8);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(h.clock.now() - start);
    EXPECT_GE(waited.count(), 7600);
    EXPECT_LE(waited.count(), 7800);
}

TEST(TerminalInjectorVerifyTest, RecordsThePasteNumberBeforePolling) {
    auto host = std::make_shared<ScriptedHost>(TerminalHost::terminalApp);
    InjectorHarness h(host);
    h.runAgent();
    const std::string text = "a\nb\nc\nd";
    host->screens = {idleScreen(), draftScreen({"[Pasted text #5 +3 lines]"}), busyScreen()};
    EXPECT_EQ(h.run(h.injector->verifySendInner(50, "pts/2", text, std::nullopt, true)), Outcome::sent());
    EXPECT_EQ(h.run(h.injector->memory()).ownPasteNumber.at("pts/2"), "5");
}

TEST(TerminalInjectorVerifyTest, AMessageAnEarlierRunTypedIsToldFromOneScreen) {
    const std::string text = "Please fix the flaky test in ci";
    const auto agent = TerminalAgent::claude();
    const struct {
        const char* name;
        std::optional<std::string> screen;
        Outcome outcome;
    } cases[] = {
        {"above the box, the box empty", idleScreen({"> Please fix the flaky test in ci", "\u23FA On it."}),
         Outcome::sent()},
        {"busy with it", busyScreen(), Outcome::failed("interrupted")},
        {"still in the box", draftScreen({"Please fix the flaky test in ci"}),
         Outcome::failed("still-in-box")},
        {"nowhere", idleScreen(), Outcome::failed("interrupted")},
        {"no screen", std::nullopt, Outcome::failed("interrupted")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalObservation seen;
        seen.screen = c.screen;
        EXPECT_EQ(TerminalInjector::deliveredOnScreen(seen, text, agent), c.outcome);
    }
}

} // namespace
} // namespace zentrova::app
