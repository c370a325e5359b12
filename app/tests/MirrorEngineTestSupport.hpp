/*
 * EngineHarness owns the fakes and make() wires them into a TerminalMirrorEngine, so a test sets
 * fields such as `confirmed`, `gate` or `presence` before calling it. Input comes from transcript
 * files with chosen modification times and from the registry's answers. run() and advance() then
 * alternate draining the queue with moving virtual time. Results are read from the relay, the
 * recording fakes, the callback lists and the state loaded from disk. The engine's callbacks point
 * back into the harness, which must stay in place and outlive it.
 */
#pragma once
// Stand-ins for the Claude Code engine's tests: the in-memory relay behind the mirror writer, a
// registry with set answers, recording push and presence, transcript trees in temporary homes and
// the engine on a queue the test pumps in virtual time.

#include "app/Mirror/Engines/TerminalMirrorEngine.hpp"
#include "app/Push/MirrorPushSending.hpp"
#include "app/Sessions/ClaudeSessionRegistryReading.hpp"
#include "app/Sessions/MirrorPresence.hpp"
#include "app/Sessions/MirrorState.hpp"
#include "app/Sessions/MirrorStateStore.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/Eventually.hpp"
#include "testing/InMemoryMirrorRelay.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/stat.h>

namespace zentrova::app::mirrortest {

using namespace std::chrono_literals;
using Time = std::chrono::system_clock::time_point;

/// The relay's mirror routes in memory (testing/InMemoryMirrorRelay).
using FakeMirrorAPI = testing::InMemoryMirrorRelay;

/// Runs `engine`'s loop with every create held in blocking work, which no cancellation interrupts, so
/// the loop's pass is still in flight when stop() cancels the loop. Checks that stop() returns only
/// once that pass has ended, and that nothing of the loop then waits on `sleeper` or holds the engine
/// (the caller holds no other reference).
template <class Engine>
void expectStopToWaitForTheLoop(platform::MainQueue& queue, std::shared_ptr<Engine> engine,
                                FakeMirrorAPI& relay, const platform::ManualSleeper& sleeper) {
    // Creates must be blocked before the loop starts, or its first pass could end before stop() is
    // called.
    relay.blockCreates();
    platform::runToCompletion(
        queue, [engine]() -> platform::Async<void> { co_await engine->start(std::chrono::seconds(0)); });
    ASSERT_TRUE(testing::eventually(queue, [&] { return relay.blockedCreates() == 1; }));
    bool stopped = false;
    // stop() runs as a task of its own because it cannot finish until the creates are released
    // further down, and the queue has to be pumped meanwhile.
    platform::Runtime::spawn(queue.executor(), [engine, &stopped]() -> platform::Async<void> {
        co_await engine->stop();
        stopped = true;
    });
    EXPECT_FALSE(queue.runUntil([&] { return stopped; }, 300ms)) << "stop() came back while the pass ran";
    relay.releaseCreates();
    ASSERT_TRUE(queue.runUntil([&] { return stopped; }, 10s));
    EXPECT_EQ(sleeper.sleeperCount(), 0u);
    const std::weak_ptr<Engine> weak = engine;
    // The parameter was the last reference this function held, so the weak pointer expires only if
    // the loop and the finished tasks have let go too. A caller using EngineHarness must move its
    // `engine` member in, since a copy left there would keep the engine alive.
    engine.reset();
    EXPECT_TRUE(weak.expired());
}

// Each answer is a copy taken under the lock, so a change to a field shows from the next call on.
// An empty collection and nullopt are different answers, and the defaults are empty collections.
class FakeRegistry final : public ClaudeSessionRegistryReading {
public:
    std::optional<std::set<std::string>> runningSessionIds() override {
        std::lock_guard lock(mutex);
        return running;
    }
    std::optional<std::map<std::string, ClaudeLiveStatus>> sessionStatuses() override {
        std::lock_guard lock(mutex);
        return statuses;
    }
    std::optional<std::vector<ClaudeRegistryEntry>> validatedEntries() override {
        std::lock_guard lock(mutex);
        return entries;
    }
    // A test that changes the answers while engine work may be running on another thread must hold
    // this.
    std::mutex mutex;
    std::optional<std::set<std::string>> running = std::set<std::string>{};
    std::optional<std::map<std::string, ClaudeLiveStatus>> statuses =
        std::map<std::string, ClaudeLiveStatus>{};
    std::optional<std::vector<ClaudeRegistryEntry>> entries = std::vector<ClaudeRegistryEntry>{};
};

class RecordingPush final : public MirrorPushSending {
public:
    // The event is stored when the coroutine body runs, and nothing is awaited while the lock is
    // held.
    platform::Async<void> send(MirrorPushEvent event) const override {
        std::lock_guard lock(mutex);
        events.push_back(event);
        co_return;
    }
    // Kinds in the order they were sent, with repeats kept, so a test can check for duplicate
    // pushes.
    std::vector<watch::PlainPushKind> kinds() const {
        std::lock_guard lock(mutex);
        std::vector<watch::PlainPushKind> out;
        for (const auto& e : events) {
            out.push_back(e.kind);
        }
        return out;
    }
    // send() is const, so both the lock and the list it fills have to be mutable.
    mutable std::mutex mutex;
    mutable std::vector<MirrorPushEvent> events;
};

/// Alive signals are counted; with `hang` set they never finish (a realtime link that is down).
class RecordingPresence final : public MirrorPresence {
public:
    explicit RecordingPresence(bool hang = false)
        : hang_(hang) {}
    platform::Async<void> alive(std::string sessionId) override {
        // Counted before the possible hang, so a signal that never finishes still shows in the
        // count.
        alives.fetch_add(1);
        (void)sessionId;
        if (hang_) {
            // This waits on the system sleeper, not the harness's virtual one, so advancing
            // virtual time does not wake it.
            co_await platform::SystemSleeper::shared().sleepUnlessCancelled(std::chrono::hours(1000));
        }
    }
    platform::Async<kit::RealtimeMetadataUpdate> updateMetadata(std::string, std::int64_t version,
                                                                std::string sealed) override {
        metadataWrites.fetch_add(1);
        // Every write is accepted with the next version, and the sealed text is handed back as
        // given, so version conflicts never arise here.
        co_return kit::RealtimeMetadataUpdate::success(version + 1, sealed);
    }
    std::atomic<int> alives{0};
    std::atomic<int> metadataWrites{0};

private:
    bool hang_;
};

/// JSON lines of a Claude Code transcript.
struct Lines {
    // The text is dumped as JSON, so quotes and line breaks in it are escaped and the result stays
    // one line. `uuid` and `extra` are inserted as they are, and a non-empty `extra` must end with
    // a comma, as in "a":1, because the message field follows it directly.
    static std::string user(const std::string& uuid, const std::string& text, const std::string& extra = "") {
        return R"({"type":"user","uuid":")" + uuid + R"(","cwd":"/work/proj","entrypoint":"cli",)" + extra +
               R"("message":{"role":"user","content":)" + platform::Json(text).dump() + "}}";
    }
    // `stop` becomes the stop_reason. It is inserted unescaped, while the text is dumped as JSON.
    static std::string assistant(const std::string& uuid, const std::string& text,
                                 const std::string& stop = "end_turn") {
        return R"({"type":"assistant","uuid":")" + uuid + R"(","message":{"model":"m","stop_reason":")" +
               stop + R"(","content":[{"type":"text","text":)" + platform::Json(text).dump() + "}]}}";
    }
    // Only the start of a Task call, without model or stop_reason. A later line that answers the
    // call has to name the same `toolId`.
    static std::string taskStart(const std::string& uuid, const std::string& toolId) {
        return R"({"type":"assistant","uuid":")" + uuid +
               R"(","message":{"content":[{"type":"tool_use","name":"Task","id":")" + toolId +
               R"(","input":{"description":"look around"}}]}})";
    }
};

/// A temporary home with Claude Code's projects folder and a state folder.
struct TranscriptTree {
    // Declared first because the two paths below are built from it, and members are initialised in
    // declaration order.
    testing::TempDir dir;
    std::filesystem::path projects = dir / "home/.claude/projects";
    std::filesystem::path state = dir / "state";

    // The default folder is the cwd of Lines::user, /work/proj, with its slashes turned into
    // dashes.
    std::filesystem::path file(const std::string& id, const std::string& folder = "-work-proj") const {
        return projects / folder / (id + ".jsonl");
    }
    // Replaces any earlier content of the file and creates the project folder if needed.
    std::filesystem::path write(const std::string& id, const std::vector<std::string>& lines, Time modified,
                                const std::string& folder = "-work-proj") const {
        const auto path = file(id, folder);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const auto& line : lines) {
            out << line << '\n';
        }
        // Closing flushes the buffered lines. If the time were set first, that late write would
        // move it to the present again.
        out.close();
        touch(path, modified);
        return path;
    }
    // Does not create the folder, so write() has to come first for the same folder.
    void append(const std::string& id, const std::vector<std::string>& lines, Time modified,
                const std::string& folder = "-work-proj") const {
        const auto path = file(id, folder);
        std::ofstream out(path, std::ios::binary | std::ios::app);
        for (const auto& line : lines) {
            out << line << '\n';
        }
        out.close();
        touch(path, modified);
    }
    static void touch(const std::filesystem::path& path, Time modified) {
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
        struct timespec times[2];
        // Splits the time into whole seconds and the rest: 1.5 s becomes tv_sec 1 and tv_nsec
        // 500000000. Access and modification time get the same value.
        times[0].tv_sec = time_t(ns / 1000000000);
        times[0].tv_nsec = long(ns % 1000000000);
        times[1] = times[0];
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
};

// A UUID-shaped id with n in hex at both ends: 26 gives 0000001a-0000-4000-8000-00000000001a. Its
// 36 characters and the terminator fit the buffer, and equal numbers give equal ids.
inline std::string sessionId(int n) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%08x-0000-4000-8000-%012x", n, n);
    return buffer;
}

/// The engine over a fake relay, on a queue the test drains, in virtual time that starts well after
/// the transcripts were created.
struct EngineHarness {
    EngineHarness() {
        context.serverURL = *platform::Url::parse("https://relay.test");
        context.token = "token";
        context.contentPublicKey = platform::Bytes(32, 7);
        context.machineId = "machine-1";
        context.machineKey = platform::Bytes(32, 9);
        settings.enabled = true;
    }

    // Builds an engine from the current fields and keeps a reference to it. A second call replaces
    // that reference but uses the same state folder and relay, so the new engine meets what the
    // earlier one left behind.
    std::shared_ptr<TerminalMirrorEngine> make() {
        TerminalMirrorEngine::Configuration c;
        c.scanner.projectsDirectory = tree.projects;
        c.registry = useRegistry ? registry : nullptr;
        // Settings and context are fetched through the harness on each call, so a test can change
        // them, or clear `hasContext`, after the engine exists. The pointers copied in this
        // method, such as registry and push, stay as they were when it ran.
        c.settings = [this] { return settings; };
        c.context = [this]() -> std::optional<UsageAccountContext> {
            if (!hasContext) {
                return std::nullopt;
            }
            return context;
        };
        std::shared_ptr<const kit::MirrorServerAPI> relay = api;
        // Decided once here, so changing `confirmed` later has no effect on this engine.
        if (confirmed) {
            relay = api->confirmed();
        }
        c.writerFactory = [relay](const UsageAccountContext& ctx, const platform::Bytes& seed) {
            return kit::MirrorSessionWriter(relay, ctx.contentPublicKey, seed);
        };
        c.presence = presence;
        c.push = push;
        c.stateDirectory = tree.state;
        c.hostName = "host";
        // The clock is a member of the harness, so the shared pointer gets a deleter that does
        // nothing. Deleting it through the pointer would free memory inside the harness.
        c.clock = std::shared_ptr<const platform::Clock>(&clock, [](const platform::Clock*) {});
        c.sleeper = testsupport::lentSleeper(sleeper);
        c.onStatus = [this](const TerminalMirrorStatus& s) { statuses.push_back(s); };
        c.onProblem = [this](const std::string& p) { problems.push_back(p); };
        c.keyLog = [this](const std::string& line) { keyLines.push_back(line); };
        // The pids asked for are ignored and the whole map is returned, so a test fills `parents`
        // with every link it needs.
        c.parentPids = [this](const std::set<std::int32_t>&) { return parents; };
        c.daemonListing = listing;
        c.daemonGate = gate;
        c.executor = queue.executor();
        engine = TerminalMirrorEngine::make(std::move(c));
        return engine;
    }

    // Runs an operation to its end on the test's queue and returns its result or rethrows its
    // exception. Virtual time moves by `step` whenever the queue is drained and the operation is
    // still waiting, so the clock may be later afterwards.
    template <typename T>
    T run(platform::Async<T> operation, std::chrono::milliseconds step = 100ms) {
        std::optional<T> result;
        std::exception_ptr error;
        bool done = false;
        auto holder = std::make_shared<platform::Async<T>>(std::move(operation));
        platform::Runtime::spawn(
            queue.executor(),
            [holder, &result]() -> platform::Async<void> { result.emplace(co_await std::move(*holder)); },
            [&](std::exception_ptr e) {
                error = e;
                done = true;
            });
        // The bound keeps a stuck operation from hanging the test: 2000 steps of 100 ms allow 200
        // s of virtual time. Draining comes first, so an operation that never sleeps finishes
        // without moving the clock.
        for (int i = 0; i < 2000 && !done; ++i) {
            queue.drain();
            if (!done) {
                sleeper.advance(step);
            }
        }
        // Work woken by the last advance gets its turn before the operation is judged unfinished.
        queue.drain();
        if (!done) {
            throw std::runtime_error("operation did not finish in virtual time");
        }
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*result);
    }
    void run(platform::Async<void> operation) {
        // std::optional<void> does not exist, so the void operation is wrapped in one that returns
        // a bool. It is passed as a parameter, not captured, so it lives in the coroutine's own
        // frame.
        auto wrapped = [](platform::Async<void> op) -> platform::Async<bool> {
            co_await std::move(op);
            co_return true;
        };
        run<bool>(wrapped(std::move(operation)));
    }
    // Needs make() first, as does fastTick().
    void tick() { run(engine->tick()); }
    void fastTick() { run(engine->fastTick()); }
    /// Lets virtual time pass in steps, draining the queue after each.
    void advance(std::chrono::milliseconds total, std::chrono::milliseconds step = 100ms) {
        // Lets tasks already queued reach their sleeps before time moves.
        queue.drain();
        // Only whole steps are taken, so 250 ms in steps of 100 ms passes 300 ms. Small steps let
        // a task that wakes and sleeps again do so several times within one call.
        for (std::chrono::milliseconds passed{0}; passed < total; passed += step) {
            sleeper.advance(step);
            clockOnly();
            queue.drain();
        }
    }
    void clockOnly() {}

    // Folder, account key and server URL are the ones make() gives the engine, so this opens the
    // engine's own state. After a change to `context` it looks with the new values.
    MirrorStateStore store() const {
        MirrorStateStore s;
        s.directory = tree.state;
        s.accountKey = context.contentPublicKey;
        s.serverURL = context.serverURL.string();
        return s;
    }
    // Loaded afresh on each call, so it shows what has been saved and not what the engine holds
    // only in memory.
    MirrorState state() const { return store().load(); }
    MirrorSessionState entry(const std::string& id) const {
        const auto s = state();
        const auto found = s.sessions.find(id);
        // An unknown id gives a default entry. To tell a missing session from a blank one, look in
        // state().sessions.
        return found == s.sessions.end() ? MirrorSessionState{} : found->second;
    }
    /// A time this long before the engine's now.
    Time ago(std::chrono::seconds by) const { return clock.now() - by; }

    TranscriptTree tree;
    platform::MainQueue queue;
    // Virtual time starts an hour after the real one, so freshly written files are old enough to place.
    platform::ManualClock clock{
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()) +
        std::chrono::hours(1)};
    // Built on the clock above, so it has to be declared after it.
    platform::ManualSleeper sleeper{clock};
    std::shared_ptr<FakeMirrorAPI> api = std::make_shared<FakeMirrorAPI>();
    /// The writer reads back what it writes, as against the real relay.
    bool confirmed = false;
    std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
    bool useRegistry = true;
    std::shared_ptr<RecordingPush> push = std::make_shared<RecordingPush>();
    std::shared_ptr<RecordingPresence> presence = std::make_shared<RecordingPresence>();
    std::shared_ptr<PeltoDaemonListing> listing;
    /// None by default: new sessions are admitted at once.
    std::optional<DaemonStateGate> gate;
    std::map<std::int32_t, std::int32_t> parents;
    UsageAccountContext context;
    bool hasContext = true;
    TerminalMirrorSettings settings;
    std::vector<TerminalMirrorStatus> statuses;
    std::vector<std::string> problems;
    std::vector<std::string> keyLines;
    // Declared last and so released first, while the queue, clock and sleeper it uses still exist.
    std::shared_ptr<TerminalMirrorEngine> engine;
};

} // namespace zentrova::app::mirrortest
