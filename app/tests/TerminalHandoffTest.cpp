// The handoff against a small simulated terminal: a real injector reads scripted screens; typing, the
// tab's processes, signals and the daemon's listing come from one world that reacts to what is typed.
// Waits pass at once in virtual time.

#include "app/Inject/Handoff/TerminalHandoff.hpp"

#include "ScreenFixtures.hpp"
#include "app/Inject/Handoff/SystemHandoffProcessInspector.hpp"
#include "app/Inject/Mac/TerminalAppAdapter.hpp"
#include "app/Sessions/HandoffDaemonSession.hpp"
#include "app/Sessions/PeltoDaemonListing.hpp"
#include "app/tests/InjectorTestSupport.hpp"

#include <gtest/gtest.h>

#include <csignal>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

void PrintTo(const HandoffResult& r, std::ostream* out) {
    *out << (r.kind == HandoffResult::Kind::handedOff ? "handedOff("
             : r.kind == HandoffResult::Kind::refused ? "refused("
                                                      : "failed(")
         << r.sessionId << r.reason << (r.restored ? ", restored" : "") << ")";
}

namespace {

using platform::Async;
using test::screenFixture;
using namespace std::chrono_literals;

const std::string handoffSession = "0b9f4c1e-5d2a-4e8b-9c3d-7a6b5c4d3e2f";
constexpr std::int32_t agentPid = 50;
constexpr std::int32_t wrapperPid = 70;

/// What runs on pts/2 and how it answers keystrokes.
struct World {
    bool agentAlive = true;
    /// The agent leaves on the exit command.
    bool exitsOnExit = true;
    /// A shell takes the foreground once the agent or the wrapper is gone.
    bool shellReturns = true;
    /// The resume line starts the wrapper; it may end again at once.
    bool wrapperStarts = true;
    int wrapperPasses = -1;
    bool wrapperRunning = false;
    /// The pid under which the daemon lists the wrapper's session.
    std::int32_t listedPid = wrapperPid;
    /// The plain resume line brings the agent back, with this command line.
    std::optional<std::string> restoredCommand = "claude --resume " + handoffSession;
    bool restored = false;
    /// Another process resumes the same session.
    bool resumedElsewhere = false;
    /// Every typed text; replies other than "SENT" for the first ones when given.
    std::vector<std::string> typed;
    std::deque<std::string> typingReplies;
    std::vector<std::pair<std::int32_t, int>> signals;

    bool shellInForeground() const {
        return shellReturns && !agentAlive && !wrapperRunning && !restoredRuns();
    }
    bool restoredRuns() const { return restored; }

    std::string type(const std::string& text) {
        typed.push_back(text);
        if (!typingReplies.empty()) {
            auto reply = typingReplies.front();
            typingReplies.pop_front();
            if (reply != "SENT")
                return reply;
        }
        if (text == TerminalHandoff::exitCommand() && exitsOnExit)
            agentAlive = false;
        else if (text.starts_with("env ZENTROVA_HOME_DIR") && wrapperStarts)
            wrapperRunning = true;
        else if (text.starts_with("env ZENTROVA_PLAIN=1") && restoredCommand)
            restored = true;
        return "SENT";
    }
    std::vector<HandoffTabProcess> tab() {
        std::vector<HandoffTabProcess> out{{40, "-bash"}};
        if (agentAlive)
            out.push_back({agentPid, "claude --model opus"});
        if (wrapperRunning) {
            if (wrapperPasses == 0)
                wrapperRunning = false;
            else {
                if (wrapperPasses > 0)
                    --wrapperPasses;
                out.push_back(
                    {wrapperPid, "/opt/node /opt/pelto/index.mjs claude --resume " + handoffSession});
            }
        }
        if (restored)
            out.push_back({80, *restoredCommand});
        return out;
    }
};

class WorldRunner final : public AppleScriptRunning {
public:
    explicit WorldRunner(World& world)
        : world_(world) {}
    std::string run(const std::string&, const std::vector<std::string>& arguments) override {
        EXPECT_EQ(arguments.at(0), "/dev/pts/2");
        EXPECT_EQ(arguments.at(1), "send");
        return world_.type(arguments.at(2));
    }

private:
    World& world_;
};

class WorldProbe final : public TerminalProcessProbing {
public:
    explicit WorldProbe(World& world)
        : world_(world) {}
    bool isTerminalAppRunning() const override { return true; }
    bool isITermRunning() const override { return false; }
    std::vector<ClaudeTerminalProcess> claudeProcesses() const override {
        if (!world_.agentAlive)
            return {};
        return {
            {agentPid, "pts/2", "claude --model opus --dangerously-skip-permissions", "/work/proj", false}};
    }
    std::vector<TTYProcessRow> rows(std::string_view tty) const override {
        EXPECT_EQ(tty, "pts/2");
        if (world_.shellInForeground())
            return {{40, 40, 40, "+", "/usr/bin/bash", "-bash"}};
        return {{40, 40, 99, "", "/usr/bin/bash", "-bash"}, {99, 99, 99, "+", "/usr/bin/vim", "vim"}};
    }
    std::optional<std::vector<ProcessTableRow>> processTable() const override {
        std::vector<ProcessTableRow> rows{
            {1, 0, "??", "/sbin/init"}, {10, 1, "??", "/usr/bin/tmux"}, {40, 10, "pts/2", "-bash"}};
        if (world_.resumedElsewhere)
            rows.push_back({90, 10, "pts/5", "claude --resume " + handoffSession});
        return rows;
    }

private:
    World& world_;
};

class WorldInspector final : public HandoffProcessInspecting {
public:
    explicit WorldInspector(World& world)
        : world_(world) {}
    std::vector<HandoffTabProcess> processes(std::string_view) const override { return world_.tab(); }

private:
    World& world_;
};

class WorldDaemon final : public PeltoDaemonListing {
public:
    explicit WorldDaemon(World& world)
        : world_(world) {}
    Async<std::vector<HandoffDaemonSession>> sessions() override {
        ++listings;
        std::vector<HandoffDaemonSession> out;
        if (world_.wrapperRunning)
            out.push_back({world_.listedPid, "relay-1", "claude", std::nullopt, handoffSession});
        co_return out;
    }
    int listings = 0;

private:
    World& world_;
};

struct HandoffFixture {
    test::InjectorHarness h;
    World world;
    platform::ManualSleeper sleeper{h.clock, std::chrono::seconds(1)};
    std::vector<std::optional<HandoffPhase>> phases;
    int cancelChecks = 0;
    bool cancelled = false;
    std::shared_ptr<WorldDaemon> daemon = std::make_shared<WorldDaemon>(world);
    HandoffTiming timing;

    HandoffFixture() {
        h.probe->processes = {{agentPid, "pts/2", "claude", "/work/proj", false}};
        h.probe->ttyRows = {{agentPid, agentPid, agentPid, "+", "/usr/bin/claude", "claude"}};
        h.probe->table =
            std::vector<ProcessTableRow>{{40, 1, "pts/2", "bash"}, {agentPid, 40, "pts/2", "claude"}};
        h.registry->entries = std::vector<ClaudeRegistryEntry>{{agentPid, handoffSession, "/work/proj"}};
    }

    /// Screens the injector reads, one per observation.
    void screens(std::initializer_list<const char*> names) {
        for (const char* name : names)
            h.runner->answer(screenFixture(name));
    }

    static HandoffPeltoCommand command() {
        HandoffPeltoCommand c;
        c.program = "/opt/node";
        c.arguments = {"/opt/pelto/index.mjs"};
        c.environment = {{"ZENTROVA_HOME_DIR", "/home/u/.zentrova"},
                         {"ZENTROVA_SERVER_URL", "http://127.0.0.1:9"}};
        c.daemonStateFile = "/home/u/.zentrova/daemon.state.json";
        return c;
    }

    HandoffResult perform(bool waitForIdle, std::string id = handoffSession,
                          HandoffPeltoCommand c = command()) {
        TerminalHandoff::Configuration config;
        config.injector = h.injector;
        config.probe = std::make_shared<WorldProbe>(world);
        config.desktop =
            std::make_shared<TerminalAppAdapter>(std::make_shared<WorldRunner>(world), config.probe, true);
        config.inspector = std::make_shared<WorldInspector>(world);
        config.daemon = daemon;
        config.timing = timing;
        config.sleeper = &sleeper;
        config.signal = [this](std::int32_t pid, int sig) {
            if (sig == 0)
                return pid == agentPid ? world.agentAlive : false;
            world.signals.emplace_back(pid, sig);
            if (pid == wrapperPid)
                world.wrapperRunning = false;
            return true;
        };
        config.executor = h.queue.executor();
        auto handoff = std::make_shared<TerminalHandoff>(std::move(config));
        TerminalInjectTarget target{std::move(id), "/work/proj", TerminalAgent::claude(), std::nullopt};
        auto result = h.run(handoff->perform(
            std::move(target), std::move(c), waitForIdle,
            [this]() -> Async<bool> {
                ++cancelChecks;
                co_return cancelled;
            },
            [this](std::optional<HandoffPhase> phase) -> Async<void> {
                phases.push_back(phase);
                co_return;
            }));
        handoff.reset();
        h.queue.drain();
        return result;
    }
};

const std::optional<HandoffPhase> noPhase = std::nullopt;

TEST(TerminalHandoffTest, RefusesAnUnusableSessionOrCommandBeforeLooking) {
    HandoffFixture f;
    EXPECT_EQ(f.perform(false, "not-a-uuid"), HandoffResult::refused("invalid-session"));
    auto unsafe = HandoffFixture::command();
    unsafe.program = "node";
    EXPECT_EQ(f.perform(false, handoffSession, unsafe), HandoffResult::refused("no-runtime"));
    EXPECT_TRUE(f.phases.empty());
    EXPECT_TRUE(f.h.runner->calls.empty());
    EXPECT_TRUE(f.world.typed.empty());
}

TEST(TerminalHandoffTest, HandsAnIdleAgentToTheDaemon) {
    HandoffFixture f;
    f.screens({"claude-idle.txt", "claude-idle.txt", "claude-idle.txt"});
    EXPECT_EQ(f.perform(false), HandoffResult::handedOff("relay-1"));
    // An unchanged idle screen is accepted on the third look.
    EXPECT_EQ(f.h.runner->calls.size(), 3u);
    EXPECT_EQ(f.phases, (std::vector<std::optional<HandoffPhase>>{HandoffPhase::exiting,
                                                                  HandoffPhase::starting, noPhase}));
    ASSERT_EQ(f.world.typed.size(), 2u);
    EXPECT_EQ(f.world.typed[0], "\x1b[200~/exit\x1b[201~");
    EXPECT_EQ(f.world.typed[1],
              "env ZENTROVA_HOME_DIR='/home/u/.zentrova' ZENTROVA_SERVER_URL='http://127.0.0.1:9' "
              "'/opt/node' '/opt/pelto/index.mjs' claude --resume '" +
                  handoffSession + "' '--model' 'opus' '--dangerously-skip-permissions'");
    EXPECT_TRUE(f.world.signals.empty());
}

TEST(TerminalHandoffTest, WaitingForIdleRefusesOrWaitsByState) {
    const struct {
        const char* screen;
        bool waitForIdle;
        const char* reason;
    } cases[] = {
        {"claude-busy.txt", false, "busy"},
        {"claude-approval.txt", false, "state:waiting-approval"},
        {"claude-draft.txt", true, "draft"},
        {"claude-shell.txt", true, "state:shell"},
    };
    for (const auto& c : cases) {
        HandoffFixture f;
        f.screens({c.screen});
        EXPECT_EQ(f.perform(c.waitForIdle), HandoffResult::refused(c.reason)) << c.screen;
        EXPECT_EQ(f.phases, (std::vector<std::optional<HandoffPhase>>{noPhase})) << c.screen;
        EXPECT_TRUE(f.world.typed.empty()) << c.screen;
    }

    // Asked to wait, a busy agent reports the wait once however often it is busy.
    HandoffFixture f;
    f.screens({"claude-busy.txt", "claude-idle.txt", "claude-approval.txt", "claude-busy.txt",
               "claude-idle.txt", "claude-idle.txt", "claude-idle.txt"});
    EXPECT_EQ(f.perform(true), HandoffResult::handedOff("relay-1"));
    EXPECT_EQ(f.phases,
              (std::vector<std::optional<HandoffPhase>>{HandoffPhase::waitingIdle, HandoffPhase::exiting,
                                                        HandoffPhase::starting, noPhase}));
}

TEST(TerminalHandoffTest, GivesUpWaitingWhenCancelledOrOutOfTime) {
    HandoffFixture f;
    f.screens({"claude-busy.txt", "claude-busy.txt", "claude-busy.txt"});
    f.cancelled = false;
    f.timing.maxIdleWait = 1s;
    EXPECT_EQ(f.perform(true), HandoffResult::refused("wait-timeout"));
    // Looks at 0, 0.5 and 1.0 s.
    EXPECT_EQ(f.h.runner->calls.size(), 3u);
    EXPECT_EQ(f.cancelChecks, 3);

    // An idle screen that changes at every look never settles.
    HandoffFixture g;
    std::string idle = screenFixture("claude-idle.txt");
    for (int i = 0; i < 5; ++i)
        g.h.runner->answer("line " + std::to_string(i) + "\n" + idle);
    g.timing.maxIdleWait = 2s;
    EXPECT_EQ(g.perform(true), HandoffResult::refused("wait-timeout"));
    EXPECT_TRUE(g.world.typed.empty());

    HandoffFixture c;
    c.screens({"claude-busy.txt"});
    c.cancelled = true;
    EXPECT_EQ(c.perform(true), HandoffResult::refused("cancelled"));
    EXPECT_EQ(c.phases, (std::vector<std::optional<HandoffPhase>>{HandoffPhase::waitingIdle, noPhase}));
}

TEST(TerminalHandoffTest, EndsByWhereTheExitWentWrong) {
    struct Case {
        const char* name;
        std::function<void(World&)> setUp;
        HandoffResult result;
        std::size_t typed;
    };
    const Case cases[] = {
        {"the exit command cannot be typed", [](World& w) { w.typingReplies = {"TAB NOT FOUND"}; },
         HandoffResult::refused("type-failed"), 1},
        {"the agent ignores the exit", [](World& w) { w.exitsOnExit = false; },
         HandoffResult::refused("exit-timeout"), 1},
        {"another program takes the foreground", [](World& w) { w.shellReturns = false; },
         HandoffResult::failed("no-shell", false), 1},
        {"another process resumes the session", [](World& w) { w.resumedElsewhere = true; },
         HandoffResult::failed("already-running", false), 1},
    };
    for (const auto& c : cases) {
        HandoffFixture f;
        c.setUp(f.world);
        f.screens({"claude-idle.txt", "claude-idle.txt", "claude-idle.txt"});
        EXPECT_EQ(f.perform(false), c.result) << c.name;
        EXPECT_EQ(f.world.typed.size(), c.typed) << c.name;
        EXPECT_EQ(f.phases, (std::vector<std::optional<HandoffPhase>>{HandoffPhase::exiting, noPhase}))
            << c.name;
    }
}

TEST(TerminalHandoffTest, RestoresThePlainAgentWhenTheDaemonDoesNotTakeOver) {
    struct Case {
        const char* name;
        std::function<void(World&)> setUp;
        HandoffResult result;
        bool terminated;
    };
    const Case cases[] = {
        {"the wrapper exits before it is listed",
         [](World& w) {
             w.wrapperPasses = 1;
             w.listedPid = 71;
         },
         HandoffResult::failed("helper-exited", true), false},
        {"the wrapper never starts", [](World& w) { w.wrapperStarts = false; },
         HandoffResult::failed("helper-not-started", true), false},
        {"the daemon lists another process", [](World& w) { w.listedPid = 71; },
         HandoffResult::failed("session-timeout", true), true},
        {"the resume line cannot be typed",
         [](World& w) {
             w.typingReplies = {"SENT", "TAB NOT FOUND"};
         },
         HandoffResult::failed("type-failed", true), false},
        {"only a wrapped agent comes back",
         [](World& w) {
             w.listedPid = 71;
             w.restoredCommand = "/opt/node /opt/Zentrova/bin/claude --resume " + handoffSession;
         },
         HandoffResult::failed("session-timeout", false), true},
    };
    for (const auto& c : cases) {
        HandoffFixture f;
        c.setUp(f.world);
        f.screens({"claude-idle.txt", "claude-idle.txt", "claude-idle.txt"});
        EXPECT_EQ(f.perform(false), c.result) << c.name;
        EXPECT_EQ(f.phases,
                  (std::vector<std::optional<HandoffPhase>>{HandoffPhase::exiting, HandoffPhase::starting,
                                                            HandoffPhase::restoring, noPhase}))
            << c.name;
        ASSERT_EQ(f.world.typed.size(), 3u) << c.name;
        EXPECT_EQ(f.world.typed[2], "env ZENTROVA_PLAIN=1 claude --resume '" + handoffSession +
                                        "' '--model' 'opus' '--dangerously-skip-permissions'")
            << c.name;
        EXPECT_EQ(f.world.signals, c.terminated
                                       ? (std::vector<std::pair<std::int32_t, int>>{{wrapperPid, SIGTERM}})
                                       : (std::vector<std::pair<std::int32_t, int>>{}))
            << c.name;
    }
}

TEST(TerminalHandoffTest, TheStartWaitCountsPollsNotTheClock) {
    // The daemon never lists the wrapper: one listing per pass from 0 to 75 s, then the restore.
    HandoffFixture f;
    f.world.listedPid = 71;
    f.screens({"claude-idle.txt", "claude-idle.txt", "claude-idle.txt"});
    EXPECT_EQ(f.perform(false), HandoffResult::failed("session-timeout", true));
    EXPECT_EQ(f.daemon->listings, 151);
}

} // namespace
} // namespace zentrova::app
