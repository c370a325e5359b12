// Live: a whole handoff in a real tmux pane. The fake agent runs as Claude Code; the exit command ends
// it, the resume line starts a fake wrapper that adds itself to the stand-in daemon's children file,
// and the daemon's listing names its pid. A wrapper that never registers is stopped again and the plain
// resume line brings the agent back.

#include "app/Inject/Handoff/SystemHandoffProcessInspector.hpp"
#include "app/Inject/Handoff/TerminalHandoff.hpp"
#include "app/Inject/Hosts/SystemTmuxRunner.hpp"
#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/Sessions/DaemonListLog.hpp"
#include "app/Sessions/PeltoDaemonControlClient.hpp"
#include "app/Sessions/SystemTerminalProcessProbe.hpp"
#include "app/tests/InjectorTestSupport.hpp"
#include "app/tests/SystemProcessListing.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/Eventually.hpp"
#include "testing/StandInDaemon.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/TmuxServer.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using zentrova::testing::TempDir;
using zentrova::testing::TmuxServer;
using namespace std::chrono_literals;

/// A session id of this run only: other agents on the machine must not name it.
std::string handoffFreshSession() {
    static const std::string id = [] {
        char text[40];
        const unsigned long long stamp = static_cast<unsigned long long>(::getpid()) * 1'000'003ULL +
                                         static_cast<unsigned long long>(std::time(nullptr));
        std::snprintf(text, sizeof text, "%08llx-4c1d-4e2f-9a3b-%012llx", stamp & 0xffffffffULL,
                      (stamp * 2654435761ULL) & 0xffffffffffffULL);
        return std::string(text);
    }();
    return id;
}
const std::string handoffIntegrationSession = handoffFreshSession();

/// The stand-in daemon with a children file.
testing::StandInDaemon::Options listingIn(const TempDir& dir, const std::filesystem::path& childrenFile) {
    testing::StandInDaemon::Options o;
    o.home = dir / "home";
    o.dataHome = dir / "data";
    o.environment = {{"ZENTROVA_DAEMON_CHILDREN_FILE", childrenFile.string()}};
    o.readyWithin = std::chrono::milliseconds::zero();
    return o;
}

struct LiveHandoff {
    TempDir folder{"handofflive"};
    fs::path project = fs::canonical(folder.path()) / "project";
    fs::path children = folder / "children.jsonl";
    TmuxServer server;
    TmuxServer::Pane pane;
    platform::MainQueue queue;
    std::unique_ptr<testing::StandInDaemon> daemon;
    std::shared_ptr<TerminalInjector> injector;
    std::shared_ptr<SystemTmuxRunner> tmux;

    /// The wrapper registers with the daemon when `registers`, then waits to be stopped.
    explicit LiveHandoff(bool registers) {
        fs::create_directories(project);
        TmuxServer::installFakeAgent(folder / "bin", "claude");
        std::ofstream(folder / "bin" / "fake-wrapper")
            << "#!/bin/sh\n"
            << (registers ? "printf '{\"peltoSessionId\":\"relay-live\",\"pid\":%s}\\n' $$ >> \"$CHILDREN\"\n"
                          : "")
            << "sleep 600 &\ntrap 'kill $!; exit 0' TERM\nwait\n";
        ::chmod((folder / "bin" / "fake-wrapper").c_str(), 0700);
        std::ofstream(children) << "";
        daemon = std::make_unique<testing::StandInDaemon>(listingIn(folder, children));

        const std::string path = (folder / "bin").string() + ":/usr/bin:/bin";
        pane = server.start("exec /bin/bash --norc --noprofile -i",
                            {{"PATH", path}, {"PS1", "shell$ "}, {"CHILDREN", children.string()}}, project,
                            100, 30);
        server.waitFor(pane.id, [](const std::string& s) { return s.find("shell$") != std::string::npos; });
        server.run({"send-keys", "-t", pane.id, "-l", "claude --resume " + handoffIntegrationSession});
        server.run({"send-keys", "-t", pane.id, "Enter"});
        server.waitFor(pane.id,
                       [](const std::string& s) { return s.find("? for shortcuts") != std::string::npos; });

        tmux = std::make_shared<SystemTmuxRunner>(
            SystemTmuxRunner::Options{std::chrono::seconds(5), std::nullopt, server.directory().string()});
        TerminalInjector::Configuration c;
        c.probe = std::make_shared<SystemTerminalProcessProbe>(testsupport::systemProcessListing());
        c.tmux = tmux;
        c.executor = queue.executor();
        c.clock = &platform::SystemClock::shared();
        c.sleeper = &platform::SystemSleeper::shared();
        c.projectsDirectory = folder.path() / "projects";
        injector = std::make_shared<TerminalInjector>(std::move(c));
    }
    ~LiveHandoff() {
        injector.reset();
        queue.drain();
    }

    HandoffPeltoCommand command() const {
        HandoffPeltoCommand c;
        c.program = (folder / "bin" / "fake-wrapper").string();
        c.environment = {{"ZENTROVA_HOME_DIR", (folder / "home").string()}};
        c.daemonStateFile = folder / "home" / "daemon.state.json";
        return c;
    }

    HandoffResult perform(HandoffTiming timing, std::vector<std::optional<HandoffPhase>>& phases) {
        EXPECT_TRUE(testing::eventually([&] { return fs::exists(command().daemonStateFile); }));
        TerminalHandoff::Configuration c;
        c.injector = injector;
        c.probe = std::make_shared<SystemTerminalProcessProbe>(testsupport::systemProcessListing());
        c.inspector = std::make_shared<SystemHandoffProcessInspector>(testsupport::systemProcessListing());
        c.daemon = std::make_shared<PeltoDaemonControlClient>(command().daemonStateFile, nullptr, &log);
        c.timing = timing;
        c.executor = queue.executor();
        c.sleeper = &platform::SystemSleeper::shared();
        auto handoff = std::make_shared<TerminalHandoff>(std::move(c));
        std::optional<HandoffResult> result;
        TerminalHandoff::IsCancelled never = []() -> platform::Async<bool> { co_return false; };
        TerminalHandoff::Progress progress =
            [&phases](std::optional<HandoffPhase> phase) -> platform::Async<void> {
            phases.push_back(phase);
            co_return;
        };
        TerminalInjectTarget target{handoffIntegrationSession, project.string(), TerminalAgent::claude(),
                                    std::nullopt};
        auto operation = std::make_shared<platform::Async<HandoffResult>>(
            handoff->perform(std::move(target), command(), false, never, progress));
        platform::Runtime::spawn(queue.executor(), [&result, operation]() -> platform::Async<void> {
            result = co_await std::move(*operation);
        });
        EXPECT_TRUE(queue.runUntil([&] { return result.has_value(); }, 90s));
        return result.value_or(HandoffResult::refused("did not finish"));
    }

    DaemonListLog log;
};

HandoffTiming quick() {
    HandoffTiming t;
    t.poll = 200ms;
    t.idleStable = 400ms;
    t.maxIdleWait = 10s;
    t.exitTimeout = 10s;
    t.startTimeout = 20s;
    t.restoreShellTimeout = 10s;
    t.restoreClaudeTimeout = 10s;
    return t;
}

TEST(TerminalHandoffIntegrationTest, TheDaemonTakesTheSessionOverInTheSamePane) {
    LiveHandoff live(true);
    std::vector<std::optional<HandoffPhase>> phases;
    EXPECT_EQ(live.perform(quick(), phases), HandoffResult::handedOff("relay-live"));
    EXPECT_EQ(phases, (std::vector<std::optional<HandoffPhase>>{HandoffPhase::exiting, HandoffPhase::starting,
                                                                std::nullopt}));
    // The resume line as the shell echoed it, without the pane's line breaks.
    std::string screen = live.server.capture(live.pane.id);
    std::erase(screen, '\n');
    EXPECT_NE(screen.find("fake-wrapper' claude --resume '" + handoffIntegrationSession + "'"),
              std::string::npos)
        << screen;
}

TEST(TerminalHandoffIntegrationTest, AWrapperTheDaemonNeverListsIsStoppedAndTheAgentComesBack) {
    LiveHandoff live(false);
    auto timing = quick();
    timing.startTimeout = 3s;
    std::vector<std::optional<HandoffPhase>> phases;
    EXPECT_EQ(live.perform(timing, phases), HandoffResult::failed("session-timeout", true));
    EXPECT_EQ(phases, (std::vector<std::optional<HandoffPhase>>{HandoffPhase::exiting, HandoffPhase::starting,
                                                                HandoffPhase::restoring, std::nullopt}));
    live.server.waitFor(live.pane.id,
                        [](const std::string& s) { return s.find("? for shortcuts") != std::string::npos; });
    EXPECT_EQ(live.server.currentCommand(live.pane.id), "claude");
}

} // namespace
} // namespace zentrova::app
