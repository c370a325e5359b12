// The sessions window's reply into a terminal: refusals before anything is typed, and a reply typed
// and verified like the phone's.

#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/tests/InjectorScreens.hpp"
#include "app/tests/InjectorTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zentrova::app {
namespace {

using test::InjectorHarness;
using test::ScriptedHost;
using WindowOutcome = TerminalInjectOutcome;

constexpr const char* windowSession = "3c1f0e2a-6b7d-4e9f-8a1b-2c3d4e5f6a7b";

TerminalInjectTarget windowTarget(TerminalAgent agent = TerminalAgent::claude()) {
    return {windowSession, "/work/proj", std::move(agent), std::nullopt};
}

TEST(TerminalInjectorWindowSendTest, RefusesWhatCannotBeTypedWithoutTouchingTheTerminal) {
    auto host = std::make_shared<ScriptedHost>(TerminalHost::tmux);
    InjectorHarness h(host);
    h.runAgent();
    host->show(test::idleScreen());
    std::string longest;
    for (int i = 0; i < 4000; ++i)
        longest += "\u00e9";
    struct Case {
        const char* name;
        std::string text;
        TerminalAgent agent;
        WindowOutcome outcome;
    };
    const std::vector<Case> cases = {
        {"read-only agent", "hello", TerminalAgent::readOnly("gemini", "Gemini"),
         WindowOutcome::refused("agent-read-only")},
        {"control characters only", "\x01\x02\x1b\x7f", TerminalAgent::claude(),
         WindowOutcome::refused("empty")},
        {"blank", " \n\t", TerminalAgent::claude(), WindowOutcome::refused("empty")},
        {"4,001 characters", longest + "x", TerminalAgent::claude(), WindowOutcome::refused("too-long")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(h.run(h.injector->send(c.text, windowTarget(c.agent))), c.outcome) << c.name;
        EXPECT_TRUE(host->calls.empty()) << c.name;
    }
}

TEST(TerminalInjectorWindowSendTest, TypesACleanedReplyAndTriesTheLongestAllowed) {
    auto host = std::make_shared<ScriptedHost>(TerminalHost::tmux);
    InjectorHarness h(host);
    h.runAgent();
    host->onKeys = [&](const std::string& mode, const std::string& keys) {
        if (keys.starts_with("\x1b[200~"))
            host->show(test::draftScreen({keys.substr(6, keys.find("\x1b[201~") - 6)}));
        if (mode == "send")
            host->show(test::busyScreen());
    };
    host->show(test::idleScreen());
    EXPECT_EQ(h.run(h.injector->send("  \x01he\x07llo\n", windowTarget())), WindowOutcome::sent());
    EXPECT_NE(std::find(host->calls.begin(), host->calls.end(),
                        ScriptedHost::Call{"keys", "\x1b[200~hello\x1b[201~"}),
              host->calls.end())
        << "control characters removed and the text trimmed before typing";

    std::string longest;
    for (int i = 0; i < 4000; ++i)
        longest += "\u00e9";
    auto fresh = std::make_shared<ScriptedHost>(TerminalHost::tmux);
    InjectorHarness second(fresh);
    second.runAgent();
    fresh->show(test::idleScreen());
    const WindowOutcome outcome = second.run(second.injector->send(longest, windowTarget()));
    EXPECT_NE(outcome, WindowOutcome::refused("too-long")) << outcome.reason;
    EXPECT_FALSE(fresh->calls.empty()) << "exactly 4,000 characters are typed; " << outcome.reason;
}

} // namespace
} // namespace zentrova::app
