/*
 * Exercises the daemon status probe with a scripted control server, invented processes and a clock
 * that moves only when told. A test writes daemon.state.json into the temporary folder of a
 * ProbeWorld, marks pids as live, sets the transport's answer and runs one probe coroutine in
 * virtual time. It then checks the result together with the traces left behind: requests sent,
 * pids killed or looked up, and files kept or removed. Terminating a daemon and lock recovery are
 * covered the same way, so no real process is signalled.
 */
#include "app/Daemon/DaemonStatusProbe.hpp"

#include "app/tests/DaemonTestSupport.hpp"

#include <gtest/gtest.h>

#include <ctime>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using platform::Async;
using zentrova::testing::TempDir;
using ClockWallTime = platform::Clock::WallTime;

namespace {

// The pid 999 matches none of the expected results, so a probe that took the pid from the reply
// instead of the state file would fail.
const std::string statusBody =
    R"({"machineId":"m-1","cliVersion":"1.2.7","serverUrl":"https://relay.test","connected":true,"pid":999})";

// The hooks keep this, and the probe's options keep pointers to the clock and sleeper, so a world
// has to stay where it was built and must not be copied.
class ProbeWorld {
public:
    ProbeWorld()
        : probe(dir.path(), transport, options()) {}

    DaemonStatusProbe::Options options() {
        DaemonStatusProbe::Options o;
        // A process is alive until it is killed or its exit time is reached. The lookup in exitAt
        // runs only for pids in alive, and live() sets both together.
        o.processIsAlive = [this](std::int32_t pid) {
            return alive.count(pid) > 0 && clock.now() < exitAt[pid];
        };
        // Removing the pid makes later liveness checks see the process as gone, as they would
        // after a real kill.
        o.processTerminator = [this](std::int32_t pid) -> Async<void> {
            killed.push_back(pid);
            alive.erase(pid);
            co_return;
        };
        // Gives the same information for whichever pid is asked, so tests check infoAsked to see
        // that it was the right one.
        o.processInfo = [this](std::int32_t pid) {
            infoAsked.push_back(pid);
            return info;
        };
        o.clock = &clock;
        o.sleeper = &sleeper;
        return o;
    }
    // The exit time counts from the current virtual time. The default of 1000 hours outlasts the
    // waits in these tests, and a short value lets the process leave without being killed.
    void live(std::int32_t pid, std::chrono::milliseconds exitsAfter = std::chrono::hours(1000)) {
        alive.insert(pid);
        exitAt[pid] = clock.now() + exitsAfter;
    }
    // Writes under the name that the probe looks for in its folder. Calling it again replaces the
    // content.
    std::filesystem::path state(const std::string& content) {
        return dir.write("daemon.state.json", content);
    }
    std::filesystem::path stateFile() const { return dir / "daemon.state.json"; }
    template <typename T>
    T run(Async<T> operation) {
        // Waits inside the probe run against the manual sleeper, so a grace period costs no real
        // time.
        return awaitInVirtualTime<T>(queue, sleeper, std::move(operation), std::chrono::milliseconds(10));
    }
    // For a coroutine without a result this plain overload is preferred to the template.
    void run(Async<void> operation) {
        awaitInVirtualTime(queue, sleeper, std::move(operation), std::chrono::milliseconds(10));
    }

    // Declaration order matters here: probe comes last because its constructor uses the folder,
    // transport, clock and sleeper, and being last it is also destroyed first.
    TempDir dir;
    platform::MainQueue queue;
    platform::ManualClock clock;
    platform::ManualSleeper sleeper{clock};
    FakeTransport transport;
    std::optional<DaemonLockFile::ProcessInfo> info;
    std::vector<std::int32_t> infoAsked;
    std::set<std::int32_t> alive;
    std::map<std::int32_t, ClockWallTime> exitAt;
    std::vector<std::int32_t> killed;
    DaemonStatusProbe probe;
};

// Repeats the fields of statusBody but takes the pid separately, since the pid has to come from
// the state file.
DaemonConnectionStatus expectedStatus(std::optional<std::int32_t> pid) {
    return DaemonConnectionStatus{"m-1", "1.2.7", "https://relay.test", true, pid};
}

// Builds the expected value for start times written without a zone, which are read as local time.
// tm counts years from 1900 and months from 0, and tm_isdst of -1 lets mktime work out daylight
// saving time for that date.
ClockWallTime localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

} // namespace

// Keeps apart no daemon, a dead one, one that refuses the secret and one whose data cannot be
// understood. Each case gets its own world, and the reason texts are compared in full.
TEST(DaemonStatusProbeTest, FullProbeTellsTheOutcomesApart) {
    using Respond = std::function<DaemonControlReply(const platform::HttpRequest&)>;
    auto answer = [](int status, std::string body) -> Respond {
        // Captures by copy because the returned function is called long after this one has ended.
        return [=](const platform::HttpRequest&) { return DaemonControlReply{status, body}; };
    };
    struct Case {
        const char* name;
        std::optional<std::string> state;
        Respond respond;
        DaemonProbeResult expected;
    };
    // Only pid 123 is live, so 124 means a dead process. A pid of 0 or none skips that test. In
    // the state file a pid of 2147483648 is merely dropped, whereas a reply with a pid past 32
    // bits is rejected whole. The text {"httpPort":0} is 14 bytes long. A time-out reports its
    // code -1001, and an exception that is not a URLError reports 0.
    const std::vector<Case> cases{
        {"no state file", std::nullopt, answer(200, statusBody),
         DaemonProbeResult::unreachable("daemon.state.json missing")},
        {"empty state file", std::string(""), answer(200, statusBody),
         DaemonProbeResult::unknown("daemon.state.json undecodable or empty (0 bytes)")},
        {"port 0", std::string(R"({"httpPort":0})"), answer(200, statusBody),
         DaemonProbeResult::unknown("daemon.state.json undecodable or empty (14 bytes)")},
        {"dead pid", std::string(R"({"httpPort":80,"pid":124})"), answer(200, statusBody),
         DaemonProbeResult::processDead()},
        {"state pid wins", std::string(R"({"httpPort":80,"pid":123})"), answer(200, statusBody),
         DaemonProbeResult::status(expectedStatus(123))},
        {"no pid: no liveness test", std::string(R"({"httpPort":80})"), answer(200, statusBody),
         DaemonProbeResult::status(expectedStatus(std::nullopt))},
        {"pid 0: no liveness test", std::string(R"({"httpPort":80,"pid":0})"), answer(200, statusBody),
         DaemonProbeResult::status(expectedStatus(0))},
        {"pid beyond 32 bits", std::string(R"({"httpPort":80,"pid":2147483648})"), answer(200, statusBody),
         DaemonProbeResult::status(expectedStatus(std::nullopt))},
        {"reply without connected", std::string(R"({"httpPort":80})"),
         answer(200, R"({"machineId":"m","cliVersion":"1","serverUrl":"s"})"),
         DaemonProbeResult::unknown("status reply undecodable")},
        {"reply pid too large", std::string(R"({"httpPort":80})"),
         answer(200,
                R"({"machineId":"m","cliVersion":"1","serverUrl":"s","connected":true,"pid":4294967296})"),
         DaemonProbeResult::unknown("status reply undecodable")},
        {"refused twice", std::string(R"({"httpPort":80})"), answer(401, ""),
         DaemonProbeResult::unauthorized("control secret not accepted (HTTP 401)")},
        {"server error", std::string(R"({"httpPort":80})"), answer(500, ""),
         DaemonProbeResult::unreachable("status HTTP error")},
        {"time-out", std::string(R"({"httpPort":80})"),
         [](const platform::HttpRequest&) -> DaemonControlReply {
             throw platform::URLError(platform::URLError::Code::timedOut);
         },
         DaemonProbeResult::unreachable("status request failed: -1001")},
        {"other failure", std::string(R"({"httpPort":80})"),
         [](const platform::HttpRequest&) -> DaemonControlReply { throw std::runtime_error("boom"); },
         DaemonProbeResult::unreachable("status request failed: 0")},
    };
    for (const auto& c : cases) {
        ProbeWorld w;
        w.live(123);
        if (c.state)
            w.state(*c.state);
        w.transport.respond = c.respond;
        EXPECT_EQ(w.run(w.probe.probe()), c.expected) << c.name;
        // Cases that fail on the state file or on a dead pid send no request, so there is no
        // time-out to look at.
        if (!w.transport.requests.empty()) {
            EXPECT_EQ(w.transport.requests[0].timeoutInterval, std::chrono::seconds(1)) << c.name;
        }
    }

    ProbeWorld retried;
    retried.state(R"({"httpPort":80})");
    // One refusal followed by a success is a normal status. Only the second 401 in a row turns
    // into unauthorized, as in "refused twice" above.
    int calls = 0;
    retried.transport.respond = [&](const platform::HttpRequest&) {
        return DaemonControlReply{++calls == 1 ? 401 : 200, statusBody};
    };
    EXPECT_EQ(retried.run(retried.probe.probe()), DaemonProbeResult::status(expectedStatus(std::nullopt)));

    ProbeWorld unreadable;
    // A directory with the name of the state file exists but cannot be read as a file, which must
    // not be taken for a missing one.
    std::filesystem::create_directory(unreadable.stateFile());
    auto result = unreadable.run(unreadable.probe.probe());
    EXPECT_EQ(result.kind, DaemonProbeResult::Kind::unknown);
    // Compares only the beginning, because the rest of the reason depends on the system's error
    // text.
    EXPECT_EQ(result.reason.rfind("daemon.state.json unreadable: ", 0), 0u) << result.reason;
}

TEST(DaemonStatusProbeTest, StatusIsNothingWheneverTheDaemonCannotAnswer) {
    ProbeWorld w;
    // No state file has been written yet, so there is no port to ask.
    EXPECT_EQ(w.run(w.probe.status()), std::nullopt);
    w.state(R"({"httpPort":80,"pid":77})");
    w.transport.respond = [](const platform::HttpRequest&) { return DaemonControlReply{200, statusBody}; };
    EXPECT_EQ(w.run(w.probe.status()), expectedStatus(77)); // no liveness test of its own
    w.transport.respond = [](const platform::HttpRequest&) -> DaemonControlReply {
        throw platform::URLError(platform::URLError::Code::cannotConnectToHost);
    };
    EXPECT_EQ(w.run(w.probe.status()), std::nullopt);
}

TEST(DaemonStatusProbeTest, ReadsTheSessionList) {
    ProbeWorld w;
    w.state(R"({"httpPort":80})");
    std::string body =
        R"({"children":[1,"a",null,{},{"peltoSessionId":" s1 ","claudeSessionId":" c1\n"},)"
        R"({"peltoSessionId":"","claudeSessionId":"   "},{"peltoSessionId":"s1","claudeSessionId":"c1"}],"x":2})";
    // Captures body by reference, so assigning a new text below changes what the next request
    // gets.
    w.transport.respond = [&](const platform::HttpRequest&) { return DaemonControlReply{200, body}; };
    // Counts the elements of the array whatever they are: 1, "a", null, {} and three sessions make
    // 7.
    EXPECT_EQ(w.run(w.probe.activeSessionCount()), 7);
    // Id readings need object children: a number among them fails the whole reading.
    EXPECT_TRUE(w.run(w.probe.activeSessionIds()).empty());
    body =
        R"({"children":[{},{"peltoSessionId":" s1 ","claudeSessionId":" c1\n"},)"
        R"({"peltoSessionId":"","claudeSessionId":"   "},{"peltoSessionId":"s1","claudeSessionId":"c1"}]})";
    // These ids stay untrimmed and in order, so " s1 " and "s1" are two entries. Empty and absent
    // ids are skipped.
    EXPECT_EQ(w.run(w.probe.activeSessionIds()), (std::vector<std::string>{" s1 ", "s1"}));
    // Here the ids are trimmed: " c1\n" and "c1" fall together in the set, and the blank one
    // disappears.
    EXPECT_EQ(w.run(w.probe.claudeSessionIds()), (std::set<std::string>{"c1"}));
    // An id of the wrong type empties the reading instead of throwing.
    body = R"({"children":[{"claudeSessionId":5}]})";
    EXPECT_TRUE(w.run(w.probe.claudeSessionIds()).empty());
    // A reply without "children" counts as zero sessions, not as a failure.
    body = R"({"sessions":[]})";
    EXPECT_EQ(w.run(w.probe.activeSessionCount()), 0);
    EXPECT_EQ(w.transport.requests.back().url.path, "/list");
}

TEST(DaemonStatusProbeTest, CredentialsCountAsNewerOnlyAfterAKnownStartTime) {
    ProbeWorld w;
    auto credentials = w.dir.write("access.key", "{}");
    // File times use their own clock. Converting to the system clock allows comparing them with a
    // start time and formatting them.
    auto modified = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(credentials));
    // Formats in UTC, as the trailing Z demands. Fractions of a second are lost, which does not
    // matter with start times a full hour away.
    auto iso = [](ClockWallTime t) {
        std::time_t s = std::chrono::system_clock::to_time_t(t);
        std::tm tm{};
        ::gmtime_r(&s, &tm);
        char buffer[40];
        std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
        return std::string(buffer);
    };
    struct Case {
        std::string state;
        bool newer;
    };
    const std::vector<Case> cases{
        {R"({"httpPort":80,"startTime":")" + iso(modified - std::chrono::hours(1)) + "\"}", true},
        {R"({"httpPort":80,"startTime":")" + iso(modified + std::chrono::hours(1)) + "\"}", false},
        // A start time that is missing or unreadable says nothing: no replacement of a healthy daemon.
        {R"({"httpPort":80})", false},
        {R"({"httpPort":80,"startTime":"sometime last week"})", false},
        {"garbage", false},
    };
    for (const auto& c : cases) {
        w.state(c.state);
        EXPECT_EQ(w.probe.credentialFileIsNewerThanDaemonStart(credentials), c.newer) << c.state;
    }
    w.state(cases[0].state);
    // This start time lies an hour before the existing file and gave true above, so false here
    // comes from the missing credential file alone.
    EXPECT_FALSE(w.probe.credentialFileIsNewerThanDaemonStart(w.dir / "missing.key"));
}

// Accepts the forms that differ by locale and runtime, and gives nullopt for text it cannot read
// instead of some default time.
TEST(DaemonStatusProbeTest, ParsesTheStartTimeFormsDaemonsWrite) {
    const auto evening = localTime(2026, 12, 8, 22, 34, 46);
    struct Case {
        std::optional<std::string> text;
        std::optional<ClockWallTime> expected;
    };
    // The separator before PM may be a plain, a narrow no-break or a no-break space. 12:00:00 AM
    // is midnight, and the year 26 means 2026. 21:34:46Z and 22:34:46+0100 are the same moment,
    // 1796765686 s, with the 250 ms kept. February 30 is refused and not carried over into March.
    const std::vector<Case> cases{
        {"12/8/2026, 10:34:46 PM", evening},
        {"12/8/2026, 10:34:46\u202FPM", evening},
        {"12/8/2026, 10:34:46\u00A0PM", evening},
        {"12/08/2026, 10:34:46 PM", evening},
        {"12/8/2026, 12:00:00 AM", localTime(2026, 12, 8, 0, 0, 0)},
        {"12/8/2026, 22:34:46", evening},
        {"12/08/2026, 22:34:46", evening},
        {"2026-12-08T21:34:46.250Z",
         ClockWallTime(std::chrono::seconds(1796765686)) + std::chrono::milliseconds(250)},
        {"2026-12-08T22:34:46.250+0100",
         ClockWallTime(std::chrono::seconds(1796765686)) + std::chrono::milliseconds(250)},
        {"12/8/26, 10:34:46 PM", evening},
        {"2/30/2026, 10:00:00 AM", std::nullopt},
        {"sometime last week", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DaemonStatusProbe::parseDaemonDate(c.text), c.expected) << c.text.value_or("<none>");
}

// The state file is the only way to reach the daemon, so it goes only when it is known to be
// useless. A signal needs a confirming status answer first.
TEST(DaemonStatusProbeTest, TerminateSignalsOnlyADaemonThatConfirmedItself) {
    using Respond = std::function<DaemonControlReply(const platform::HttpRequest&)>;
    auto answer = [](int status) -> Respond {
        return [=](const platform::HttpRequest&) { return DaemonControlReply{status, statusBody}; };
    };
    Respond silent = [](const platform::HttpRequest&) -> DaemonControlReply {
        throw platform::URLError(platform::URLError::Code::timedOut);
    };
    struct Case {
        const char* name;
        bool alive;
        Respond respond;
        bool stateKept;
        std::vector<std::string> paths;
    };
    // In all four cases nothing is killed, even where the process lives. The refused token shows
    // "/status" twice because a 401 is tried once more. A 404 comes from something that is not the
    // daemon, so the file naming it is dropped.
    const std::vector<Case> cases{
        {"dead process: stale file removed", false, answer(200), false, {}},
        {"refused token: nothing touched", true, answer(401), true, {"/status", "/status"}},
        // A live daemon that misses one answer keeps its state file, or it could never be reached again.
        {"no answer: nothing touched", true, silent, true, {"/status"}},
        {"foreign answer: stale file removed", true, answer(404), false, {"/status"}},
    };
    for (const auto& c : cases) {
        ProbeWorld w;
        if (c.alive)
            w.live(123);
        w.state(R"({"httpPort":80,"pid":123,"controlToken":"t"})");
        w.transport.respond = c.respond;
        w.run(w.probe.terminateLocalDaemon());
        EXPECT_EQ(std::filesystem::exists(w.stateFile()), c.stateKept) << c.name;
        EXPECT_EQ(w.transport.paths(), c.paths) << c.name;
        EXPECT_TRUE(w.killed.empty()) << c.name;
    }

    // Confirmed: "/stop", then the wait ends soon after the exit and the file naming it is removed.
    ProbeWorld w;
    // The process leaves by itself 300 ms after the start in virtual time, so no kill is needed.
    w.live(123, std::chrono::milliseconds(300));
    w.state(R"({"httpPort":80,"pid":123})");
    w.transport.respond = answer(200);
    auto started = w.clock.now();
    w.run(w.probe.terminateLocalDaemon());
    EXPECT_EQ(w.transport.paths(), (std::vector<std::string>{"/status", "/stop"}));
    // Index 1 is the "/stop" request, which gets 2 s, while the full probe allows 1 s for
    // "/status".
    EXPECT_EQ(w.transport.requests[1].timeoutInterval, std::chrono::seconds(2));
    // Allows 60 ms beyond the exit at 300 ms, so the wait has to check often instead of sleeping
    // through the grace period.
    EXPECT_LE(w.clock.now() - started, std::chrono::milliseconds(360));
    EXPECT_FALSE(std::filesystem::exists(w.stateFile()));
    EXPECT_TRUE(w.killed.empty());

    // One that outlives the grace period is killed.
    ProbeWorld stubborn;
    // With the default exit time the process ignores "/stop" for the whole grace period, which
    // leaves the kill as the only way out.
    stubborn.live(123);
    stubborn.state(R"({"httpPort":80,"pid":123})");
    stubborn.transport.respond = answer(200);
    stubborn.run(stubborn.probe.terminateLocalDaemon());
    EXPECT_EQ(stubborn.killed, (std::vector<std::int32_t>{123}));
    EXPECT_FALSE(std::filesystem::exists(stubborn.stateFile()));

    // A state file that names no process is left alone.
    ProbeWorld nobody;
    nobody.state(R"({"httpPort":80})");
    nobody.run(nobody.probe.terminateLocalDaemon());
    EXPECT_TRUE(nobody.transport.requests.empty());
    EXPECT_TRUE(std::filesystem::exists(nobody.stateFile()));
}

// Runs lock recovery through the probe with real files, so the decision and its effect on the lock
// file are checked together.
TEST(DaemonStatusProbeTest, LockRecoveryAsksTheProcessListAndTheControlServer) {
    ProbeWorld none;
    // Without a lock file there is nothing to recover, so neither the process list nor the control
    // server is asked.
    EXPECT_EQ(none.run(none.probe.recoverLockHolder(std::nullopt)), DaemonLockAction::nothing());
    EXPECT_TRUE(none.infoAsked.empty());
    EXPECT_TRUE(none.transport.requests.empty());

    ProbeWorld damaged;
    auto lock = damaged.dir.write("daemon.state.json.lock", "not a lock");
    // Compares the kind only. The check after it shows that the probe carries the removal out
    // itself and does not just report it.
    EXPECT_EQ(damaged.run(damaged.probe.recoverLockHolder(std::nullopt)).kind,
              DaemonLockAction::Kind::removeLock);
    EXPECT_FALSE(std::filesystem::exists(lock));

    // The holder started when the lock says and its control server answers (even with 401): leave it.
    ProbeWorld w;
    w.live(4242);
    auto start = localTime(2026, 12, 4, 9, 5, 7);
    auto startMs = std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count();
    lock = w.dir.write("daemon.state.json.lock",
                       "{\"pid\":4242,\"procStart\":" + std::to_string(startMs + 400) + "}");
    // The pid has to equal the one in the lock, or the control server would not be asked about
    // this holder.
    w.state(R"({"httpPort":80,"pid":4242})");
    w.info = DaemonLockFile::ProcessInfo{start, "node zentrova-daemon.mjs daemon start-sync"};
    w.transport.respond = [](const platform::HttpRequest&) { return DaemonControlReply{401, ""}; };
    // Any HTTP answer proves that the holder is running, so a 401 is enough here, although it
    // counts as unauthorized for the full probe.
    EXPECT_EQ(w.run(w.probe.recoverLockHolder(std::nullopt)), DaemonLockAction::leave(4242, "running"));
    EXPECT_TRUE(std::filesystem::exists(lock));
    EXPECT_EQ(w.infoAsked, (std::vector<std::int32_t>{4242}));
    // Lock recovery gives the control server 2 s to answer.
    EXPECT_EQ(w.transport.requests[0].timeoutInterval, std::chrono::seconds(2));

    // A process that cannot be read leaves the holder alone; a control server of another pid is not
    // asked.
    w.state(R"({"httpPort":80,"pid":5})");
    w.info.reset();
    // The transport keeps the requests of the first recovery, so the check compares with this
    // count and not with zero.
    std::size_t requestsBefore = w.transport.requests.size();
    EXPECT_EQ(w.run(w.probe.recoverLockHolder(std::nullopt)), DaemonLockAction::leave(4242, "unknown"));
    EXPECT_EQ(w.transport.requests.size(), requestsBefore);
}
