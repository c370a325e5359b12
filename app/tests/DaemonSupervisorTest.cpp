// The supervisor's state machine in virtual time: a manual clock and sleeper, scripted children and a
// scripted probe, all on a queue the test pumps.

#include "app/Daemon/DaemonSupervisor.hpp"

#include "app/Daemon/DaemonExitReason.hpp"
#include "app/tests/DaemonTestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using platform::Async;

namespace {

// Puts a supervisor between fakes and a queue that runs only when a test pumps it. Time moves
// through the sleeper, which shares the manual clock, so backoffs of minutes cost no real time.
// Tests script the probe, end children by hand, and read the result from the recorded children,
// states, exits and log.
class Harness {
public:
    explicit Harness(DaemonSupervisor::Configuration configuration = {}) {
        probe = std::make_shared<FakeProbe>(dir.path() / "home");
        eventLog = std::make_shared<SupervisorEventLog>(dir / "supervisor.log", 131072, clock);
        DaemonSupervisor::Collaborators c;
        c.eventLog = eventLog;
        c.clock = &clock;
        c.sleeper = &sleeper;
        c.statusProbe = probe;
        c.executor = queue.executor();
        // Pids follow the launch count: the first child is 4000, the second 4001. A planned start
        // failure is used up by the next child, so later launches succeed again. The child is
        // recorded before the supervisor gets it, so a failed launch can be seen too.
        c.processFactory = [this] {
            auto child =
                std::make_shared<FakeChildProcess>(4000 + static_cast<std::int32_t>(children.size()));
            if (failNextStart) {
                child->failStart = *failNextStart;
                failNextStart.reset();
            }
            children.push_back(child);
            return std::shared_ptr<platform::ChildProcess>(child);
        };
        c.exitHandler = [this](const DaemonExitRecord& record) { exits.push_back(record); };
        c.stateHandler = [this](const DaemonState& state) { states.push_back(state); };
        // Answers for the data home alone. If the supervisor asked about another folder it would
        // get no number, and the full-disk test would fail.
        c.availableBytes = [this](const std::filesystem::path& folder) -> std::optional<std::uint64_t> {
            return folder == probe->homeURL() ? roomLeft : std::nullopt;
        };
        supervisor = DaemonSupervisor::make(configuration, std::move(c));
    }

    // Ends whatever a test left suspended. The gates are taken away first so that the stop cannot
    // get stuck in a gated probe call, and exceptions are swallowed because a destructor must not
    // let them out.
    ~Harness() {
        probe->statusGate.reset();
        probe->terminateGate.reset();
        try {
            awaitInVirtualTime(queue, sleeper, supervisor->stop(false, "test end", std::nullopt));
        } catch (...) {
        }
        // An hour is far beyond the delays used here, so sleeping coroutines wake and finish while
        // the supervisor still exists. The second drain runs what its release may have queued.
        sleeper.advance(1h);
        queue.drain();
        supervisor.reset();
        queue.drain();
    }

    DaemonLaunchSpec spec(bool replace = false) const {
        DaemonLaunchSpec s;
        s.executablePath = "/opt/zentrova/daemon";
        s.arguments = {"daemon", "start-sync"};
        s.environment = {{"HOME", "/home/u"}, {"ZENTROVA_BOOT_AGENT", "0"}};
        s.logURL = dir.path() / "home/logs/zentrova-daemon.log";
        // matching() repeats these three values and foreign() differs from them in the version.
        // Change them together, or readiness and adoption no longer follow from the scripted
        // answers.
        s.identity = DaemonIdentity{*platform::Url::parse("https://relay.test"), "1.2.7", std::string("m-1")};
        s.replaceExistingDaemon = replace;
        return s;
    }
    // A status that fits spec(). The pid may be left out, and connected can be false to show a
    // daemon that answers but has no link to the relay.
    static DaemonConnectionStatus matching(std::optional<std::int32_t> pid, bool connected = true) {
        return DaemonConnectionStatus{"m-1", "1.2.7", "https://relay.test", connected, pid};
    }
    static DaemonConnectionStatus foreign() {
        return DaemonConnectionStatus{"m-1", "1.0.0", "https://relay.test", true, 77};
    }

    // A plain call stands for an automatic start of generation 0. The result is true when a launch
    // was made or kept, and false when a daemon was adopted or the start was refused or overtaken
    // by a stop.
    bool start(const DaemonLaunchSpec& s, std::uint64_t generation = 0,
               DaemonSupervisor::StartCause cause = DaemonSupervisor::StartCause::automatic) {
        return awaitInVirtualTime<bool>(queue, sleeper, supervisor->start(s, generation, cause));
    }
    void stop(bool force = false, std::string reason = "user stop",
              std::optional<std::uint64_t> fencing = {}) {
        awaitInVirtualTime(queue, sleeper, supervisor->stop(force, std::move(reason), fencing));
    }
    /// Lets `total` of virtual time pass in small steps.
    void advance(std::chrono::milliseconds total, std::chrono::milliseconds step = 50ms) {
        // Work already queued runs first, so its sleeps are registered before time moves.
        // Otherwise they would begin one step late and the checks close to a deadline would shift.
        queue.drain();
        // Draining after each step lets a woken coroutine start its next sleep at about the right
        // moment; one big jump would run chained delays together. The total is rounded up to whole
        // steps: 120 ms in steps of 50 ms passes 150 ms.
        for (std::chrono::milliseconds passed{0}; passed < total; passed += step) {
            sleeper.advance(step);
            queue.drain();
        }
    }
    // Asks the supervisor for its state, unlike the states vector, which holds what was reported
    // along the way.
    DaemonState state() { return awaitInVirtualTime<DaemonState>(queue, sleeper, supervisor->state()); }
    int failureCount() {
        return awaitInVirtualTime<DaemonSupervisor::Diagnostics>(queue, sleeper, supervisor->diagnostics())
            .failureCount;
    }
    std::shared_ptr<FakeChildProcess> child() const { return children.empty() ? nullptr : children.back(); }
    /// Exits the newest child and lets the supervisor hear of it.
    void exitChild(std::int32_t code) {
        // The drain passes no time, so tests see the state directly after the exit, before a
        // delayed restart can be due.
        child()->exit(code);
        queue.drain();
    }
    /// Launches a child and makes it ready.
    void startRunning() {
        ASSERT_TRUE(start(spec()));
        // The answer is set after the launch on purpose. A matching daemon that already answers at
        // the start would be adopted and there would be no child. The pid is also not known
        // before.
        probe->statusAnswer = matching(child()->pid());
        advance(300ms);
        ASSERT_EQ(state(), DaemonState::running(child()->pid()));
    }
    std::vector<std::string> log() const { return logMessages(dir / "supervisor.log"); }

    // Order matters here: the sleeper is built on the clock, and the supervisor comes last so that
    // it is destroyed before the queue, the fakes and the vectors its handlers write to.
    zentrova::testing::TempDir dir;
    platform::MainQueue queue;
    platform::ManualClock clock;
    platform::ManualSleeper sleeper{clock};
    std::shared_ptr<FakeProbe> probe;
    std::shared_ptr<SupervisorEventLog> eventLog;
    std::vector<std::shared_ptr<FakeChildProcess>> children;
    std::vector<DaemonState> states;
    std::vector<DaemonExitRecord> exits;
    std::optional<std::string> failNextStart;
    /// What the data home's disk has left to write, as the supervisor is told.
    std::optional<std::uint64_t> roomLeft = std::uint64_t{1} << 40;
    std::shared_ptr<DaemonSupervisor> supervisor;
};

} // namespace

// Each row leaves out exactly one of the three collaborators, so the exception can be put down to
// that one. The probe is always given, to rule it out as the cause.
TEST(DaemonSupervisorTest, IsNotBuiltWithoutItsExecutorClockOrSleeper) {
    platform::MainQueue queue;
    platform::ManualClock clock;
    platform::ManualSleeper sleeper{clock};
    struct Row {
        const char* missing;
        bool executor, clock, sleeper;
    };
    for (const Row& row : {Row{"executor", false, true, true}, Row{"clock", true, false, true},
                           Row{"sleeper", true, true, false}}) {
        DaemonSupervisor::Collaborators c;
        c.statusProbe = std::make_shared<FakeProbe>("/nowhere");
        if (row.executor)
            c.executor = queue.executor();
        if (row.clock)
            c.clock = &clock;
        if (row.sleeper)
            c.sleeper = &sleeper;
        EXPECT_THROW(DaemonSupervisor::make({}, std::move(c)), std::invalid_argument) << row.missing;
    }
}

// Follows one launch from the specification to running. The fake child creates no daemon, so the
// log file and its folders found afterwards are the supervisor's work.
TEST(DaemonSupervisorTest, LaunchesWithTheExactSpecificationAndBecomesRunningWhenTheIdentityAnswers) {
    Harness h;
    EXPECT_TRUE(h.start(h.spec()));
    ASSERT_EQ(h.children.size(), 1u);
    EXPECT_EQ(h.child()->configuration.executablePath, "/opt/zentrova/daemon");
    EXPECT_EQ(h.child()->configuration.arguments, (std::vector<std::string>{"daemon", "start-sync"}));
    EXPECT_EQ(h.child()->configuration.environment, h.spec().environment);
    EXPECT_EQ(h.child()->configuration.outputLog, h.spec().logURL);
    EXPECT_TRUE(std::filesystem::exists(h.spec().logURL));
    // The folders made for the log, the data home among them, are the user's alone.
    EXPECT_EQ(zentrova::testing::fileMode(h.spec().logURL.parent_path()), 0700u);
    EXPECT_EQ(zentrova::testing::fileMode(h.spec().logURL.parent_path().parent_path()), 0700u);
    EXPECT_EQ(h.state(), DaemonState::starting());
    // The lock is looked at once, before the launch, even when nothing suggests a conflict.
    EXPECT_EQ(h.probe->lockCalls, 1);

    // Connected but not the right version is not ready; the right identity without a pid takes the child's.
    h.probe->statusAnswer = Harness::foreign();
    h.advance(1s);
    EXPECT_EQ(h.state(), DaemonState::starting());
    h.probe->statusAnswer = Harness::matching(std::nullopt);
    h.advance(300ms);
    EXPECT_EQ(h.state(), DaemonState::running(h.child()->pid()));
    // Exactly two reports: neither the repeated readiness checks nor the wrong version in between
    // may produce a further state.
    EXPECT_EQ(h.states, (std::vector<DaemonState>{DaemonState::starting(), DaemonState::running(4000)}));
}

TEST(DaemonSupervisorTest, ChildThatNeverAnswersTurnsDisconnectedAfterTheStartupTimeout) {
    Harness h;
    auto spec = h.spec();
    spec.identity.reset(); // without an identity nothing ever counts as ready
    // The status would fit and names the pid the child will get. Still it leads neither to
    // adoption nor to readiness, because there is no identity to compare it with.
    h.probe->statusAnswer = Harness::matching(4000);
    ASSERT_TRUE(h.start(spec));
    // The timeout is bracketed: still starting at 29 s, disconnected by 30.5 s. The child is not
    // ended for being slow.
    h.advance(29s);
    EXPECT_EQ(h.state(), DaemonState::starting());
    h.advance(1500ms);
    EXPECT_EQ(h.state(), DaemonState::disconnected());
}

// The failure reaches the caller as an exception and the user as a state. Both are needed, since
// an automatic start has no one to read the exception.
TEST(DaemonSupervisorTest, LaunchFailureFailsTheStartAndIsShown) {
    Harness h;
    h.failNextStart = "No such file or directory";
    EXPECT_THROW(h.start(h.spec()), platform::ProcessError);
    EXPECT_EQ(h.state(), DaemonState::failed("无法启动后台服务：No such file or directory"));
}

// Checks each delay from both sides. For the first, there is no new child at 1.9 s and there is
// one at 2.1 s. With no status answer the new children do not become ready, so the count runs on
// through all four restarts.
TEST(DaemonSupervisorTest, ExitsAreRestartedAfterTwoFourEightAndSixteenSecondsThenItGivesUp) {
    Harness h;
    h.startRunning();
    h.probe->statusAnswer.reset(); // the daemon is gone with its child
    std::filesystem::create_directories(h.spec().logURL.parent_path());
    std::ofstream(h.spec().logURL, std::ios::app) << "fatal: relay refused\n";
    const std::vector<std::int32_t> codes{3, 0, 3, 137};
    const std::vector<int> delays{2, 4, 8, 16};
    for (std::size_t i = 0; i < delays.size(); ++i) {
        h.exitChild(codes[i]); // exit code 0 counts as a failure like any other
        EXPECT_EQ(h.state(), DaemonState::restarting(codes[i]));
        std::size_t before = h.children.size();
        h.advance(std::chrono::seconds(delays[i]) - 100ms);
        EXPECT_EQ(h.children.size(), before) << "restart " << i + 1 << " came early";
        h.advance(200ms);
        EXPECT_EQ(h.children.size(), before + 1) << "restart " << i + 1 << " did not come";
    }
    // The fifth failure in a row reaches the default maximum. No restart is planned, and the state
    // carries the exit code and the last log line instead.
    h.exitChild(3);
    EXPECT_EQ(h.state(),
              DaemonState::failed(DaemonExitReason::describe(3, "fatal: relay refused", std::nullopt)));
    ASSERT_EQ(h.exits.size(), 5u);
    EXPECT_EQ(h.exits.back().lastLine, "fatal: relay refused");
    // Equality holds because the record takes its time from the injected clock, which has not
    // moved since the exit.
    EXPECT_EQ(h.exits.back().at, h.clock.now());
    // Twice the longest restart delay of 60 s passes, so a restart that was still pending would
    // show up as a sixth child.
    h.advance(120s);
    EXPECT_EQ(h.children.size(), 5u);
    EXPECT_TRUE(contains(h.log(), "RESTART: process exited (code 137), failure #4"));
    EXPECT_TRUE(
        contains(h.log(), "daemon process exited code=3 desiredRunning=true last=fatal: relay refused"));
}

// Full means strictly less than fullDiskBytes: one byte below the limit counts, the limit itself
// does not. The exit code must also be non-zero and the free space known.
TEST(DaemonSupervisorTest, AFailedExitOnAFullDiskIsPutDownToTheDiskWithTheDataHome) {
    struct Case {
        std::int32_t code;
        std::optional<std::uint64_t> room;
        bool full;
    };
    const std::vector<Case> cases{
        {1, DaemonSupervisor::fullDiskBytes - 1, true},
        {137, 0, true},
        {0, 0, false}, // a clean exit is no failed write
        {1, DaemonSupervisor::fullDiskBytes, false},
        {1, std::nullopt, false}, // the disk could not be asked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " with " + (c.room ? std::to_string(*c.room) : "?") + " bytes");
        DaemonSupervisor::Configuration configuration;
        // With a maximum of 1 the first exit already gives up, so the final message can be checked
        // without going through restarts.
        configuration.maximumConsecutiveFailures = 1;
        Harness h(configuration);
        h.startRunning();
        h.probe->statusAnswer.reset();
        std::filesystem::create_directories(h.spec().logURL.parent_path());
        // An ordinary last line, so the full disk cannot be recognised from the log and has to
        // come from the free space.
        std::ofstream(h.spec().logURL, std::ios::app) << "control server listening on 127.0.0.1:4100\n";
        h.roomLeft = c.room;
        h.exitChild(c.code);
        ASSERT_EQ(h.exits.size(), 1u);
        const auto home = h.probe->homeURL();
        EXPECT_EQ(h.exits[0].fullDisk, c.full ? std::optional(home) : std::nullopt);
        // Given up, the state names the disk, not the lock the exit code stands for.
        if (c.full)
            EXPECT_EQ(h.state(), DaemonState::failed(DaemonExitReason::fullDiskSentence(home)));
        else
            EXPECT_EQ(h.state(), DaemonState::failed(DaemonExitReason::describe(
                                     c.code, "control server listening on 127.0.0.1:4100", std::nullopt)));
    }
}

// The delay is 2 s doubled for each failure after the first: 3 failures give 8 s, 5 give 32 s, and
// 6 would give 64 s but stop at 60 s. No failures count like one, and 40 shows that a long series
// stays at the cap.
TEST(DaemonSupervisorTest, RestartDelayDoublesUpToTheCap) {
    Harness h;
    const std::vector<std::pair<int, std::chrono::seconds>> cases{{0, 2s},  {1, 2s},  {2, 4s},  {3, 8s},
                                                                  {4, 16s}, {5, 32s}, {6, 60s}, {40, 60s}};
    for (auto [failures, delay] : cases)
        EXPECT_EQ(h.supervisor->restartDelay(failures), delay) << failures;
}

// If an automatic start cleared the count, a daemon that crashes at once would be relaunched for
// ever. Two failures are counted here, the start keeps them, and the next exit is the third and
// gives up.
TEST(DaemonSupervisorTest, StartRequestsAloneDoNotResetTheFailureCount) {
    DaemonSupervisor::Configuration configuration;
    configuration.maximumConsecutiveFailures = 3;
    Harness h(configuration);
    ASSERT_TRUE(h.start(h.spec()));
    h.exitChild(3);
    h.advance(2100ms);
    h.exitChild(3);
    EXPECT_EQ(h.failureCount(), 2);
    // A periodic start while the daemon keeps crashing launches, but must not restart the count.
    ASSERT_TRUE(h.start(h.spec()));
    EXPECT_EQ(h.failureCount(), 2);
    h.exitChild(3);
    EXPECT_EQ(h.state().kind, DaemonState::Kind::failed);
    // A daemon that came up does reset it.
    ASSERT_TRUE(h.start(h.spec()));
    h.probe->statusAnswer = Harness::matching(h.child()->pid());
    h.advance(300ms);
    EXPECT_EQ(h.failureCount(), 0);
}

// A start with the cause user or signIn clears the count, unlike the automatic ones. Each round
// makes one launch and four restarts, so there are 5 children after the first and 10 after the
// second.
TEST(DaemonSupervisorTest, AUserOrSignInStartAfterGivingUpRunsTheWholeBackOffAgain) {
    using Cause = DaemonSupervisor::StartCause;
    for (Cause cause : {Cause::user, Cause::signIn}) {
        SCOPED_TRACE(cause == Cause::user ? "user restart" : "sign-in");
        Harness h;
        // Every launch crashes; restarts come after 2, 4, 8 and 16 s, then the supervisor gives up.
        auto crashUntilItGivesUp = [&h] {
            for (int delay : {2, 4, 8, 16}) {
                h.exitChild(3);
                std::size_t before = h.children.size();
                h.advance(std::chrono::seconds(delay) - 100ms);
                EXPECT_EQ(h.children.size(), before) << "restart after " << delay << " s came early";
                h.advance(200ms);
                EXPECT_EQ(h.children.size(), before + 1) << "restart after " << delay << " s did not come";
            }
            h.exitChild(3);
            EXPECT_EQ(h.state().kind, DaemonState::Kind::failed);
            h.advance(120s);
        };
        ASSERT_TRUE(h.start(h.spec()));
        crashUntilItGivesUp();
        ASSERT_EQ(h.children.size(), 5u);

        // The user's restart is a forced stop followed by a start, while a sign-in starts directly
        // from the failed state. Both ways must begin with a count of 0.
        if (cause == Cause::user)
            h.stop(true, "restart");
        ASSERT_TRUE(h.start(h.spec(), 0, cause));
        EXPECT_EQ(h.failureCount(), 0);
        crashUntilItGivesUp();
        EXPECT_EQ(h.children.size(), 10u);
    }
}

// The answer names another pid than the child's, so a second daemon is serving. The exit is then
// no failure, and the 10 s that follow would have covered the first restart delay of 2 s several
// times.
TEST(DaemonSupervisorTest, ExitWhileAMatchingDaemonStillAnswersAdoptsIt) {
    Harness h;
    h.startRunning();
    h.probe->statusAnswer = Harness::matching(9999);
    h.exitChild(0);
    EXPECT_EQ(h.state(), DaemonState::external(9999));
    EXPECT_EQ(h.failureCount(), 0);
    h.advance(10s);
    EXPECT_EQ(h.children.size(), 1u);
}

TEST(DaemonSupervisorTest, LockConflictExitRecordsTheHolderAndRecoversTheLockBeforeRestarting) {
    Harness h;
    ASSERT_TRUE(h.start(h.spec()));
    std::ofstream(h.spec().logURL, std::ios::app)
        << "ZENTROVA_DAEMON_LOCK {\"pid\":321,\"version\":\"1.2.6\",\"why\":\"unresponsive\"}\n"
        << "another daemon holds the lock; giving up\n";
    // Decides what the next lock check returns. The supervisor must act on it by asking the probe
    // to terminate the holder before it launches again.
    h.probe->lockAction = DaemonLockAction::stopHolder(321);
    h.exitChild(75);
    ASSERT_EQ(h.exits.size(), 1u);
    EXPECT_EQ(h.exits[0].lockHolder, (DaemonLockFile::HeldMarker{321, "1.2.6", "unresponsive"}));
    h.advance(2100ms);
    EXPECT_EQ(h.probe->terminateCalls, 1);
    // One check came with the first start and one with the restart.
    EXPECT_EQ(h.probe->lockCalls, 2);
    EXPECT_EQ(h.children.size(), 2u);
    EXPECT_TRUE(contains(h.log(), "LOCK: stopHolder(pid: 321)"));

    // Without a marker the lock file names the holder when that process is alive.
    std::filesystem::remove(h.spec().logURL);
    std::filesystem::create_directories(h.probe->homeURL());
    std::ofstream(h.probe->lockFileURL()) << R"({"pid":555,"procStart":1,"version":"1.2.7"})";
    // Without this the pid in the lock file would count as dead and would not be named as a
    // holder. The file gives no reason, so the marker falls back to "running".
    h.probe->alive = {555};
    h.exitChild(1);
    ASSERT_EQ(h.exits.size(), 2u);
    EXPECT_EQ(h.exits[1].lockHolder, (DaemonLockFile::HeldMarker{555, "1.2.7", "running"}));
    // Other exit codes carry no holder.
    h.advance(4100ms);
    // The lock file and its live holder are still in place, so it is the exit code alone that
    // keeps the holder out of this record.
    h.exitChild(2);
    EXPECT_FALSE(h.exits[2].lockHolder.has_value());
}

// The marker holds nothing but a pid. Version then stays empty and the reason becomes "running",
// and the sentence shown must be the one built from those defaults.
TEST(DaemonSupervisorTest, GivingUpOnALockConflictNamesTheHolder) {
    DaemonSupervisor::Configuration configuration;
    configuration.maximumConsecutiveFailures = 1;
    Harness h(configuration);
    ASSERT_TRUE(h.start(h.spec()));
    std::ofstream(h.spec().logURL, std::ios::app) << "ZENTROVA_DAEMON_LOCK {\"pid\":321}\n";
    h.exitChild(75);
    EXPECT_EQ(h.state(),
              DaemonState::failed(DaemonExitReason::lockHolderSentence({321, std::nullopt, "running"})));
}

// An adopted daemon is not a child, so an ordinary stop has nothing of its own to end and the
// external state stays. A forced stop goes through the probe and ends in stopped.
TEST(DaemonSupervisorTest, StartAdoptsAServingDaemonAndStopLeavesItUnlessForced) {
    Harness h;
    h.probe->statusAnswer = Harness::matching(777);
    EXPECT_FALSE(h.start(h.spec()));
    EXPECT_TRUE(h.children.empty());
    EXPECT_EQ(h.state(), DaemonState::external(777));
    h.stop(false, "user stop");
    EXPECT_EQ(h.state(), DaemonState::external(777));
    EXPECT_EQ(h.probe->terminateCalls, 0);
    h.stop(true, "restart");
    EXPECT_EQ(h.probe->terminateCalls, 1);
    EXPECT_EQ(h.state(), DaemonState::stopped());
}

// The identity fits, but without a relay connection the daemon is of no use to the user. The start
// goes on to the lock check and launches its own child.
TEST(DaemonSupervisorTest, DaemonWithoutRelayConnectionIsNotAdoptedAtStart) {
    Harness h;
    h.probe->statusAnswer = Harness::matching(777, false);
    EXPECT_TRUE(h.start(h.spec()));
    EXPECT_EQ(h.children.size(), 1u);
    EXPECT_EQ(h.probe->lockCalls, 1);
}

TEST(DaemonSupervisorTest, NewerCredentialsAndReplacementsStopTheOldDaemonBeforeLaunching) {
    Harness h;
    h.probe->statusAnswer = Harness::matching(777);
    // The serving daemon would be adopted otherwise. Credentials written after it started mean it
    // runs on old ones, so it is stopped first. The check depends on the credentialsURL set below.
    h.probe->credentialsNewer = true;
    auto spec = h.spec();
    spec.credentialsURL = h.dir / "home/access.key";
    EXPECT_TRUE(h.start(spec));
    EXPECT_EQ(h.probe->terminateCalls, 1);
    EXPECT_EQ(h.children.size(), 1u);
    EXPECT_TRUE(contains(h.log(), "KILL: credentials newer than daemon start"));

    // A replacement terminates the supervisor's own child as well, and its exit is not a failure.
    auto first = h.child();
    h.probe->statusAnswer.reset();
    EXPECT_TRUE(h.start(h.spec(true)));
    EXPECT_EQ(first->terminates, 1);
    EXPECT_EQ(h.probe->terminateCalls, 2);
    EXPECT_EQ(h.children.size(), 2u);
    // The supervisor ended this child itself, so its exit is not reported and does not count
    // towards the failures.
    EXPECT_TRUE(h.exits.empty());
    EXPECT_EQ(h.state(), DaemonState::starting());
    EXPECT_TRUE(contains(h.log(), "KILL: replaceExistingDaemon requested (credentials/pairing/user action)"));
}

TEST(DaemonSupervisorTest, OverlappingStartsShareOneLaunch) {
    Harness h;
    // The gate holds the first start inside its status request, so that the second one arrives
    // while it is under way.
    h.probe->statusGate = std::make_shared<platform::OneShotEvent>();
    std::vector<bool> results;
    for (int i = 0; i < 2; ++i)
        platform::Runtime::spawn(h.queue.executor(), [&]() -> Async<void> {
            results.push_back(co_await h.supervisor->start(h.spec(), 0));
        });
    h.advance(1s);
    // After a second neither start has returned, so the second one waits for the first and does
    // not launch on its own.
    EXPECT_TRUE(results.empty());
    h.probe->statusGate->set();
    h.advance(100ms);
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
    EXPECT_EQ(h.children.size(), 1u);
}

TEST(DaemonSupervisorTest, StopDuringTheStartsProbeWinsWithoutALaunch) {
    Harness h;
    h.probe->statusGate = std::make_shared<platform::OneShotEvent>();
    std::optional<bool> result;
    platform::Runtime::spawn(h.queue.executor(),
                             [&]() -> Async<void> { result = co_await h.supervisor->start(h.spec(), 0); });
    h.advance(100ms);
    // The stop completes while the start still hangs in the probe. When the gate opens, the start
    // must notice that it has been overtaken and return false instead of launching.
    h.stop();
    h.probe->statusGate->set();
    h.advance(100ms);
    EXPECT_EQ(result, false);
    EXPECT_TRUE(h.children.empty());
    EXPECT_EQ(h.state(), DaemonState::stopped());
}

// The second start must neither replace the child nor drop the watch on it. It returns true
// because the launch it wanted is already under way.
TEST(DaemonSupervisorTest, StartWhileTheOwnChildIsStartingKeepsThatLaunch) {
    Harness h;
    ASSERT_TRUE(h.start(h.spec()));
    EXPECT_TRUE(h.start(h.spec()));
    EXPECT_EQ(h.children.size(), 1u);
    // The kept child is still watched: its readiness and its exit are not lost.
    h.exitChild(3);
    EXPECT_EQ(h.state(), DaemonState::restarting(3));
    ASSERT_EQ(h.exits.size(), 1u);
    h.advance(2100ms);
    h.probe->statusAnswer = Harness::matching(h.child()->pid());
    h.advance(300ms);
    EXPECT_EQ(h.state(), DaemonState::running(h.child()->pid()));
}

TEST(DaemonSupervisorTest, ForcedReplacementDuringAnotherStartIsCarriedOutAfterIt) {
    Harness h;
    h.probe->statusGate = std::make_shared<platform::OneShotEvent>();
    std::optional<bool> plain, replacing;
    platform::Runtime::spawn(h.queue.executor(),
                             [&]() -> Async<void> { plain = co_await h.supervisor->start(h.spec(), 0); });
    // Time for the plain start to reach the gate, so the order of the two requests is certain.
    h.advance(100ms);
    platform::Runtime::spawn(h.queue.executor(), [&]() -> Async<void> {
        replacing = co_await h.supervisor->start(h.spec(true), 0);
    });
    h.advance(100ms);
    h.probe->statusGate->set();
    h.advance(500ms);
    EXPECT_EQ(plain, true);
    EXPECT_EQ(replacing, true);
    // The replacement is not merged with the plain start, as equal starts would be. The first
    // child is launched, then terminated, and the second takes its place.
    ASSERT_EQ(h.children.size(), 2u);
    EXPECT_EQ(h.children[0]->terminates, 1);
    EXPECT_TRUE(h.children[1]->isRunning());
    EXPECT_EQ(h.probe->terminateCalls, 1);
}

TEST(DaemonSupervisorTest, NoRestartEverFollowsAStop) {
    Harness h;
    ASSERT_TRUE(h.start(h.spec()));
    // A stop cancels the pending delayed restart.
    h.exitChild(3);
    h.stop();
    // The restart was due after 2 s, so 30 s without a new child prove that it was cancelled and
    // not just delayed.
    h.advance(30s);
    EXPECT_EQ(h.children.size(), 1u);
    EXPECT_EQ(h.state(), DaemonState::stopped());

    // A stop that comes while a lock-conflict restart waits for the old daemon to stop wins too.
    ASSERT_TRUE(h.start(h.spec()));
    h.probe->terminateGate = std::make_shared<platform::OneShotEvent>();
    h.exitChild(75); // the second failure in a row: 4 s
    // The failure before the stop still counts, because neither the stop nor an automatic start
    // clears it. This exit is therefore the second, with a delay of 4 s.
    h.advance(4100ms);
    EXPECT_EQ(h.probe->terminateCalls, 1);
    h.stop();
    h.probe->terminateGate->set();
    h.advance(30s);
    // The restart wakes up from its wait after the stop is complete. It must check again whether
    // the daemon is still wanted, or a third child would appear.
    EXPECT_EQ(h.children.size(), 2u);
    EXPECT_EQ(h.state(), DaemonState::stopped());

    // A stop while a monitor restart waits for the old child to go wins as well.
    Harness m;
    m.startRunning();
    // The child ignores the request to end, which holds the monitor's restart in its wait long
    // enough for the stop to arrive.
    m.child()->exitsOnTerminate = false;
    m.probe->probeScript = {DaemonProbeResult::processDead()};
    m.advance(5100ms);
    EXPECT_EQ(m.state(), DaemonState::restarting(0));
    // Spawned rather than awaited, so that the test itself lets the time pass in small steps while
    // the restart and the stop both wait for the child.
    platform::Runtime::spawn(m.queue.executor(), [&]() -> Async<void> {
        co_await m.supervisor->stop(false, "user stop", std::nullopt);
    });
    m.advance(30s);
    EXPECT_EQ(m.children.size(), 1u);
    EXPECT_EQ(m.state(), DaemonState::stopped());
}

TEST(DaemonSupervisorTest, ReplacedDelayedRestartIsCancelled) {
    Harness h;
    ASSERT_TRUE(h.start(h.spec()));
    h.exitChild(3); // restart after 2 s
    ASSERT_TRUE(h.start(h.spec()));
    ASSERT_EQ(h.children.size(), 2u);
    h.exitChild(3); // restart after 4 s replaces the first
    // At 3 s the first restart, due at 2 s, would have fired if it were still alive. The second
    // one comes at 4 s, and the further 30 s show that there is no third.
    h.advance(3s);
    EXPECT_EQ(h.children.size(), 2u);
    h.advance(1100ms);
    EXPECT_EQ(h.children.size(), 3u);
    h.advance(30s);
    EXPECT_EQ(h.children.size(), 3u);
}

// A start or stop carries the number of the sign-in period it belongs to. After a stop fenced at 4
// a start with 3 is too old and leaves no trace in the states.
TEST(DaemonSupervisorTest, SignOutFenceRefusesOlderStartsAndSkipsStaleSignOutStops) {
    Harness h;
    ASSERT_TRUE(h.start(h.spec(), 3));
    h.stop(true, "unbind", 4);
    EXPECT_EQ(h.state(), DaemonState::stopped());
    auto statesBefore = h.states;
    EXPECT_FALSE(h.start(h.spec(), 3));
    EXPECT_EQ(h.states, statesBefore);
    EXPECT_TRUE(contains(h.log(), "START: refused (requested before the latest sign-out)"));

    EXPECT_TRUE(h.start(h.spec(), 5));
    h.probe->statusAnswer = Harness::matching(h.child()->pid());
    h.advance(300ms);
    // The running daemon was started with 5, which is not older than the fence of 5. The stop is
    // skipped although it is forced, so a late sign-out cannot end the daemon of a newer login.
    h.stop(true, "unbind", 5);
    EXPECT_EQ(h.state(), DaemonState::running(h.child()->pid()));
    EXPECT_TRUE(
        contains(h.log(), "STOP: unbind skipped (a login after this sign-out already started the daemon)"));
}

TEST(DaemonSupervisorTest, StopTerminatesTheOwnChildAndKillsOneThatIgnoresSigterm) {
    Harness h;
    h.startRunning();
    auto child = h.child();
    child->exitsOnTerminate = false;
    platform::Runtime::spawn(h.queue.executor(), [&]() -> Async<void> {
        co_await h.supervisor->stop(false, "app quit", std::nullopt);
    });
    h.advance(100ms);
    EXPECT_EQ(h.state(), DaemonState::stopping());
    // The child has had 4.9 s to go by now and must not have been killed. At 5.2 s the grace
    // period is over and the kill has come.
    h.advance(4800ms);
    EXPECT_EQ(child->kills, 0);
    h.advance(300ms);
    EXPECT_EQ(child->kills, 1);
    EXPECT_EQ(h.state(), DaemonState::stopped());
    EXPECT_TRUE(contains(h.log(), "STOP: app quit (desiredRunning was true, child running)"));
}

namespace {

/// Runs a monitor with the given probe answers and returns the probe call at which a new child came.
std::optional<int> restartTickFor(std::deque<DaemonProbeResult> script) {
    Harness h;
    h.startRunning();
    // Set once the child is running, so the script is used by the monitor from its first check.
    // The last answer is expected to repeat: {U} alone has to last for 13 checks.
    h.probe->probeScript = std::move(script);
    // The bound turns a restart that does not come into an empty result, which differs from the
    // expected number, instead of an endless loop.
    for (int second = 0; second < 200; ++second) {
        h.advance(1s, 250ms);
        if (h.children.size() > 1)
            return h.probe->probeCalls;
    }
    return std::nullopt;
}

} // namespace

// Checks come every 5 s and the count starts at the first unreachable one, so 60 s are reached
// twelve checks later, at check 13. If check 4 clears the count, it starts anew at check 5 and
// ends at 5 + 12 = 17. An unknown answer in that place leaves it running.
TEST(DaemonSupervisorTest, UnreachableControlServerIsRestartedAfterSixtySeconds) {
    auto U = DaemonProbeResult::unreachable("status request failed: -1004");
    auto ok = DaemonProbeResult::status(Harness::matching(4000));
    auto refused = DaemonProbeResult::unauthorized("control secret not accepted (HTTP 401)");
    auto unknown = DaemonProbeResult::unknown("status reply undecodable");
    struct Case {
        const char* name;
        std::deque<DaemonProbeResult> script;
        int restartAt;
    };
    const std::vector<Case> cases{
        {"unreachable throughout", {U}, 13},
        {"a status starts the count again", {U, U, U, ok, U}, 17},
        {"unauthorized starts the count again", {U, U, U, refused, U}, 17},
        {"unknown does not", {U, U, U, unknown, U}, 13},
    };
    for (const auto& c : cases)
        EXPECT_EQ(restartTickFor(c.script), c.restartAt) << c.name;

    Harness h;
    h.startRunning();
    h.probe->probeScript = {U};
    h.advance(5100ms);
    EXPECT_EQ(h.state(), DaemonState::disconnected());
    h.advance(60s);
    EXPECT_TRUE(
        contains(h.log(), "RESTART: control server unresponsive for 60s (status request failed: -1004)"));
    EXPECT_EQ(h.children[0]->terminates, 1);
    // The monitor ended this child on purpose, so it is not reported as an exit.
    EXPECT_TRUE(h.exits.empty());
}

TEST(DaemonSupervisorTest, IdentityMismatchRestartsAfterTwoInARowWithGrowingBackOff) {
    Harness h;
    h.startRunning();
    // This keeps the failures in a row: a new child that became ready with the right identity
    // would be a recovery and not a further mismatch.
    h.probe->statusAnswer = Harness::foreign(); // new children never become ready
    h.probe->probeScript = {DaemonProbeResult::status(Harness::foreign())};
    std::vector<platform::Clock::WallTime> restarts;
    const auto t0 = h.clock.now();
    // The three restarts need about 10 + 300 + 600 = 910 s, so 1400 s leave room and still end the
    // loop if one is missing.
    for (int second = 0; second < 1400 && restarts.size() < 3; ++second) {
        std::size_t before = h.children.size();
        h.advance(1s, 500ms);
        if (h.children.size() > before)
            restarts.push_back(h.clock.now());
    }
    ASSERT_EQ(restarts.size(), 3u);
    auto secondsAfter = [](auto a, auto b) { return std::chrono::duration<double>(a - b).count(); };
    EXPECT_NEAR(secondsAfter(restarts[0], t0), 10, 1); // the second mismatch in a row
    // The second restart waits at least 300 s and the third 600 s. The 10 s of tolerance cover the
    // distance between checks and the step size of the loop.
    EXPECT_GE(secondsAfter(restarts[1], restarts[0]), 300);
    EXPECT_LT(secondsAfter(restarts[1], restarts[0]), 310);
    EXPECT_GE(secondsAfter(restarts[2], restarts[1]), 600);
    EXPECT_LT(secondsAfter(restarts[2], restarts[1]), 610);
    EXPECT_TRUE(contains(
        h.log(), "RESTART: config mismatch (serverUrl=https://relay.test cliVersion=1.0.0 machineId=m-1)"));
}

// A daemon that answers is alive, and a restart would not bring the relay back. The state turns to
// disconnected, the child stays, and the first check that reports a connection again makes it
// running.
TEST(DaemonSupervisorTest, MonitorNeverKillsADaemonThatAnswersWithoutRelayConnection) {
    Harness h;
    h.startRunning();
    h.probe->probeScript = {DaemonProbeResult::status(Harness::matching(4000, false))};
    h.advance(120s, 500ms);
    EXPECT_EQ(h.state(), DaemonState::disconnected());
    EXPECT_EQ(h.children.size(), 1u);
    // Throttled: one line per five minutes.
    int lines = 0;
    for (const auto& line : h.log())
        lines += line.find("daemon alive but not connected to server") != std::string::npos;
    EXPECT_EQ(lines, 1);
    h.probe->probeScript = {DaemonProbeResult::status(Harness::matching(4000))};
    h.advance(6s, 500ms);
    EXPECT_EQ(h.state(), DaemonState::running(4000));
}

TEST(DaemonSupervisorTest, MonitorRestartWhileRestartingLeavesItToTheExitRestart) {
    Harness h;
    h.startRunning();
    h.probe->probeScript = {DaemonProbeResult::processDead()};
    h.exitChild(3);
    h.advance(1900ms);
    EXPECT_EQ(h.children.size(), 1u);
    h.advance(6s);
    EXPECT_EQ(h.children.size(), 2u);
    EXPECT_TRUE(contains(h.log(), "RESTART: daemon process is dead"));
}

TEST(DaemonSupervisorTest, RecheckRecoversAFailedDaemonThatAnswersAgain) {
    DaemonSupervisor::Configuration configuration;
    configuration.maximumConsecutiveFailures = 1;
    Harness h(configuration);
    h.startRunning();
    h.probe->statusAnswer.reset();
    h.exitChild(3);
    ASSERT_EQ(h.state().kind, DaemonState::Kind::failed);
    // Nothing answers yet, so the recheck must leave the failed state alone and must not launch.
    awaitInVirtualTime(h.queue, h.sleeper, h.supervisor->recheckNow());
    EXPECT_EQ(h.state().kind, DaemonState::Kind::failed);
    h.probe->statusAnswer = Harness::matching(888);
    awaitInVirtualTime(h.queue, h.sleeper, h.supervisor->recheckNow());
    // The pid belongs to no child of this supervisor. The recheck still reports it as running and
    // clears the failures, so a later crash begins again with the shortest delay.
    EXPECT_EQ(h.state(), DaemonState::running(888));
    EXPECT_EQ(h.failureCount(), 0);
}
