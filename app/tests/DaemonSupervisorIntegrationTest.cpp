// The supervisor, the status probe and the sign-out teardown against the real stand-in daemon
// (daemon/zentrova-daemon.mjs under node), with real processes, real loopback requests and real ps.

#include "app/Daemon/DaemonExitReason.hpp"
#include "app/Daemon/DaemonStatusProbe.hpp"
#include "app/Daemon/DaemonSupervisor.hpp"
#include "app/Daemon/PendingRevokeStore.hpp"
#include "app/Daemon/SignOutTeardown.hpp"
#include "app/tests/DaemonTestSupport.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/Eventually.hpp"
#include "testing/StandInDaemon.hpp"
#include "testing/UnscriptedAccountAPI.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

using namespace zentrova;
using namespace zentrova::app;
using platform::Async;
using namespace std::chrono_literals;
using zentrova::testing::TempDir;

namespace {

// A missing or unreadable file gives an empty string here, so it takes the same route as damaged
// text. Callers must test the optional, and then is_object(), before they read a member, since a
// valid document may also be an array or a number.
std::optional<platform::Json> readJson(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    return platform::json::tryParse(text);
}

// Compares the whole path, so "/stop" would not match "/stop/x". An entry without a path member
// reads as an empty string and is passed over.
bool journalHas(const std::vector<platform::Json>& journal, const std::string& path) {
    for (const auto& entry : journal)
        if (entry.value("path", "") == path)
            return true;
    return false;
}

using zentrova::testing::eventually;

// Drives one operation to its end on the test's queue and hands back its value. The optional
// spares T a default constructor. Both the captured reference to result and the final dereference
// rely on runToCompletion returning normally no earlier than the coroutine has finished.
template <typename T>
T await(platform::MainQueue& queue, Async<T> operation) {
    std::optional<T> result;
    // The shared holder keeps the lambda copyable even where Async can only be moved, and keeps
    // the operation alive until the coroutine awaits it.
    auto holder = std::make_shared<Async<T>>(std::move(operation));
    platform::runToCompletion(
        queue, [holder, &result]() -> Async<void> { result.emplace(co_await std::move(*holder)); }, 30s);
    return std::move(*result);
}

// A separate overload, because std::optional<void> does not exist.
void await(platform::MainQueue& queue, Async<void> operation) {
    auto holder = std::make_shared<Async<void>>(std::move(operation));
    platform::runToCompletion(
        queue, [holder]() -> Async<void> { co_await std::move(*holder); }, 30s);
}

/// A home data directory and what it takes to run the stand-in daemon in it.
class DaemonHome {
public:
    // The machine id and server URL must agree with the identity in spec(), which the supervisor
    // compares with the daemon's status. The temporary stream closes at the end of the statement,
    // so the file is complete before a daemon can read it.
    DaemonHome() {
        std::ofstream(dir / "settings.json") << R"({"machineId":"m-int","serverUrl":"https://relay.test"})";
    }

    DaemonLaunchSpec spec(const std::string& scenario = "", bool replace = false) const {
        DaemonLaunchSpec s;
        const auto line = zentrova::testing::StandInDaemon::commandLine();
        // The command line must hold at least one element: {a, b} gives the executable a with the
        // arguments {b}, and {a} gives no arguments.
        s.executablePath = line.front();
        s.arguments.assign(line.begin() + 1, line.end());
        s.environment = {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
                         {"HOME", dir.path().string()},
                         {"ZENTROVA_HOME_DIR", dir.path().string()},
                         {"ZENTROVA_SERVER_URL", "https://relay.test"},
                         {"ZENTROVA_DAEMON_SCENARIO", scenario},
                         {"ZENTROVA_DAEMON_LAST_LINE", "fatal: stand-in crash"}};
        s.logURL = dir / "logs/zentrova-daemon.log";
        s.identity =
            DaemonIdentity{*platform::Url::parse("https://relay.test"), "1.2.7", std::string("m-int")};
        s.credentialsURL = dir / "access.key";
        s.replaceExistingDaemon = replace;
        return s;
    }

    /// Starts the stand-in outside any supervisor and waits for its state file.
    zentrova::testing::StandInDaemon* launch(const std::string& scenario) {
        zentrova::testing::StandInDaemon::Options o;
        o.home = dir.path();
        o.environment = {{"ZENTROVA_SERVER_URL", "https://relay.test"},
                         {"ZENTROVA_DAEMON_SCENARIO", scenario},
                         {"ZENTROVA_DAEMON_LAST_LINE", "fatal: stand-in crash"}};
        o.outputLog = dir / "logs/zentrova-daemon.log";
        // The home owns the process object and the caller only borrows it. The pointer stays good
        // when the vector grows, because growth moves the unique_ptr and not the daemon behind it.
        children.push_back(std::make_unique<zentrova::testing::StandInDaemon>(o));
        return children.back().get();
    }
    // A missing file, damaged text or a value that is no object gives false. A missing pid reads
    // as 0, which matches no launched process, so tests can use this as proof that the file
    // belongs to one particular daemon.
    bool stateFileNames(std::int32_t pid) const {
        auto state = readJson(dir / "daemon.state.json");
        return state && state->is_object() && state->value("pid", 0) == pid;
    }
    // Reads the journal afresh on each call, in file order. A line that does not parse is skipped,
    // so a poll that catches the daemon halfway through writing an entry goes on, and a later poll
    // can pick that entry up.
    std::vector<platform::Json> journal() const {
        std::vector<platform::Json> entries;
        std::ifstream in(dir / "daemon-journal.jsonl");
        for (std::string line; std::getline(in, line);)
            if (auto entry = platform::json::tryParse(line))
                entries.push_back(*entry);
        return entries;
    }
    // Clock and sleeper are the system's, so the probe's timeouts pass in real time. Tests that
    // run into them therefore put bounds on the elapsed time.
    std::shared_ptr<DaemonStatusProbe> probe() const {
        DaemonStatusProbe::Options options;
        options.clock = &platform::SystemClock::shared();
        options.sleeper = &platform::SystemSleeper::shared();
        return std::make_shared<DaemonStatusProbe>(dir.path(), DaemonControlAuth::sharedTransport(), options);
    }

    TempDir dir;
    std::string node = zentrova::testing::StandInDaemon::node();
    std::vector<std::unique_ptr<zentrova::testing::StandInDaemon>> children;
};

// One supervisor with real collaborators, plus a record of what it reported. The handlers capture
// this, so an instance must stay at its address, and the queue and home passed in must outlive it.
// Two instances on one home play two rival supervisors, and they share one supervisor.log.
struct Supervised {
    Supervised(platform::MainQueue& mainQueue, DaemonHome& home,
               DaemonSupervisor::Configuration configuration = {})
        : queue(mainQueue) {
        log = std::make_shared<SupervisorEventLog>(home.dir / "supervisor.log", 131072,
                                                   platform::SystemClock::shared());
        DaemonSupervisor::Collaborators c;
        c.eventLog = log;
        c.statusProbe = home.probe();
        c.executor = mainQueue.executor();
        c.clock = &platform::SystemClock::shared();
        c.sleeper = &platform::SystemSleeper::shared();
        c.stateHandler = [this](const DaemonState& s) { states.push_back(s); };
        c.exitHandler = [this](const DaemonExitRecord& e) { exits.push_back(e); };
        supervisor = DaemonSupervisor::make(configuration, std::move(c));
    }
    /// A test that ended early leaves no daemon behind: its exit would reach this supervisor after
    /// the test's queue is gone, in whichever test runs next in the process.
    ~Supervised() {
        // An exception that left the destructor would end the whole test process, so a stop that
        // fails is dropped here. The stop is not forced, which leaves an adopted daemon to the
        // supervisor that launched it.
        try {
            await(queue, supervisor->stop(false, "test end", std::nullopt));
        } catch (const std::exception&) {
        }
    }
    // Gives the last state the handler delivered and does not ask the supervisor. It moves on only
    // as the queue is pumped, which is why tests read it inside eventually. Before the first
    // report it counts as stopped.
    DaemonState state() const { return states.empty() ? DaemonState::stopped() : states.back(); }

    platform::MainQueue& queue;
    std::shared_ptr<SupervisorEventLog> log;
    std::vector<DaemonState> states;
    std::vector<DaemonExitRecord> exits;
    // Declared last, so this reference is dropped first, while the log and the vectors the
    // handlers write to are still there.
    std::shared_ptr<DaemonSupervisor> supervisor;
};

// Stays a macro because ASSERT_FALSE returns from the function it stands in; inside a helper it
// would end the helper and let the test run on. Without node the test fails, it is not skipped.
#define REQUIRE_NODE(home)                                                                                   \
    ASSERT_FALSE((home).node.empty()) << "node is needed for the stand-in daemon and was not found on PATH"

} // namespace

// Two supervisors share one home: owner launches the daemon as its child, and other meets it
// through the status probe alone. This shows that start returns true for a launch and false for an
// adoption, and that a daemon ended by a rival is restarted by its owner.
TEST(DaemonSupervisorIntegrationTest, LaunchesAdoptsAndRestartsTheStandInDaemon) {
    platform::MainQueue queue;
    DaemonHome home;
    REQUIRE_NODE(home);
    DaemonSupervisor::Configuration fast;
    fast.restartDelay = std::chrono::milliseconds(200);
    Supervised owner(queue, home, fast);
    EXPECT_TRUE(await(queue, owner.supervisor->start(home.spec(), 0)));
    ASSERT_TRUE(eventually(queue, [&] { return owner.state().is(DaemonState::Kind::running); }))
        << owner.state();
    const std::int32_t pid = owner.state().value;
    EXPECT_TRUE(home.stateFileNames(pid));
    EXPECT_FALSE(home.journal().empty());
    // The default of false makes an entry without the member fail as well, so the first request
    // must have been recorded as authorized.
    EXPECT_EQ(home.journal().front().value("authorized", false), true);

    // A second supervisor finds the same daemon serving and adopts it; without force it leaves it be.
    Supervised other(queue, home);
    EXPECT_FALSE(await(queue, other.supervisor->start(home.spec(), 0)));
    EXPECT_EQ(other.state(), DaemonState::external(pid));
    await(queue, other.supervisor->stop(false, "user stop", std::nullopt));
    EXPECT_EQ(other.state(), DaemonState::external(pid));
    EXPECT_TRUE(zentrova::testing::processAlive(pid));

    // Forced, it stops the daemon through its control server; the owner sees the exit and restarts it.
    await(queue, other.supervisor->stop(true, "restart", std::nullopt));
    EXPECT_EQ(other.state(), DaemonState::stopped());
    EXPECT_TRUE(journalHas(home.journal(), "/stop"));
    ASSERT_TRUE(eventually(queue, [&] { return !owner.exits.empty(); }));
    // Code 0 comes from the orderly stop through the control server. The owner did not ask for
    // that exit, so it restarts the daemon all the same.
    EXPECT_EQ(owner.exits[0].code, 0);
    // The pid must differ too, or a running state left over from the first daemon would satisfy
    // the wait.
    ASSERT_TRUE(eventually(queue, [&] {
        return owner.state().is(DaemonState::Kind::running) && owner.state().value != pid;
    })) << owner.state();

    const std::int32_t second = owner.state().value;
    await(queue, owner.supervisor->stop(false, "app quit", std::nullopt));
    EXPECT_EQ(owner.state(), DaemonState::stopped());
    // The files are checked after the process has gone, since a daemon that is still shutting down
    // may not have removed its state and lock yet.
    EXPECT_TRUE(eventually(queue, [&] { return !zentrova::testing::processAlive(second); }));
    EXPECT_FALSE(std::filesystem::exists(home.dir / "daemon.state.json"));
    EXPECT_FALSE(std::filesystem::exists(home.dir / "daemon.state.json.lock"));
}

TEST(DaemonSupervisorIntegrationTest,
     TheStandInGivesAPairedComputerAMachineIdOnceAndKeepsTheRestOfTheSettings) {
    ASSERT_FALSE(zentrova::testing::StandInDaemon::node().empty())
        << "node is needed for the stand-in daemon";
    struct Case {
        std::string name;
        bool paired;
        std::optional<std::string> settings;
        /// Whether the daemon gives the computer a new machine id; otherwise the file stays as it was.
        bool given;
    };
    const std::vector<Case> cases{
        {"paired, settings without an id", true, R"({"serverUrl":"https://relay.test","theirs":[1]})", true},
        {"paired, no settings yet", true, std::nullopt, true},
        {"paired, an empty id", true, R"({"machineId":"","serverUrl":"https://relay.test"})", true},
        {"paired, an id already", true, R"({"machineId":"m-int","serverUrl":"https://relay.test"})", false},
        {"paired, damaged settings", true, "{broken", false},
        {"paired, settings that are no object", true, "[]", false},
        {"not paired", false, R"({"serverUrl":"https://relay.test"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        if (c.paired)
            home.write("access.key", R"({"token":"t","secret":"c2VjcmV0"})");
        if (c.settings)
            home.write("settings.json", *c.settings);
        const auto settingsFile = home / "settings.json";
        std::string id;
        for (int start = 0; start < 2; ++start) {
            zentrova::testing::StandInDaemon::Options o;
            o.home = home.path();
            zentrova::testing::StandInDaemon daemon(o);
            // Waiting for the state file lets the daemon get through its start before it is
            // stopped. The settings are read after the stop, when the daemon no longer writes to
            // them.
            ASSERT_TRUE(daemon.stateNamesDaemon());
            daemon.stop();
            if (!c.given) {
                // Compares the raw text and not parsed JSON, because rewriting "{broken" or "[]"
                // in any form would destroy what the user had.
                EXPECT_EQ(zentrova::testing::fileText(settingsFile), c.settings.value_or(""));
                continue;
            }
            const auto written = readJson(settingsFile);
            ASSERT_TRUE(written && written->is_object()) << zentrova::testing::fileText(settingsFile);
            const std::string now = written->value("machineId", "");
            EXPECT_FALSE(now.empty());
            // The second start keeps the id the first one gave.
            if (start == 1) {
                EXPECT_EQ(now, id);
            }
            id = now;
            // Only the first row has the extra member. Its server URL and its array [1] must come
            // through the rewrite that adds the id.
            if (c.settings && c.settings->find("theirs") != std::string::npos) {
                EXPECT_EQ(written->value("serverUrl", ""), "https://relay.test");
                EXPECT_EQ((*written)["theirs"], platform::Json::array({1}));
            }
            // The mask drops special bits such as setuid and leaves the ordinary ones, which must
            // be 0600: read and write for the owner, nothing for others.
            EXPECT_EQ(std::filesystem::status(settingsFile).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
    }
}

// The first half crashes at every launch. With a maximum of 3, failures 1 and 2 lead to restarts
// and failure 3 ends in failed, which makes three exits in all. The second half crashes once and
// recovers.
TEST(DaemonSupervisorIntegrationTest, CrashingDaemonIsRestartedUntilTheSupervisorGivesUp) {
    platform::MainQueue queue;
    DaemonHome home;
    REQUIRE_NODE(home);
    DaemonSupervisor::Configuration fast;
    fast.restartDelay = std::chrono::milliseconds(100);
    fast.maximumConsecutiveFailures = 3;
    Supervised s(queue, home, fast);
    EXPECT_TRUE(await(queue, s.supervisor->start(home.spec("exit=3"), 0)));
    ASSERT_TRUE(eventually(queue, [&] { return s.state().is(DaemonState::Kind::failed); })) << s.state();
    ASSERT_EQ(s.exits.size(), 3u);
    for (const auto& exit : s.exits)
        EXPECT_EQ(exit.code, 3);
    ASSERT_TRUE(s.exits.back().lastLine.has_value());
    EXPECT_NE(s.exits.back().lastLine->find("fatal: stand-in crash"), std::string::npos);
    EXPECT_EQ(s.state().message, DaemonExitReason::describe(3, s.exits.back().lastLine, std::nullopt));
    EXPECT_TRUE(testsupport::contains(testsupport::logMessages(s.log->url()),
                                      "RESTART: process exited (code 3), failure #2"));

    // A daemon that crashes once and then comes up is running again, its failures forgotten.
    DaemonHome second;
    // A new home keeps the lock, log and other files of the crashing runs out of this part. The
    // scenario exits on one launch, so the second launch comes up and exactly one exit is
    // recorded.
    Supervised r(queue, second, fast);
    EXPECT_TRUE(await(queue, r.supervisor->start(second.spec("exit=3,exit-launches=1"), 0)));
    ASSERT_TRUE(eventually(queue, [&] { return r.state().is(DaemonState::Kind::running); })) << r.state();
    EXPECT_EQ(r.exits.size(), 1u);
    EXPECT_EQ(await(queue, r.supervisor->diagnostics()).failureCount, 0);
    await(queue, r.supervisor->stop(false, "app quit", std::nullopt));
}

TEST(DaemonSupervisorIntegrationTest, LockConflictsAreExplainedAndRecoveredOnceTheHolderIsGone) {
    platform::MainQueue queue;
    DaemonHome home;
    REQUIRE_NODE(home);
    auto lock = home.dir / "daemon.state.json.lock";
    auto nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };

    // A lock whose pid now belongs to another program is removed before the first launch.
    platform::SystemChildProcess other;
    other.start({"/bin/sleep", {"30"}, {}, std::nullopt, true});
    // Taken directly after the start, so it fits the start time the system reports for this
    // process. The second part puts it in the lock to make the holder look genuine.
    const auto otherStarted = nowMs();
    // The pid is alive, but the recorded start lies 3'600'000 ms, one hour, before the process
    // began. A start time that does not fit means the pid has been reused and the lock is stale.
    std::ofstream(lock) << "{\"pid\":" << other.pid() << ",\"procStart\":" << nowMs() - 3'600'000 << "}";
    DaemonSupervisor::Configuration fast;
    fast.restartDelay = std::chrono::milliseconds(100);
    fast.maximumConsecutiveFailures = 3;
    Supervised s(queue, home, fast);
    EXPECT_TRUE(await(queue, s.supervisor->start(home.spec(), 0)));
    ASSERT_TRUE(eventually(queue, [&] { return s.state().is(DaemonState::Kind::running); })) << s.state();
    EXPECT_TRUE(s.exits.empty());
    EXPECT_TRUE(testsupport::contains(testsupport::logMessages(s.log->url()),
                                      "LOCK: removeLock(why: \"进程号 " + std::to_string(other.pid()) +
                                          " 已被其他程序占用\")"));
    EXPECT_TRUE(other.isRunning());
    await(queue, s.supervisor->stop(false, "app quit", std::nullopt));
    // The test writes its own lock next. If the old daemon were still shutting down, it could
    // remove that new file and the conflict would not happen.
    ASSERT_TRUE(eventually(queue, [&] { return !std::filesystem::exists(lock); }));

    // A holder that looks like a daemon still starting is left alone: every launch exits 75 naming it,
    // until the supervisor gives up with the holder's sentence.
    // Its start time is the holder's own, however long the first part took.
    std::ofstream(lock) << "{\"pid\":" << other.pid() << ",\"procStart\":" << otherStarted
                        << ",\"startedAt\":" << nowMs() << ",\"version\":\"1.2.6\"}";
    // A second supervisor starts with no failures counted, so its three exits are all due to the
    // lock. Each launch finds the holder alive with a fitting start time and a recent startedAt.
    Supervised blocked(queue, home, fast);
    EXPECT_TRUE(await(queue, blocked.supervisor->start(home.spec(), 0)));
    ASSERT_TRUE(eventually(queue, [&] { return blocked.state().is(DaemonState::Kind::failed); }))
        << blocked.state();
    ASSERT_EQ(blocked.exits.size(), 3u);
    const DaemonLockFile::HeldMarker holder{other.pid(), "1.2.6", "running"};
    EXPECT_EQ(blocked.exits.back().code, 75);
    EXPECT_EQ(blocked.exits.back().lockHolder, holder);
    EXPECT_EQ(blocked.state().message, DaemonExitReason::lockHolderSentence(holder));

    // Once the holder is gone, the next start recovers the lock and the daemon comes up.
    other.kill();
    // The lock file still names this pid, so the process must really have ended before the start
    // that is meant to find it dead. That start also shows that failed is no final state.
    ASSERT_TRUE(eventually(queue, [&] { return !other.isRunning(); }));
    EXPECT_TRUE(await(queue, blocked.supervisor->start(home.spec(), 0)));
    ASSERT_TRUE(eventually(queue, [&] { return blocked.state().is(DaemonState::Kind::running); }))
        << blocked.state();
    EXPECT_EQ(await(queue, blocked.supervisor->diagnostics()).failureCount, 0);
    await(queue, blocked.supervisor->stop(false, "app quit", std::nullopt));
}

TEST(DaemonStatusProbeIntegrationTest, StopsOnlyADaemonThatConfirmsItself) {
    platform::MainQueue queue;
    DaemonHome home;
    REQUIRE_NODE(home);
    auto probe = home.probe();

    // A control server that refuses the token: nothing is signalled, nothing removed.
    auto refusing = home.launch("unauthorized");
    ASSERT_TRUE(home.stateFileNames(refusing->pid()));
    await(queue, probe->terminateLocalDaemon());
    EXPECT_TRUE(refusing->isRunning());
    EXPECT_TRUE(home.stateFileNames(refusing->pid()));
    EXPECT_EQ(await(queue, probe->probe()),
              DaemonProbeResult::unauthorized("control secret not accepted (HTTP 401)"));
    refusing->terminate();
    ASSERT_TRUE(eventually(queue, [&] { return !refusing->isRunning(); }));

    // A control server that never answers: not signalled, and its state file stays.
    auto silent = home.launch("silent");
    ASSERT_TRUE(home.stateFileNames(silent->pid()));
    // The bound proves that a control server which accepts but does not answer cannot hold the
    // stop up for long; the request has to time out within 4 s.
    auto started = std::chrono::steady_clock::now();
    await(queue, probe->terminateLocalDaemon());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    EXPECT_TRUE(silent->isRunning());
    EXPECT_TRUE(home.stateFileNames(silent->pid()));
    auto result = await(queue, probe->probe());
    EXPECT_EQ(result, DaemonProbeResult::unreachable("status request failed: -1001"));
    silent->terminate();
    ASSERT_TRUE(eventually(queue, [&] { return !silent->isRunning(); }));

    // A daemon that confirms itself is told to stop and its state file goes with it.
    auto plain = home.launch("");
    ASSERT_TRUE(home.stateFileNames(plain->pid()));
    auto status = await(queue, probe->status());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->pid, plain->pid());
    EXPECT_EQ(status->machineId, "m-int");
    await(queue, probe->terminateLocalDaemon());
    EXPECT_TRUE(eventually(queue, [&] { return !plain->isRunning(); }));
    // Exit code 0, together with the recorded /stop request, shows that the daemon ended by itself
    // on request and not by a signal.
    EXPECT_EQ(plain->exitCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(home.dir / "daemon.state.json"));
    EXPECT_TRUE(journalHas(home.journal(), "/stop"));
}

// Calls recoverLockHolder directly and covers a dead holder, a foreign one, and a daemon of the
// right kind both young and old. The returned action tells the decision, the file and process
// checks tell that it was carried out.
TEST(DaemonStatusProbeIntegrationTest, RecoversLocksAgainstTheRealProcessList) {
    platform::MainQueue queue;
    DaemonHome home;
    REQUIRE_NODE(home);
    auto probe = home.probe();
    auto lock = home.dir / "daemon.state.json.lock";

    platform::SystemChildProcess finished;
    finished.start({"/bin/true", {}, {}, std::nullopt, true});
    // The process must be gone before its pid goes into the lock, so that the process list no
    // longer shows it.
    ASSERT_TRUE(eventually(queue, [&] { return !finished.isRunning(); }));
    // A lock may hold a bare number instead of JSON. There is no start time to compare then, so
    // the holder is judged by whether the pid exists and which program it belongs to.
    std::ofstream(lock) << finished.pid();
    EXPECT_EQ(await(queue, probe->recoverLockHolder(std::nullopt)),
              DaemonLockAction::removeLock("进程 " + std::to_string(finished.pid()) + " 已不存在"));
    EXPECT_FALSE(std::filesystem::exists(lock));

    platform::SystemChildProcess foreign;
    foreign.start({"/bin/sleep", {"30"}, {}, std::nullopt, true});
    std::ofstream(lock) << foreign.pid() << "\n";
    EXPECT_EQ(await(queue, probe->recoverLockHolder(std::nullopt)),
              DaemonLockAction::removeLock("进程号 " + std::to_string(foreign.pid()) + " 属于其他程序"));
    EXPECT_FALSE(std::filesystem::exists(lock));
    EXPECT_TRUE(foreign.isRunning());
    foreign.kill();

    // The stand-in's own lock: young and not answering it is left alone; old, it is stopped.
    auto silent = home.launch("silent");
    ASSERT_TRUE(home.stateFileNames(silent->pid()));
    // The daemon's own lock serves as the template. Its pid and procStart stay genuine, so the age
    // in startedAt is the one thing that differs between the two calls below.
    auto written = readJson(lock);
    ASSERT_TRUE(written && written->contains("procStart"));
    auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    auto rewrite = [&](std::int64_t startedAgoMs) {
        platform::Json content = *written;
        content["startedAt"] = nowMs - startedAgoMs;
        std::ofstream(lock) << content.dump();
    };
    // At 30 s of age the silent daemon counts as still starting and is left; at 120 s the same
    // silence gets it stopped. The limit lies somewhere between the two.
    rewrite(30'000);
    EXPECT_EQ(await(queue, probe->recoverLockHolder(std::nullopt)),
              DaemonLockAction::leave(silent->pid(), "starting"));
    EXPECT_TRUE(silent->isRunning());
    rewrite(120'000);
    EXPECT_EQ(await(queue, probe->recoverLockHolder(std::nullopt)),
              DaemonLockAction::stopHolder(silent->pid()));
    EXPECT_TRUE(eventually(queue, [&] { return !silent->isRunning(); }));
    EXPECT_FALSE(std::filesystem::exists(lock));
}

namespace {

// Notes the tokens in the order they were revoked and succeeds at once, so the retry in the
// teardown finds an account service that accepts the token.
class RecordingAccountAPI final : public zentrova::testing::UnscriptedAccountAPI {
public:
    std::vector<std::string> revoked;
    Async<void> logout(std::string token) override {
        revoked.push_back(token);
        co_return;
    }
};

} // namespace

// Runs a whole sign-out against a live daemon: the local part, then the daemon stop, two timed
// steps and the token retry. The start uses generation 1 and the stop is fenced at 2, so the last
// start, again with 1, counts as older than the sign-out.
TEST(SignOutTeardownIntegrationTest, AllFourStepsFinishWithinTheirDeadlines) {
    platform::MainQueue queue;
    DaemonHome home;
    REQUIRE_NODE(home);
    Supervised s(queue, home);
    EXPECT_TRUE(await(queue, s.supervisor->start(home.spec(), 1)));
    ASSERT_TRUE(eventually(queue, [&] { return s.state().is(DaemonState::Kind::running); })) << s.state();
    const std::int32_t pid = s.state().value;

    PendingRevokeStore revokes(home.dir / "pending-revoke.json");
    revokes.add("old-token");
    RecordingAccountAPI account;
    std::atomic<int> retracted{0}, purged{0};
    bool localPart = false;
    auto teardown = SignOutTeardown::make({.mainQueue = &queue,
                                           .sleeper = &platform::SystemSleeper::shared(),
                                           .clock = &platform::SystemClock::shared(),
                                           .workers = platform::Runtime::pool()});
    // Captured by value in the daemon step, so the step itself keeps the supervisor alive while
    // its stop is suspended.
    auto supervisor = s.supervisor;
    std::vector<SignOutTeardown::Step> steps{
        {"daemon", 10s, false,
         [supervisor]() -> Async<void> { co_await supervisor->stop(true, "unbind", 2); }},
        {"usage", 4s, true,
         [&]() -> Async<void> {
             co_await platform::SystemSleeper::shared().sleep(50ms);
             ++retracted;
         }},
        {"mirror", 4s, true,
         [&]() -> Async<void> {
             co_await platform::SystemSleeper::shared().sleep(80ms);
             ++purged;
         }},
        {"revoke", 4s, true, [&]() -> Async<void> { co_await revokes.retry(account); }},
    };
    std::optional<std::vector<SignOutTeardown::Outcome>> outcomes;
    auto started = std::chrono::steady_clock::now();
    teardown->run([&] { localPart = true; }, steps, [&](const auto& o) { outcomes = o; });
    // Checked before the queue is pumped again, so the local part must have run inside run()
    // itself and not wait for the slower steps.
    EXPECT_TRUE(localPart);
    ASSERT_TRUE(eventually(queue, [&] { return outcomes.has_value() && teardown->pending() == 0; }));
    // The daemon step may take 10 s by its own deadline. Less than 4 s in total shows that the
    // stop was prompt and did not just stay within its limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    ASSERT_EQ(outcomes->size(), 4u);
    for (const auto& outcome : *outcomes)
        EXPECT_FALSE(outcome.timedOut) << outcome.name;
    EXPECT_EQ(s.state(), DaemonState::stopped());
    EXPECT_FALSE(zentrova::testing::processAlive(pid));
    EXPECT_EQ(retracted, 1);
    EXPECT_EQ(purged, 1);
    EXPECT_EQ(account.revoked, (std::vector<std::string>{"old-token"}));
    // The one token has been revoked, so the store has nothing left to retry and its file must be
    // gone.
    EXPECT_FALSE(std::filesystem::exists(revokes.fileURL()));
    // A start requested before this sign-out is refused from now on.
    EXPECT_FALSE(await(queue, s.supervisor->start(home.spec(), 1)));
}

TEST(DaemonSupervisorIntegrationTest, StopWhileStatusRequestsHangEndsPromptly) {
    platform::MainQueue queue;
    DaemonHome home;
    REQUIRE_NODE(home);
    Supervised s(queue, home);
    EXPECT_TRUE(await(queue, s.supervisor->start(home.spec("silent"), 0)));
    // Let readiness requests run into the silent control server.
    ASSERT_TRUE(eventually(queue, [&] { return home.journal().size() >= 2; }));
    // The requests have reached the daemon but got no answer, so the launch is still not ready
    // when the stop comes.
    EXPECT_EQ(s.state(), DaemonState::starting());
    auto started = std::chrono::steady_clock::now();
    await(queue, s.supervisor->stop(false, "user stop", std::nullopt));
    // The stop must not sit out the hanging status requests one after another; it has to end the
    // start in progress and the child within 3 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(s.state(), DaemonState::stopped());
}
