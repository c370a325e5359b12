/*
 * Drives the injector's observing side with test doubles in place of processes, hosts, registry
 * and clock. A test first describes the processes on the probe and queues the host's replies, then
 * runs the operation, because replies are used up in the order of the calls. The injector keeps
 * memory per terminal between calls, such as the session seen there and when its box was last
 * empty, so repeated observations in one harness build on each other and independent cases get a
 * harness of their own. The rules that need no terminal are called directly as static functions.
 */
#include "ScreenFixtures.hpp"
#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/tests/InjectorTestSupport.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

namespace zentrova::app {
namespace {

using test::InjectorHarness;
using test::screenFixture;
using State = kit::TerminalInjectState;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* observeSession = "0b9f4c1e-5d2a-4e8b-9c3d-7a6b5c4d3e2f";

// The default directory is the same as in runClaude, so target and process match unless a test
// changes one of them.
TerminalInjectTarget observeTarget(std::string cwd = "/work/proj") {
    return {observeSession, std::move(cwd), TerminalAgent::claude(), std::nullopt};
}

/// Claude Code at pid 50 on pts/2, leading its terminal's foreground group, under a terminal program.
void runClaude(InjectorHarness& h, std::string cwd = "/work/proj") {
    h.probe->processes = {{50, "pts/2", "claude", std::move(cwd), false}};
    // The equal numbers put the agent in its terminal's foreground group. A test that wants it in
    // the background overwrites these rows after calling runClaude.
    h.probe->ttyRows = {{50, 50, 50, "+", "/usr/bin/claude", "claude"}};
    // The parent chain runs from 50 through the shell 40 to 10, whose program name is what an
    // observation can report as the host application.
    h.probe->table = std::vector<ProcessTableRow>{{10, 1, "??", "/usr/bin/gnome-terminal-server"},
                                                  {40, 10, "pts/2", "bash"},
                                                  {50, 40, "pts/2", "claude"}};
}

TEST(TerminalInjectorObserveTest, WithoutAReachableHostTellsWhetherTheAgentRunsElsewhere) {
    InjectorHarness h;
    // With no tmux sockets listed there is no tmux server to look for the agent in.
    h.tmux->socketList.clear();
    auto observation = h.run(h.injector->observe(observeTarget()));
    EXPECT_EQ(observation.state, State::notAttached);
    EXPECT_FALSE(observation.pid);
    EXPECT_FALSE(observation.tty);
    EXPECT_FALSE(observation.backgroundTasks);
    // Slash commands belong to the agent and the project directory, so they are offered even when
    // no process is found.
    EXPECT_TRUE(observation.slashCommands);
    EXPECT_TRUE(h.runner->calls.empty());

    // The same request now finds a process but no host that can show it. The answer names pid 50
    // and the terminal program above it, leaves out the tty, and still runs no script.
    runClaude(h);
    observation = h.run(h.injector->observe(observeTarget()));
    EXPECT_EQ(observation.state, State::unsupported);
    EXPECT_EQ(observation.pid, 50);
    EXPECT_FALSE(observation.tty);
    EXPECT_EQ(observation.hostApp, "gnome-terminal-server");
    EXPECT_TRUE(h.runner->calls.empty());
}

TEST(TerminalInjectorObserveTest, MapsHostRepliesAndFailuresToStates) {
    using Reply = test::ScriptedAppleScriptRunner::Reply;
    const struct {
        const char* name;
        Reply reply;
        State state;
        bool hostApp;
    } cases[] = {
        {"no host shows the terminal", std::string("TAB NOT FOUND"), State::unsupported, true},
        {"the host does not run", std::string("TERMINAL NOT RUNNING"), State::notAttached, false},
        {"control refused", TerminalScriptError::notAuthorized(), State::unsupported, false},
        {"the script failed", TerminalScriptError::failed("boom"), State::unknown, false},
    };
    // Each case gets a new harness, so neither a remembered host nor an unused reply can leak into
    // the next one.
    for (const auto& c : cases) {
        InjectorHarness h;
        h.tmux->socketList.clear();
        runClaude(h);
        h.runner->answer(c.reply);
        // This form is given the process and the terminal, so the pid and tty come back whatever
        // the host answers.
        const auto observation = h.run(h.injector->observe(50, "pts/2", observeSession, "/work/proj"));
        EXPECT_EQ(observation.state, c.state) << c.name;
        EXPECT_EQ(observation.pid, 50) << c.name;
        EXPECT_EQ(observation.tty, "pts/2") << c.name;
        EXPECT_FALSE(observation.screen) << c.name;
        EXPECT_FALSE(observation.screenHash) << c.name;
        // The terminal program is named just for the case where no host shows the terminal. The
        // other failures come back without it.
        EXPECT_EQ(observation.hostApp.has_value(), c.hostApp) << c.name;
    }

    InjectorHarness h;
    h.tmux->socketList.clear();
    h.probe->iTermRunning = true;
    runClaude(h);
    // Two replies are queued, a timeout and then a host that is not running. The expected state is
    // the one the second reply gives by itself in the table above.
    h.runner->answer(TerminalScriptError::timedOut());
    h.runner->answer(std::string("TERMINAL NOT RUNNING"));
    EXPECT_EQ(h.run(h.injector->observe(observeTarget())).state, State::notAttached);
}

TEST(TerminalInjectorObserveTest, AnAgentOutOfTheForegroundShowsOnlyAShellOrNothing) {
    // The same background agent is read with two screens. A plain shell prompt is reported as a
    // shell, while a screen that looks like an idle agent becomes unknown, since typed keys go to
    // the foreground group and would not reach the agent.
    for (const auto& [fixture, state] :
         {std::pair{"claude-shell.txt", State::shell}, std::pair{"claude-idle.txt", State::unknown}}) {
        InjectorHarness h;
        runClaude(h);
        // Replaces the rows set by runClaude: the agent's third number is now 40, the shell's
        // group, and its foreground mark is gone.
        h.probe->ttyRows = {{40, 40, 40, "+", "/bin/bash", "bash"},
                            {50, 50, 40, "", "/usr/bin/claude", "claude"}};
        const std::string screen = screenFixture(fixture);
        h.runner->answer(screen);
        const auto observation = h.run(h.injector->observe(observeTarget()));
        EXPECT_EQ(observation.state, state) << fixture;
        // The hash is still given, so a change of the screen can be noticed although its text is
        // withheld.
        EXPECT_EQ(observation.screenHash, TerminalInjector::hash(screen)) << fixture;
        EXPECT_FALSE(observation.screen) << fixture;
    }
}

TEST(TerminalInjectorObserveTest, ReadsTheScreenAndKeepsOnlyWhatItsStateCarries) {
    InjectorHarness h;
    runClaude(h);
    const std::string draft = screenFixture("claude-draft.txt");
    h.runner->answer(draft);
    auto observation = h.run(h.injector->observe(observeTarget()));
    EXPECT_EQ(observation.state, State::draft);
    EXPECT_EQ(observation.draft, "fix the build and run the tests");
    EXPECT_EQ(observation.screen, draft);
    EXPECT_EQ(observation.screenHash, TerminalInjector::hash(draft));
    EXPECT_FALSE(observation.backgroundTasks);
    EXPECT_FALSE(observation.agentBusy);

    // The second reading uses the same harness to show that the draft of the first is not carried
    // over, while the count of background tasks is read from the new screen.
    h.runner->answer(screenFixture("claude-background.txt"));
    observation = h.run(h.injector->observe(observeTarget()));
    EXPECT_EQ(observation.state, State::idle);
    EXPECT_EQ(observation.backgroundTasks, 4);
    EXPECT_FALSE(observation.draft);
}

TEST(TerminalInjectorObserveTest, ARegistryReportingTheTurnRunningHoldsAnIdleScreenBusy) {
    testing::TempDir projects{"projects"};
    // The registry has its say here because the harness is given a projects directory.
    InjectorHarness h(true, true, projects.path());
    runClaude(h);
    // The status is filed under the session id that observeTarget asks for, which is how an
    // observation finds it.
    h.registry->statuses =
        std::map<std::string, ClaudeLiveStatus>{{observeSession, {"busy", 1, std::nullopt}}};

    h.runner->answer(screenFixture("claude-idle.txt"));
    auto observation = h.run(h.injector->observe(observeTarget()));
    // The screen alone would read as idle. The registry's busy status turns that into busy, and
    // agentBusy records that the agent is in a turn.
    EXPECT_EQ(observation.state, State::busy);
    EXPECT_TRUE(observation.agentBusy);
    EXPECT_FALSE(observation.suggestion);

    // A draft stands whatever the registry says.
    h.runner->answer(screenFixture("claude-draft.txt"));
    observation = h.run(h.injector->observe(observeTarget()));
    EXPECT_EQ(observation.state, State::draft);
    EXPECT_EQ(observation.draft, "fix the build and run the tests");

    // Observing the terminal without a session id still reads the remembered session's status.
    h.registry->statuses =
        std::map<std::string, ClaudeLiveStatus>{{observeSession, {"idle", 2, std::nullopt}}};
    h.runner->answer(screenFixture("claude-idle.txt"));
    // With neither session nor directory given, the session comes from what earlier observations
    // stored for pts/2. The changed status is then read for it, and the screen counts as idle
    // again.
    observation = h.run(h.injector->observe(50, "pts/2", std::nullopt, std::nullopt));
    EXPECT_EQ(observation.state, State::idle);
    EXPECT_FALSE(observation.agentBusy);
    const auto memory = h.run(h.injector->memory());
    EXPECT_EQ(memory.sessionIdByTTY.at("pts/2"), observeSession);
}

TEST(TerminalInjectorObserveTest, ReconcilesAnIdleScreenWithTheRegistryAndTheTranscript) {
    using Verdict = TranscriptTurnEnd::Verdict;
    // The only rows where the result differs from the screen are an idle screen with a busy
    // registry and no ended transcript. A transcript that shows the turn ended outweighs the
    // registry, so idle with busy and ended stays idle; drafts, approvals and unknown screens are
    // left as they are.
    const struct {
        State screen;
        std::optional<std::string> registry;
        std::optional<Verdict> verdict;
        State expected;
    } cases[] = {
        {State::idle, std::nullopt, std::nullopt, State::idle},
        {State::idle, "busy", std::nullopt, State::busy},
        {State::idle, "busy", Verdict::running, State::busy},
        {State::idle, "busy", Verdict::ended, State::idle},
        {State::idle, "waiting", std::nullopt, State::idle},
        {State::idle, "idle", std::nullopt, State::idle},
        {State::draft, "busy", std::nullopt, State::draft},
        {State::waitingApproval, "idle", std::nullopt, State::waitingApproval},
        {State::unknown, "busy", std::nullopt, State::unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalInjector::reconcile(c.screen, c.registry, c.verdict), c.expected)
            << kit::terminalInjectStateNames.name(c.screen) << " " << c.registry.value_or("none");
}

TEST(TerminalInjectorObserveTest, TellsOwnQueuedTextFromTheUsersDraft) {
    EXPECT_EQ(TerminalInjector::compact(" a\tb\nc\u00a0d\u2003e "), "abcde");
    TerminalObservation o;
    o.state = State::draft;
    o.agentBusy = true;
    o.tty = "pts/2";
    o.draft = "fix\u00a0the  build";
    const std::optional<std::string> typed = "fix the\nbuild";
    // Both texts compact to "fixthebuild", so differences in wrapping and spacing do not matter.
    // The match holds only while the agent is busy, as the idle copy below shows.
    EXPECT_TRUE(TerminalInjector::isOwnQueuedText(o, typed));
    EXPECT_FALSE(TerminalInjector::isOwnQueuedText(o, std::string("fix the tests")));
    EXPECT_FALSE(TerminalInjector::isOwnQueuedText(o, std::nullopt));
    auto idleAgent = o;
    idleAgent.agentBusy = false;
    EXPECT_FALSE(TerminalInjector::isOwnQueuedText(idleAgent, typed));
    auto blank = o;
    blank.draft = " \n";
    // Both sides compact to nothing here. Two empty texts are equal, but an empty box must not be
    // taken for something the injector queued.
    EXPECT_FALSE(TerminalInjector::isOwnQueuedText(blank, std::string(" ")));

    InjectorHarness h;
    // The member form compares with what this injector has typed into the terminal itself. A new
    // one has typed nothing, so the same draft counts as the user's.
    EXPECT_FALSE(h.run(h.injector->isOwnQueuedText(o)));
    EXPECT_FALSE(h.run(h.injector->takeReplacedDraft(observeSession)));
}

// The answer depends on the history of the terminal and not just on the screen. It is busy at 0 s;
// at 1 s text in the box still counts as a draft; at 2 s the same text is taken for a suggestion,
// and the state becomes idle with the text moved from draft to suggestion.
TEST(TerminalInjectorObserveTest, TakesASuggestionForIdleOnceItsTimingHolds) {
    InjectorHarness h;
    runClaude(h);
    h.runner->answer(screenFixture("claude-job-notice-spinner.txt"));
    EXPECT_EQ(h.run(h.injector->observe(observeTarget())).state, State::busy);
    h.clock.advance(seconds(1));
    h.runner->answer(screenFixture("claude-draft.txt"));
    EXPECT_EQ(h.run(h.injector->observe(observeTarget())).state, State::draft);
    h.clock.advance(seconds(1));
    h.runner->answer(screenFixture("claude-draft.txt"));
    const auto observation = h.run(h.injector->observe(observeTarget()));
    EXPECT_EQ(observation.state, State::idle);
    EXPECT_EQ(observation.suggestion, "fix the build and run the tests");
    EXPECT_FALSE(observation.draft);

    // An idle screen changes nothing but still moves the tracker.
    TerminalScreen idle;
    idle.state = State::idle;
    idle.boxText = "";
    // pts/9 has not been observed before, so the entry found afterwards can only come from this
    // call. The empty box is noted with its time although the screen is returned unchanged.
    EXPECT_EQ(h.run(h.injector->resolveSuggestion(idle, "", 50, "pts/9", std::nullopt)), idle);
    EXPECT_TRUE(h.run(h.injector->memory()).ghost.at("pts/9").lastEmptyBoxAt);
}

TEST(TerminalInjectorObserveTest, CachesSlashCommandsPerAgentAndProjectForAMinute) {
    testing::TempDir project{"project"};
    project.write(".claude/commands/first.md", "---\ndescription: first\n---\n");
    InjectorHarness h;
    h.tmux->socketList.clear();
    // Reads the command names through a full observation. No process is set up, so it ends as not
    // attached and yet carries the commands.
    const auto names = [&] {
        std::set<std::string> out;
        const auto observation = h.run(h.injector->observe(observeTarget(project.path().string())));
        for (const auto& command : *observation.slashCommands)
            out.insert(command.name);
        return out;
    };
    EXPECT_TRUE(names().contains("first"));
    project.write(".claude/commands/second.md", "---\ndescription: second\n---\n");
    // The list read at 0 s is still served at 59 s, without the file written since. At exactly 60
    // s the entry has expired and the directory is read again.
    h.clock.advance(seconds(59));
    EXPECT_FALSE(names().contains("second"));
    h.clock.advance(seconds(1));
    EXPECT_TRUE(names().contains("second"));
}

TEST(TerminalInjectorObserveTest, DismissingANoticePressesReturnOnceAndWaitsForTheIdleBox) {
    InjectorHarness h;
    runClaude(h);
    h.runner->answer(std::string("SENT"));
    // Eight screens that never become idle use up all the attempts. With the one send before them
    // that makes nine scripts and no observation.
    for (int i = 0; i < 8; ++i)
        h.runner->answer(screenFixture("claude-job-notice-spinner.txt"));
    EXPECT_FALSE(h.run(h.injector->dismissNotice(50, "pts/2")));
    ASSERT_EQ(h.runner->calls.size(), 9u);
    EXPECT_EQ(h.runner->calls[0].arguments, (std::vector<std::string>{"/dev/pts/2", "send", ""}));
    // The remaining calls only read the screen. Pressing Return again could submit or confirm
    // something that appeared after the notice.
    for (std::size_t i = 1; i < 9; ++i)
        EXPECT_EQ(h.runner->calls[i].arguments[1], "contents");
    // Each of the eight reads has a wait of its own, the first 300 ms and the last 500 ms. The
    // requested times are recorded, so they can be checked exactly.
    const auto slept = h.sleeper.requested();
    ASSERT_EQ(slept.size(), 8u);
    EXPECT_EQ(slept[0], milliseconds(300));
    EXPECT_EQ(slept[7], milliseconds(500));

    InjectorHarness g;
    runClaude(g);
    g.runner->answer(std::string("SENT"));
    g.runner->answer(screenFixture("claude-job-notice-spinner.txt"));
    // The second read shows the idle box, which ends the waiting early and returns that
    // observation.
    g.runner->answer(screenFixture("claude-idle.txt"));
    const auto observation = g.run(g.injector->dismissNotice(50, "pts/2"));
    ASSERT_TRUE(observation);
    EXPECT_EQ(observation->state, State::idle);

    InjectorHarness f;
    // When the key press itself finds no terminal there is nothing to wait for, so the one script
    // stays the only one.
    f.runner->answer(std::string("TAB NOT FOUND"));
    f.tmux->replies.push_back(std::string(""));
    EXPECT_FALSE(f.run(f.injector->dismissNotice(50, "pts/2")));
    EXPECT_EQ(f.runner->calls.size(), 1u);
}

/// A caret probe without readings that asks for the window bounds and keeps what it got.
class BoundsAskingProbe final : public TerminalCursorProbing {
public:
    // Mutable because reading is const in the interface but has to record here. An absent answer
    // is stored as well, so the size tells how often the probe was asked.
    mutable std::vector<std::optional<std::array<int, 4>>> bounds;
    std::optional<TerminalCursorReading> reading(std::string_view, const Bounds& read) const override {
        // The bounds arrive as a function, so a host is asked for them only when a probe calls it.
        // Giving no reading makes the caller report that the caret is not at the end of the box.
        bounds.push_back(read());
        return std::nullopt;
    }
};

TEST(TerminalInjectorObserveTest, ReadsTheWindowBoundsForTheCaretProbe) {
    auto probe = std::make_shared<BoundsAskingProbe>();
    InjectorHarness h;
    TerminalInjector::Configuration c;
    c.probe = h.probe;
    c.runner = h.runner;
    c.cursorProbe = probe;
    c.executor = h.queue.executor();
    c.clock = &platform::SystemClock::shared();
    c.sleeper = &platform::SystemSleeper::shared();
    c.runBlocking = &InjectorHarness::inPlace;
    // The injector's own hosts: the one desktop terminal with bounds does not exist here, so none are
    // asked for.
    auto own = c;
    // The copy is moved in and c stays whole, since the second injector below is built from it
    // with an adapter added.
    h.injector = std::make_shared<TerminalInjector>(std::move(own));
    EXPECT_FALSE(h.run(h.injector->cursorAtBoxEnd("screen", "pts/2")));
    // The probe was consulted once even though no host could supply bounds.
    ASSERT_EQ(probe->bounds.size(), 1u);
    EXPECT_FALSE(probe->bounds[0]);
    EXPECT_TRUE(h.runner->calls.empty());
    probe->bounds.clear();

    // Naming the adapter puts a host that can report bounds in place of the injector's own choice.
    c.adapters = {std::make_shared<TerminalAppAdapter>(h.runner, h.probe, true)};
    h.injector = std::make_shared<TerminalInjector>(std::move(c));
    const auto& runner = h.runner;
    // The pieces between the commas are trimmed, and the empty one and the x are skipped, which
    // leaves 10, 20, 30 and 40. The next reply has just three numbers and the last is a failure,
    // so both give no bounds instead of partial ones.
    runner->answer(std::string(" 10, 20 ,,x, 30,\t40"));
    runner->answer(std::string("1,2,3"));
    runner->answer(TerminalScriptError::failed("gone"));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(h.run(h.injector->cursorAtBoxEnd("screen", "pts/2")));
    ASSERT_EQ(probe->bounds.size(), 3u);
    EXPECT_EQ(probe->bounds[0], (std::array<int, 4>{10, 20, 30, 40}));
    EXPECT_FALSE(probe->bounds[1]);
    EXPECT_FALSE(probe->bounds[2]);
    EXPECT_EQ(runner->calls[0].arguments, (std::vector<std::string>{"/dev/pts/2", "bounds"}));
}

} // namespace
} // namespace zentrova::app
