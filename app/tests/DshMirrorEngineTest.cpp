// The dsh mirror engine in virtual time: an in-memory relay behind the real writer, session files
// grown frame by frame in a temporary dsh home, a manual clock and sleeper. Covers the pass's limits
// and gates, the 404 reset, gone sessions, the hint backfill, ending and purging, and the sync's
// frame reading, ownership rules, first-sight gate and liveness.

#include "app/Mirror/Engines/DshMirrorEngine.hpp"

#include "app/tests/MirrorEngineTestSupport.hpp"
#include "app/tests/ZstdTestSupport.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/Eventually.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sys/time.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mirrortest::FakeMirrorAPI;
using mirrortest::RecordingPresence;
using mirrortest::RecordingPush;
using platform::Async;
using platform::Json;

// The same 32 bytes seed both `keys` and `context.masterSecret`, so the public key in the context
// belongs to the secret the engine is given.
const platform::Bytes dshSecret(32, 0x42);

// Writes `n` in zero-padded hex twice, so ids sort as strings in the order of their numbers, which
// the backfill test relies on. For example, 10 gives session-0000000a-0000-4000-8000-00000000000a.
// The result is 44 characters for a non-negative `n`, so it fits the buffer with its terminator.
std::string sessionId(int n) {
    char text[48];
    std::snprintf(text, sizeof text, "session-%08x-0000-4000-8000-%012x", n, n);
    return text;
}

// The first line of a session file. Fields in `extra` are merged last and replace a default of the
// same name; the ownership test adds its origin and parent fields this way. The line carries no
// `seq`, so events start at 1.
std::string header(const std::string& cwd, Json extra = Json::object()) {
    Json line{{"type", "session"}, {"id", "s"}, {"cwd", cwd}, {"version", 4}};
    line.update(extra);
    return platform::json::writeCompact(line);
}

// One prompt event. Its `seq` is what the tests pass to `MirrorSessionWriter::localId` to predict
// the id of the relayed message.
std::string dshUser(std::int64_t seq, const std::string& text) {
    return platform::json::writeCompact(Json{
        {"type", "user/message"},
        {"seq", seq},
        {"data",
         {{"source", {{"kind", "user"}}}, {"content", Json::array({{{"type", "text"}, {"text", text}}})}}}});
}

std::string dshAssistant(std::int64_t seq, const std::string& text) {
    return platform::json::writeCompact(
        Json{{"type", "assistant/message"},
             {"seq", seq},
             {"data", {{"message", {{"content", Json::array({{{"type", "text"}, {"text", text}}})}}}}}});
}

// Closes a turn. The event uses up a `seq` but becomes no relay message: after events 1 to 5 with
// the turn end last, the relay holds four messages while `nextLine` is 6.
std::string turnEnd(std::int64_t seq) {
    return platform::json::writeCompact(Json{
        {"type", "turn/end"}, {"seq", seq}, {"data", {{"turn", 1}, {"reason", {{"kind", "completed"}}}}}});
}

/// Random hex text: compresses to about half, so frames of a chosen stored size are easy to make.
std::string noise(std::size_t size, unsigned seed) {
    // The standard fixes this generator's sequence, so a given seed yields the same text on each
    // run and the stored frame sizes stay repeatable.
    std::mt19937 random(seed);
    static const char digits[] = "0123456789abcdef";
    std::string out(size, '0');
    for (auto& c : out)
        c = digits[random() % 16];
    return out;
}

// Holds the fakes and the engine built from them. A test writes session files or seeds saved
// state, calls `tick()` for one pass, then checks the fake relay, the status and the state on
// disk.
class DshMirrorEngineTest : public ::testing::Test {
protected:
    DshMirrorEngineTest() {
        context.serverURL = *platform::Url::parse("http://127.0.0.1:9");
        context.token = "tok";
        context.contentPublicKey = keys.contentPublicKey();
        context.masterSecret = dshSecret;
        context.machineId = "machine-1";
    }

    // Builds the engine on first use and keeps it. `presence`, `push`, the clock and the sleeper
    // are copied in at that moment, so a test that replaces one must do so before the first
    // `tick()` or `status()`. Resetting `engine_` makes the next call build a new engine over the
    // same state directory.
    std::shared_ptr<DshMirrorEngine> engine() {
        if (engine_)
            return engine_;
        DshMirrorEngine::Collaborators c;
        c.scanner = {home / "sessions"};
        // The settings, the dsh switch and the account are read through callbacks, so a test can
        // flip the fixture's fields between passes without a new engine.
        c.settings = [this] { return settings; };
        // Counts its reads, so a test can prove that a pass with mirroring disabled stops before
        // it asks for this switch.
        c.dshEnabled = [this] {
            ++switchReads;
            return dshOn;
        };
        c.context = [this]() -> std::optional<UsageAccountContext> {
            if (!bound)
                return std::nullopt;
            return context;
        };
        // Reads `relay` at each call rather than capturing the pointer, so a fake relay swapped in
        // later is the one that new writers use.
        c.writerFactory = [this](const UsageAccountContext& account, const platform::Bytes& seed) {
            return kit::MirrorSessionWriter(relay, account.contentPublicKey, seed);
        };
        c.presence = presence;
        c.push = push;
        c.limiter =
            std::make_shared<MirrorPushLimiter>(std::chrono::seconds(60), 6, std::chrono::seconds(300));
        // Has to be the directory that `store()` uses, or seeded state would not reach the engine
        // and its saves would not reach the assertions.
        c.stateDirectory = stateDir.path() / "dsh";
        c.hostName = "build-host";
        c.clock = clock;
        c.sleeper = sleeper;
        c.onStatus = [this](const TerminalMirrorStatus&) { ++statusCalls; };
        c.onProblem = [this](const std::string& text) { problems.push_back(text); };
        engine_ = DshMirrorEngine::make(std::move(c), queue.executor());
        return engine_;
    }

    // The session is known by the folder name, not by the `id` in the header: `header()` writes
    // "s" for every session, yet the state entries are keyed by the folder's id.
    fs::path fileOf(const std::string& id) const {
        return home.path() / "sessions" / "group" / id / "session.v4.jsonl.zstd";
    }
    /// Appends one frame holding `lines` and dates the file `age` before the clock's now.
    fs::path frame(const std::string& id, const std::vector<std::string>& lines,
                   std::chrono::seconds age = 5s, int level = 3) {
        // The file is opened for appending, so a second call for the same id adds another frame
        // behind the first, as a growing session does. A test that wants a fresh file must remove
        // the old one first.
        const auto file = fileOf(id);
        fs::create_directories(file.parent_path());
        std::string text;
        for (const auto& line : lines)
            text += line + "\n";
        const auto bytes = zstdtest::compress(zstdtest::bytesOf(text), {level, level == 19, true});
        std::ofstream(file, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Writing stamps the file with the real time, which has nothing to do with the manual
        // clock, so the age must be set after the write.
        touch(file, age);
        return file;
    }
    // Sets the modification time relative to the manual clock. The clock starts on a whole second
    // and the fixture does not advance it, so ages are exact and a limit such as 45 s against 46 s
    // can be tested without drift. To make a session older, tests move the file's date back.
    void touch(const fs::path& file, std::chrono::seconds age) {
        const auto since = (clock->now() - age).time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
        const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimes(file.c_str(), times), 0);
    }
    /// A session answered once, in one frame.
    fs::path answered(const std::string& id, const std::string& cwd = "/work/p",
                      std::chrono::seconds age = 5s) {
        return frame(id, {header(cwd), dshUser(1, "fix the build"), dshAssistant(2, "done")}, age);
    }

    template <class F>
    void run(F body) {
        // The coroutine holds its own reference to the engine, so the engine lives until the body
        // has finished even if `engine_` is reset meanwhile.
        auto e = engine();
        platform::runToCompletion(queue, [e, body]() -> Async<void> { co_await body(*e); });
    }
    void tick() {
        run([](DshMirrorEngine& e) { return e.tick(); });
    }
    TerminalMirrorStatus status() {
        auto e = engine();
        TerminalMirrorStatus s;
        platform::runToCompletion(queue, [e, &s]() -> Async<void> { s = co_await e->status(); });
        return s;
    }
    // Opens the store with the directory, account key and server address that the engine is given,
    // so both address the same saved state. Each call makes a new store, so assertions see what
    // was saved, not what the engine holds in memory.
    MirrorStateStore store() const {
        return {stateDir.path() / "dsh", context.contentPublicKey, context.serverURL.string()};
    }
    MirrorState state() const { return store().load(); }
    // Records a test failure when the id has no entry and returns an empty state, so the end
    // iterator is never dereferenced.
    MirrorSessionState entry(const std::string& id) const {
        const auto saved = state();
        const auto found = saved.sessions.find(id);
        EXPECT_NE(found, saved.sessions.end()) << id;
        return found == saved.sessions.end() ? MirrorSessionState{} : found->second;
    }

    platform::MainQueue queue;
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>(
        std::chrono::system_clock::time_point(std::chrono::seconds(1'750'000'000)));
    // Built from `*clock`, so the clock has to be declared above it.
    std::shared_ptr<platform::ManualSleeper> sleeper = std::make_shared<platform::ManualSleeper>(*clock);
    std::shared_ptr<FakeMirrorAPI> relay = std::make_shared<FakeMirrorAPI>();
    std::shared_ptr<RecordingPresence> presence = std::make_shared<RecordingPresence>();
    std::shared_ptr<RecordingPush> push = std::make_shared<RecordingPush>();
    kit::AccountKeys keys{dshSecret};
    UsageAccountContext context;
    bool bound = true;
    bool dshOn = true;
    int switchReads = 0;
    TerminalMirrorSettings settings{true, {}};
    testing::TempDir home{"dsh-home"};
    testing::TempDir stateDir{"dsh-state"};
    int statusCalls = 0;
    std::vector<std::string> problems;
    // Declared last so that the fixture's reference is dropped first: the engine's callbacks
    // capture `this` and use the members above.
    std::shared_ptr<DshMirrorEngine> engine_;
};

TEST_F(DshMirrorEngineTest, MirrorsASessionFrameByFrame) {
    const auto id = sessionId(1);
    const auto file = answered(id);
    tick();
    auto e = entry(id);
    ASSERT_TRUE(e.peltoSessionId.has_value());
    const std::string relayId = *e.peltoSessionId;
    EXPECT_EQ(e.path, "/work/p");
    // The offset counts compressed bytes in the file, not bytes of text.
    EXPECT_EQ(e.offset, fs::file_size(file));
    // One past the highest `seq` read, here 2 + 1.
    EXPECT_EQ(e.nextLine, 3);
    EXPECT_EQ(e.userMessages, 1); // read whole at first sight
    EXPECT_FALSE(e.ended);
    EXPECT_EQ(relay->localIds(relayId), (std::vector<std::string>{kit::MirrorSessionWriter::localId(id, 1),
                                                                  kit::MirrorSessionWriter::localId(id, 2)}));
    const auto s = status();
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.mirroredCount, 1);
    EXPECT_EQ(s.runningCount, 1);
    EXPECT_EQ(s.knownProjects, std::vector<std::string>{"/work/p"});

    // A complete frame and one still being written: only the complete one is read.
    const auto completeSize =
        fs::file_size(frame(id, {dshUser(3, "and the tests"), dshAssistant(4, "ok"), turnEnd(5)}, 1s));
    // Three bytes are held back below, so this frame has no end. Event 6 must stay unread: the
    // offset remains at `completeSize` and `nextLine` at 5 + 1.
    const auto partial = zstdtest::compress(zstdtest::bytesOf(dshAssistant(6, "half") + "\n"));
    std::ofstream(file, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(partial.data()), std::streamsize(partial.size() - 3));
    touch(file, 1s);
    tick();
    e = entry(id);
    EXPECT_EQ(e.offset, completeSize);
    EXPECT_EQ(e.nextLine, 6);
    EXPECT_EQ(e.userMessages, 2);
    // Two messages from each pass; the turn end adds none.
    EXPECT_EQ(relay->messageCount(relayId), 4u);
    // The finished turn is pushed (the session was live before it).
    ASSERT_TRUE(zentrova::testing::eventually([&] { return push->kinds().size() == 1; }));
}

// A managed session gets a state entry but no relay session. Each of the first four cases carries
// a single sign of foreign ownership, while the last shows that naming a tool in a prompt is not
// such a sign.
TEST_F(DshMirrorEngineTest, SessionsOwnedElsewhereAreManaged) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
        bool managed;
    } cases[] = {
        {"sub-agent origin",
         {header("/w", {{"origin", "subagent"}}), dshUser(1, "x"), dshAssistant(2, "y")},
         true},
        {"parent session",
         {header("/w", {{"parentSession", "session-p"}}), dshUser(1, "x"), dshAssistant(2, "y")},
         true},
        {"delegated", {header("/w", {{"delegationDepth", 1}}), dshUser(1, "x"), dshAssistant(2, "y")}, true},
        {"daemon's marker",
         {header("/w"), dshUser(1, "<zentrova-system> run it"), dshAssistant(2, "y")},
         true},
        {"mentions a phone tool",
         {header("/w"), dshUser(1, "use send_to_phone"), dshAssistant(2, "y")},
         false},
    };
    int n = 10;
    for (const auto& c : cases)
        frame(sessionId(n++), c.lines);
    tick();
    // Restarts the numbering so that each case is matched with the id it was written under.
    n = 10;
    for (const auto& c : cases) {
        const auto e = entry(sessionId(n++));
        EXPECT_EQ(e.managed, c.managed) << c.name;
        EXPECT_EQ(e.peltoSessionId.has_value(), !c.managed) << c.name;
    }
    // The phone tool case alone reaches the relay.
    EXPECT_EQ(relay->creates(), 1);
}

TEST_F(DshMirrorEngineTest, DaemonMarkerLaterDeletesTheRelayCopy) {
    const auto id = sessionId(20);
    answered(id);
    tick();
    // Copied before the next pass, because that pass clears the id from the entry.
    const auto relayId = *entry(id).peltoSessionId;
    // Ownership is judged on later frames too, not just at first sight: this prompt turns a
    // session already mirrored into a managed one, and its relay copy has to go.
    frame(id, {dshUser(3, "<zentrova-system> next")}, 1s);
    tick();
    const auto e = entry(id);
    EXPECT_TRUE(e.managed);
    EXPECT_FALSE(e.peltoSessionId.has_value());
    EXPECT_EQ(relay->deleted(), std::vector<std::string>{relayId});
}

TEST_F(DshMirrorEngineTest, FirstSightGate) {
    // Unanswered for 30 s: not yet; at 61 s it is mirrored.
    const auto waiting = sessionId(30);
    const auto file = frame(waiting, {header("/work/p"), dshUser(1, "hello?")}, 30s);
    // Nothing convertible: the offset is kept so the file is not read again until it grows.
    const auto empty = sessionId(31);
    // A header holds no event, so there is nothing to send. An entry with an offset but no relay
    // session is the expected result.
    const auto emptyFile = frame(empty, {header("/work/q")}, 5s);
    tick();
    // No entry is saved for a session still waiting, so the next pass judges it from the start
    // again.
    EXPECT_EQ(state().sessions.count(waiting), 0u);
    EXPECT_EQ(entry(empty).offset, fs::file_size(emptyFile));
    EXPECT_EQ(relay->creates(), 0);
    // The content is unchanged; age alone opens the gate.
    touch(file, 61s);
    tick();
    EXPECT_TRUE(entry(waiting).peltoSessionId.has_value());
}

// At 120 s the session is already over when first seen. Its two messages are still sent, and it is
// archived in the same pass instead of waiting for a second quiet one.
TEST_F(DshMirrorEngineTest, LongFinishedSessionIsCreatedAndArchivedInOneCall) {
    const auto id = sessionId(40);
    answered(id, "/work/p", 120s);
    tick();
    const auto e = entry(id);
    ASSERT_TRUE(e.peltoSessionId.has_value());
    EXPECT_TRUE(e.ended);
    // The file has a single prompt, which is what marks the session as a single run.
    EXPECT_EQ(e.background, "single-run");
    EXPECT_EQ(relay->archived(), std::vector<std::string>{*e.peltoSessionId});
    EXPECT_EQ(relay->messageCount(*e.peltoSessionId), 2u);
}

TEST_F(DshMirrorEngineTest, QuietSessionEndsOnTheSecondQuietCallAndReopensWhenTouched) {
    const auto id = sessionId(41);
    const auto file = answered(id);
    tick();
    // 50 s counts as quiet. The first quiet pass leaves the session open and the second ends it,
    // so one slow moment does not archive a session.
    touch(file, 50s);
    tick();
    EXPECT_FALSE(entry(id).ended);
    tick();
    EXPECT_TRUE(entry(id).ended);
    EXPECT_EQ(status().runningCount, 0);

    // Ended, nothing new, 46 s old: skipped; 45 s old: synced and reopened.
    const auto archived = relay->archived().size();
    touch(file, 46s);
    tick();
    EXPECT_TRUE(entry(id).ended);
    touch(file, 45s);
    tick();
    EXPECT_FALSE(entry(id).ended);
    EXPECT_EQ(status().runningCount, 1);
    // The count was taken after the session ended, so neither the skipped pass nor the reopening
    // may archive again.
    EXPECT_EQ(relay->archived().size(), archived);
}

// The first pass creates 12 of the 20 sessions and the second the remaining 8. Sessions over the
// limit are put off, not lost.
TEST_F(DshMirrorEngineTest, TwelveNewRelaySessionsPerPass) {
    for (int i = 0; i < 20; ++i)
        answered(sessionId(100 + i), "/work/p" + std::to_string(i));
    tick();
    EXPECT_EQ(relay->creates(), 12);
    tick();
    EXPECT_EQ(relay->creates(), 20);
    EXPECT_EQ(status().runningCount, 20);
}

// Tries both sides of the limit: with 399 tracked sessions the new one becomes the 400th and is
// created, with 400 it has to wait.
TEST_F(DshMirrorEngineTest, NeverMirroredSessionsWaitWhileFourHundredAreTracked) {
    for (const int trackedBefore : {399, 400}) {
        // Each round needs an empty relay, an engine that has not loaded the previous state, and
        // no leftover files. Otherwise the first round's new session would count in the second.
        relay = std::make_shared<FakeMirrorAPI>();
        engine_.reset();
        fs::remove_all(home.path() / "sessions");
        MirrorState old;
        for (int i = 0; i < trackedBefore; ++i) {
            const auto id = sessionId(1000 + i);
            // The file must exist, or the entry would be treated as a gone session.
            frame(id, {header("/work/t")}, 100s); // finished and idle: counted, not read
            auto& e = old.sessions[id];
            e.peltoSessionId = "relay-t" + std::to_string(i);
            e.ended = true;
            // Far beyond the small file's end, so the ended entry has nothing new to read.
            e.offset = 1'000'000;
            // A known prompt count keeps the hint backfill away from these entries.
            e.userMessages = 1;
        }
        store().save(old);
        answered(sessionId(5000), "/work/new", 200s); // older: listed after the tracked ones
        tick();
        EXPECT_EQ(relay->tagCount(), trackedBefore < 400 ? 1u : 0u) << trackedBefore;
    }
}

TEST_F(DshMirrorEngineTest, MissingRelaySessionResetsAndErrorsAreReportedOnce) {
    const auto a = sessionId(50);
    const auto fileA = answered(a);
    tick();
    // The relay no longer knows the session. The engine drops the entry instead of reporting an
    // error, so the next pass meets the file as a new session.
    relay->answerSends(404);
    frame(a, {dshUser(3, "more")}, 1s);
    tick();
    EXPECT_EQ(state().sessions.count(a), 0u);
    EXPECT_FALSE(status().errorMessage.has_value());

    // Two failing syncs in one pass count as one failure, with the last text.
    relay->answerSends(500);
    // The two failures are this new session and session 50, whose entry the 404 has just removed
    // and which is therefore tried again.
    answered(sessionId(51));
    tick();
    EXPECT_TRUE(status().errorMessage.has_value());
    // The total for the whole test, so the earlier 404 reported nothing either.
    EXPECT_EQ(problems.size(), 1u);
    (void)fileA;
}

TEST_F(DshMirrorEngineTest, GoneSessionsAreArchived) {
    // Neither id has a file on disk, which is what makes these sessions gone.
    MirrorState old;
    old.sessions["session-gone"].peltoSessionId = "relay-gone";
    old.sessions["session-gone"].offset = 10;
    old.sessions["session-managed"].managed = true;
    store().save(old);
    // The first archive request fails. The entry must stay open with the error shown, so that the
    // next pass tries again and clears the error on success.
    relay->failArchives(1);
    tick();
    EXPECT_FALSE(entry("session-gone").ended);
    EXPECT_TRUE(status().errorMessage.has_value());
    // A managed entry has no relay copy to archive, so it is simply dropped with its file.
    EXPECT_EQ(state().sessions.count("session-managed"), 0u);
    tick();
    EXPECT_TRUE(entry("session-gone").ended);
    EXPECT_FALSE(status().errorMessage.has_value());
}

// The missing file uses up one of the four places: entries 0 to 3 are handled in this pass, entry
// 1 by getting the count -1, while 4 and 5 are left for a later one.
TEST_F(DshMirrorEngineTest, HintBackfillTakesFourByIdAndMarksMissingFiles) {
    MirrorState old;
    for (int i = 0; i < 6; ++i) {
        const auto id = sessionId(60 + i);
        auto& e = old.sessions[id];
        e.peltoSessionId = "relay-" + std::to_string(i);
        e.path = "/work/p";
        e.ended = true;
        e.offset = 1;
        if (i != 1) // the second has no file
            frame(id, {header("/work/p"), dshUser(1, "only prompt"), dshAssistant(2, "a")}, 100s);
    }
    // Touched ended entries are synced by the candidate loop; keep them idle (offset past the file).
    for (auto& [id, e] : old.sessions)
        e.offset = 1'000'000;
    store().save(old);
    tick();
    const auto saved = state();
    for (int i = 0; i < 6; ++i) {
        const auto& e = saved.sessions.at(sessionId(60 + i));
        if (i == 1) {
            EXPECT_EQ(e.hintedCount, -1);
        } else if (i < 4) {
            EXPECT_EQ(e.userMessages, 1) << i;
            EXPECT_EQ(e.background, "single-run") << i;
        } else {
            EXPECT_FALSE(e.userMessages.has_value()) << i;
        }
    }
    EXPECT_GT(presence->metadataWrites.load(), 0);
}

TEST_F(DshMirrorEngineTest, FileRewrittenUnderTheEngineIsReadAgainWithoutSeenEvents) {
    const auto id = sessionId(70);
    // The long answer makes the first file bigger than its replacement. A file shorter than the
    // saved offset is how the test shows the engine that it was rewritten.
    const auto file = frame(id, {header("/work/p"), dshUser(1, "q"), dshAssistant(2, noise(4000, 7))});
    tick();
    const auto relayId = *entry(id).peltoSessionId;
    ASSERT_EQ(relay->messageCount(relayId), 2u);
    fs::remove(file);
    frame(id, {header("/work/p"), dshUser(1, "q"), dshAssistant(3, "new")});
    // Guards the setup: if the new file were not shorter, the test would not exercise the rewrite
    // at all.
    ASSERT_LT(fs::file_size(file), entry(id).offset);
    tick();
    const auto e = entry(id);
    EXPECT_EQ(e.offset, fs::file_size(file));
    // `nextLine` follows `seq` and not the number of lines: the new file has three lines, but its
    // last event is 3.
    EXPECT_EQ(e.nextLine, 4);
    EXPECT_EQ(relay->localIds(relayId).back(), kit::MirrorSessionWriter::localId(id, 3));
    // Event 1 occurs in both files and is not sent twice, so two messages grow by one.
    EXPECT_EQ(relay->messageCount(relayId), 3u);
}

TEST_F(DshMirrorEngineTest, FirstSightOfALongSessionReadsOnlyItsNewestFrames) {
    // Has to come before the first `tick()`, which hands `presence` to the engine.
    presence = nullptr; // no hint backfill, which would count the whole file's prompts afterwards
    const auto id = sessionId(80);
    frame(id, {header("/work/p"), dshUser(1, "start")}, 5s, 1);
    // The frames hold events 2 and 3, 4 and 5, 6 and 7, 8 and 9.
    for (int i = 0; i < 4; ++i) // about 600,000 bytes stored each
        frame(id, {dshUser(2 + 2 * i, "go"), dshAssistant(3 + 2 * i, noise(1'200'000, unsigned(i)))}, 5s, 1);
    tick();
    const auto e = entry(id);
    ASSERT_TRUE(e.peltoSessionId.has_value());
    EXPECT_FALSE(e.userMessages.has_value()); // not read whole
    // The offset still moves to the end of the file, so the older frames that were passed over are
    // not picked up later.
    EXPECT_EQ(e.offset, fs::file_size(fileOf(id)));
    // The first message sent is event 6, so the two newest frames were read, about 1,200,000
    // stored bytes, and reading began at a frame's start.
    EXPECT_EQ(relay->localIds(*e.peltoSessionId).front(), kit::MirrorSessionWriter::localId(id, 6));
}

TEST_F(DshMirrorEngineTest, SwitchesAndCredentials) {
    answered(sessionId(90));
    settings.enabled = false;
    tick();
    // With mirroring disabled the pass ends before the dsh switch is read.
    EXPECT_EQ(switchReads, 0);
    EXPECT_FALSE(status().enabled);
    settings.enabled = true;
    dshOn = false;
    tick();
    EXPECT_FALSE(status().enabled);
    // A pass that is switched off writes no state.
    EXPECT_FALSE(fs::exists(store().fileURL()));
    dshOn = true;
    bound = false;
    // Two passes without an account report the problem once, while the status goes on showing it.
    tick();
    tick();
    EXPECT_EQ(problems.size(), 1u);
    EXPECT_EQ(status().errorMessage, problems.front());
}

TEST_F(DshMirrorEngineTest, StopAndEndRunningPurgeAndRunningIds) {
    // Covers each kind of entry: a, b and c are mirrored and open, m is managed though it has a
    // relay id, and the last was read but never mirrored.
    MirrorState old;
    for (const char* id : {"a", "b", "c"})
        old.sessions[std::string("session-") + id].peltoSessionId = std::string("relay-") + id;
    old.sessions["session-m"].peltoSessionId = "relay-m";
    old.sessions["session-m"].managed = true;
    old.sessions["session-never"].offset = 3;
    store().save(old);
    relay->failArchives(1); // the first in map order: session-a
    run([](DshMirrorEngine& e) { return e.stopAndEndRunning(); });
    auto saved = state();
    EXPECT_FALSE(saved.sessions.at("session-a").ended);
    EXPECT_TRUE(saved.sessions.at("session-b").ended);
    EXPECT_TRUE(saved.sessions.at("session-c").ended);
    // The setting itself is still on; the engine reports itself disabled because it was stopped.
    EXPECT_FALSE(status().enabled);
    std::vector<std::string> running;
    auto e = engine();
    platform::runToCompletion(
        queue, [e, &running]() -> Async<void> { running = co_await e->runningPeltoSessionIds(); });
    // The failed archive leaves a running. Ended, managed and never mirrored entries are not
    // listed.
    EXPECT_EQ(running, std::vector<std::string>{"relay-a"});

    // A session on disk the state forgot, whose relay copy the relay still lists.
    const auto onDisk = sessionId(91);
    answered(onDisk);
    tick();
    const auto relayOnly = *entry(onDisk).peltoSessionId;
    saved = state();
    // Removing the entry by hand leaves the copy known to the relay alone, so the purge has to ask
    // the relay as well as the saved state.
    saved.sessions.erase(onDisk);
    store().save(saved);
    MirrorPurgeResult result;
    platform::runToCompletion(
        queue, [e, &result, this]() -> Async<void> { result = co_await e->purgeAll(context); });
    EXPECT_EQ(result.failed, 0);
    // a, b, c and the relay-only copy; the pass dropped the managed entry whose file is gone.
    EXPECT_EQ(result.deleted, 4);
    const auto deleted = relay->deleted();
    EXPECT_NE(std::find(deleted.begin(), deleted.end(), relayOnly), deleted.end());
    EXPECT_FALSE(fs::exists(store().fileURL()));
}

TEST_F(DshMirrorEngineTest, LoopRunsAtOnceAndWaitsByTheSharedRule) {
    auto e = engine();
    platform::runToCompletion(queue, [e]() -> Async<void> { co_await e->start(0ms); });
    queue.runUntil([&] { return sleeper->sleeperCount() == 1; }, 10s);
    // The first pass runs without a delay, and the loop then asks for a 30 s wait.
    EXPECT_EQ(sleeper->requested(), std::vector<std::chrono::nanoseconds>{30s});
    platform::runToCompletion(queue, [e]() -> Async<void> { co_await e->start(0ms); });
    // Two waits have been requested but one is pending: a second start replaces the running loop
    // and does not add another beside it.
    queue.runUntil([&] { return sleeper->sleeperCount() == 1 && sleeper->requested().size() == 2; }, 10s);
    EXPECT_EQ(sleeper->sleeperCount(), 1u);
    platform::runToCompletion(queue, [e]() -> Async<void> { co_await e->stop(); });
    // Stopping must also release the pending wait, as the manual clock would never bring it to its
    // end.
    queue.runUntil([&] { return sleeper->sleeperCount() == 0; }, 10s);
    EXPECT_EQ(sleeper->sleeperCount(), 0u);
}

TEST_F(DshMirrorEngineTest, StopReturnsOnlyOnceTheLoopsPassHasEnded) {
    answered(sessionId(40));
    auto e = engine();
    // Drops the fixture's reference, so the one moved into the helper below is the last that the
    // test holds.
    engine_.reset();
    mirrortest::expectStopToWaitForTheLoop(queue, std::move(e), *relay, *sleeper);
    // The pass that was stopped must leave no entry behind and publish no status.
    EXPECT_TRUE(state().sessions.empty());
    EXPECT_EQ(statusCalls, 0);
}

} // namespace
} // namespace zentrova::app
