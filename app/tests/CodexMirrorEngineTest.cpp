// The Codex mirror engine in virtual time: an in-memory relay behind the real writer, fixture Codex
// homes, a manual clock and sleeper. Covers the wait table, the pass's limits and gates, the state
// file's revision, the 404 reset, ending and purging, and the per-thread sync.

#include "app/Mirror/Engines/CodexMirrorEngine.hpp"

#include "app/Sessions/MirrorStateStore.hpp"
#include "app/tests/MirrorEngineTestSupport.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/Eventually.hpp"
#include "testing/InMemoryMirrorRelay.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sys/time.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Async;
using platform::Json;

// The fixture's account keys and the context's master secret both come from these bytes, so the
// public key in the context matches the secret beside it.
const platform::Bytes codexSecret(32, 0x42);

// Reports the folders a test puts in `directories` and counts how often it is asked. The counter
// is mutable because the interface's method is const.
class CodexCountingProbe final : public ClaudeProcessProbing {
public:
    std::set<std::string> directories;
    mutable int calls = 0;
    std::set<std::string> claudeWorkingDirectories() const override {
        ++calls;
        return directories;
    }
};

// Keeps each push in memory for the test to inspect. The mutex lets a test poll `sent` while a
// send is still being carried out.
class CodexRecordingPush final : public MirrorPushSending {
public:
    Async<void> send(MirrorPushEvent event) const override {
        // Nothing is awaited while the lock is held, so the coroutine cannot suspend with the
        // mutex locked.
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        co_return;
    }
    // Returns a copy, so the caller can index into it without holding the lock.
    std::vector<MirrorPushEvent> sent() const {
        std::lock_guard lock(mutex);
        return events;
    }

private:
    mutable std::mutex mutex;
    mutable std::vector<MirrorPushEvent> events;
};

// The time stamp is fixed, so the id alone tells two rollouts in one folder apart. Writing the
// same id again addresses the same file.
std::string mirrorRolloutName(const std::string& id) {
    return "rollout-2025-05-07T17-24-21-" + id + ".jsonl";
}

// Puts n in hex into the first and last groups: 10 gives 0000000a-0000-4000-8000-00000000000a. The
// text is 36 characters and a terminator, which fits the 40-byte buffer.
std::string threadId(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", n, n);
    return text;
}

// Ends every record with a line feed, the last one included. Tests that need an unfinished line
// append the raw text themselves.
std::string jsonl(const std::vector<Json>& records) {
    std::string out;
    for (const auto& record : records)
        out += platform::json::writeCompact(record) + "\n";
    return out;
}

// `extra` is merged over the defaults: a key already there is replaced, as {"source", "exec"}
// replaces "cli", and a new one such as thread_source is added.
Json meta(const std::string& cwd, Json extra = Json::object()) {
    Json payload{{"id", "x"}, {"cwd", cwd}, {"originator", "codex_cli_rs"}, {"source", "cli"}};
    payload.update(extra);
    return {{"type", "session_meta"}, {"payload", std::move(payload)}};
}

Json user(const std::string& text) {
    return {{"type", "response_item"},
            {"payload",
             {{"type", "message"},
              {"role", "user"},
              {"content", Json::array({{{"type", "input_text"}, {"text", text}}})}}}};
}

Json assistant(const std::string& text) {
    return {{"type", "response_item"},
            {"payload",
             {{"type", "message"},
              {"role", "assistant"},
              {"content", Json::array({{{"type", "output_text"}, {"text", text}}})}}}};
}

// Leaves out the arguments; a test that needs them adds them to the payload afterwards.
Json toolCall(const std::string& name) {
    return {{"type", "response_item"},
            {"payload", {{"type", "function_call"}, {"name", name}, {"call_id", "c1"}}}};
}

Json mirrorLifecycle(const std::string& kind) {
    return {{"type", "event_msg"}, {"payload", {{"type", kind}}}};
}

// Drives one engine by hand. Passes run on `queue`, time moves only through the manual clock and
// sleeper, and results are read back from the state file, the relay, the recorded pushes and the
// status.
class CodexMirrorEngineTest : public ::testing::Test {
protected:
    CodexMirrorEngineTest() {
        // The address is part of the account and of the state store's identity. No request goes
        // there, because the writers built in `engine` talk to the in-memory relay.
        context.serverURL = *platform::Url::parse("http://127.0.0.1:9");
        context.token = "tok";
        context.contentPublicKey = keys.contentPublicKey();
        context.masterSecret = codexSecret;
        context.machineId = "machine-1";
    }

    // Built on first use and then reused, so a test can seed the state file or make the relay fail
    // before the engine exists.
    std::shared_ptr<CodexMirrorEngine> engine() {
        if (engine_)
            return engine_;
        CodexMirrorEngine::Collaborators c;
        c.scanner = {home / "sessions", home / "archived_sessions"};
        c.probe = probe;
        c.push = push;
        // The settings, the account and the relay mode are read from the fixture at each call, so
        // a test can change them between two passes of the same engine.
        c.settings = [this] { return settings; };
        c.windowDays = [] { return 30; };
        c.context = [this]() -> std::optional<UsageAccountContext> {
            if (!bound)
                return std::nullopt;
            return context;
        };
        // An unconfirmed writer gets the relay directly, a confirmed one gets the relay's
        // `confirmed` view. Both use the account's public key and the seed the engine hands in.
        c.writerFactory = [this](const UsageAccountContext& account, const platform::Bytes& seed) {
            if (confirmedRelay)
                return kit::MirrorSessionWriter(relay->confirmed(), account.contentPublicKey, seed);
            return kit::MirrorSessionWriter(relay, account.contentPublicKey, seed);
        };
        c.limiter =
            std::make_shared<MirrorPushLimiter>(std::chrono::seconds(60), 6, std::chrono::seconds(300));
        // Must be the directory that `store` opens, or the tests would read a different file from
        // the one the engine saves.
        c.stateDirectory = stateDir.path() / "codex";
        c.hostName = "build-host";
        c.clock = clock;
        c.sleeper = sleeper;
        c.onStatus = [this](const TerminalMirrorStatus&) { ++statusCalls; };
        c.onProblem = [this](const std::string& text) { problems.push_back(text); };
        // The engine runs on the queue's executor, so its work advances while a test runs that
        // queue.
        engine_ = CodexMirrorEngine::make(std::move(c), queue.executor());
        return engine_;
    }

    /// A rollout last changed `age` before the clock's now.
    fs::path rollout(const std::string& id, const std::string& content, std::chrono::seconds age,
                     const std::string& folder = "sessions/2025/05/07") {
        // Writing stamps the file with the real time, so the age has to be set after the write.
        const auto file = home.write(folder + "/" + mirrorRolloutName(id), content);
        touch(file, age);
        return file;
    }
    // Sets the change time relative to the manual clock: at 1750000000 an age of 50 s gives
    // 1749999950. Any append puts the real time back, so tests call this again before the next
    // pass. Fractions of a second are cut off.
    void touch(const fs::path& file, std::chrono::seconds age) {
        const auto since = (clock->now() - age).time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
        const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimes(file.c_str(), times), 0);
    }

    // Runs one pass to its end, without the loop and its waits. It would not return from a pass
    // that waits on the manual sleeper, so tests with a held relay spawn the pass instead.
    void tick() {
        auto e = engine();
        platform::runToCompletion(queue, [e]() -> Async<void> { co_await e->tick(); });
    }
    TerminalMirrorStatus status() {
        auto e = engine();
        TerminalMirrorStatus s;
        platform::runToCompletion(queue, [e, &s]() -> Async<void> { s = co_await e->status(); });
        return s;
    }
    // Opens a fresh store at every call, so `state` shows what was saved to disk and not what the
    // engine holds in memory.
    MirrorStateStore store() const {
        return {stateDir.path() / "codex", context.contentPublicKey, context.serverURL.string()};
    }
    MirrorState state() const { return store().load(); }

    // Members are destroyed in reverse order, so the queue outlives what is declared below it and
    // `engine_`, the last member, is released first, while the fields its callbacks use still
    // exist.
    platform::MainQueue queue;
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>(
        std::chrono::system_clock::time_point(std::chrono::seconds(1'750'000'000)));
    // Holds a reference to the clock, which therefore has to be declared before it.
    std::shared_ptr<platform::ManualSleeper> sleeper = std::make_shared<platform::ManualSleeper>(*clock);
    std::shared_ptr<testing::InMemoryMirrorRelay> relay = std::make_shared<testing::InMemoryMirrorRelay>();
    std::shared_ptr<CodexCountingProbe> probe = std::make_shared<CodexCountingProbe>();
    std::shared_ptr<CodexRecordingPush> push = std::make_shared<CodexRecordingPush>();
    kit::AccountKeys keys{codexSecret};
    UsageAccountContext context;
    // When false, the context callback returns no account, as if the user were not signed in.
    bool bound = true;
    TerminalMirrorSettings settings{true, {}};
    testing::TempDir home{"codex-home"};
    testing::TempDir stateDir{"codex-state"};
    /// The writer reads back what it writes, as against the real relay.
    bool confirmedRelay = false;
    int statusCalls = 0;
    std::vector<std::string> problems;
    std::shared_ptr<CodexMirrorEngine> engine_;
};

TEST(CodexMirrorEngineRulesTest, WaitTableAndWindow) {
    // The first argument is the number of failures in a row, the second the number of running
    // threads. Without failures a running thread shortens the wait from 30 s to 10 s, and a
    // negative failure count is treated as zero.
    EXPECT_EQ(CodexMirrorEngine::nextWait(0, 0), 30s);
    EXPECT_EQ(CodexMirrorEngine::nextWait(0, 3), 10s);
    EXPECT_EQ(CodexMirrorEngine::nextWait(-1, 0), 30s);
    // The wait starts at 20 s and doubles until 120 s: the fourth failure would give 160 s and is
    // capped. The five running threads passed below do not shorten it.
    const std::pair<int, std::chrono::seconds> failures[] = {
        {1, 20s}, {2, 40s}, {3, 80s}, {4, 120s}, {9, 120s}};
    for (const auto& [count, wait] : failures)
        EXPECT_EQ(CodexMirrorEngine::nextWait(count, 5), wait) << count;
    // A missing, zero or negative setting falls back to 30 days, and a large one is cut to 365.
    EXPECT_EQ(CodexMirrorEngine::windowDaysFromDefault(std::nullopt), 30);
    EXPECT_EQ(CodexMirrorEngine::windowDaysFromDefault(0), 30);
    EXPECT_EQ(CodexMirrorEngine::windowDaysFromDefault(-3), 30);
    EXPECT_EQ(CodexMirrorEngine::windowDaysFromDefault(7), 7);
    EXPECT_EQ(CodexMirrorEngine::windowDaysFromDefault(9999), 365);
}

TEST_F(CodexMirrorEngineTest, MirrorsAThreadAndEndsItWhenFinished) {
    const auto id = threadId(1);
    rollout(id,
            jsonl({meta("/work/p"), mirrorLifecycle("task_started"), user("fix the build"), assistant("done"),
                   mirrorLifecycle("task_complete")}),
            120s);
    tick();
    const auto saved = state();
    ASSERT_EQ(saved.sessions.count(id), 1u);
    const auto& entry = saved.sessions.at(id);
    ASSERT_TRUE(entry.peltoSessionId.has_value());
    EXPECT_EQ(entry.path, "/work/p");
    // Lines count from 0: the meta record is 0, the prompt 2, the answer 3 and task_complete 4, so
    // the next line to read is 5. The meta and lifecycle records use up numbers but send no
    // message.
    EXPECT_EQ(entry.nextLine, 5);
    EXPECT_TRUE(entry.ended); // finished at first sight: archived in the same call
    EXPECT_EQ(saved.codexRev, 2);
    EXPECT_EQ(relay->localIds(*entry.peltoSessionId),
              (std::vector<std::string>{kit::MirrorSessionWriter::localId(id, 2),
                                        kit::MirrorSessionWriter::localId(id, 3)}));
    // The thread was created and archived within one pass, so it counts as mirrored but not as
    // running.
    EXPECT_EQ(relay->archived(), std::vector<std::string>{*entry.peltoSessionId});
    const auto s = status();
    EXPECT_EQ(s.mirroredCount, 1);
    EXPECT_EQ(s.runningCount, 0);
    EXPECT_EQ(s.knownProjects, std::vector<std::string>{"/work/p"});
    EXPECT_TRUE(s.lastSyncAt.has_value());
}

TEST_F(CodexMirrorEngineTest, IncompleteLastLineWaitsForItsLineFeed) {
    const auto id = threadId(11);
    const std::string complete = jsonl({meta("/work/p"), user("q"), assistant("a")});
    const std::string partial = platform::json::writeCompact(assistant("still being written"));
    // The first 20 characters of the last record are not valid JSON on their own. Reading them now
    // would lose the message, so the offset has to stay at the end of the complete lines.
    const auto file = rollout(id, complete + partial.substr(0, 20), 5s);
    tick();
    auto entry = state().sessions.at(id);
    EXPECT_EQ(entry.offset, complete.size());
    EXPECT_EQ(entry.nextLine, 3);
    // Completes the same record, this time with a carriage return before the line feed. The line
    // is still read, under number 3, which it would have had all along.
    std::ofstream(file, std::ios::app) << partial.substr(20) << "\r\n";
    touch(file, 1s);
    tick();
    entry = state().sessions.at(id);
    EXPECT_EQ(entry.nextLine, 4);
    EXPECT_EQ(relay->localIds(*entry.peltoSessionId).back(), kit::MirrorSessionWriter::localId(id, 3));
}

TEST_F(CodexMirrorEngineTest, LargeFileSeenFirstIsReadFromItsTailWithAbsoluteLineNumbers) {
    const auto id = threadId(12);
    std::string content = jsonl({meta("/work/p"), user("start")});
    // Each filler line is longer than 1000 bytes, so 20 MiB takes many thousands of them, far more
    // messages than the 300 sent at first sight.
    const std::string filler = platform::json::writeCompact(assistant(std::string(1000, 'f'))) + "\n";
    while (content.size() < 20u * 1024 * 1024)
        content += filler;
    // The test counts the line feeds itself, because the engine has to arrive at the same numbers
    // although it reads from the tail.
    std::int64_t linesBefore = 0;
    for (char ch : content)
        linesBefore += ch == '\n';
    content += jsonl({user("latest"), assistant("answer")});
    rollout(id, content, 5s);
    tick();
    const auto entry = state().sessions.at(id);
    EXPECT_EQ(entry.offset, content.size());
    // "latest" has the number linesBefore and "answer" the one after it, so the next line is
    // linesBefore + 2. Numbers counted from the start of the tail would give other local ids.
    EXPECT_EQ(entry.nextLine, linesBefore + 2);
    const auto ids = relay->localIds(*entry.peltoSessionId);
    ASSERT_EQ(ids.size(), 300u); // the newest messages of the first sight
    EXPECT_EQ(ids.back(), kit::MirrorSessionWriter::localId(id, linesBefore + 1));
    EXPECT_EQ(ids[ids.size() - 2], kit::MirrorSessionWriter::localId(id, linesBefore));
}

TEST_F(CodexMirrorEngineTest, ASeventyMebibyteLineWithoutALineFeedIsSkippedAsOneLine) {
    const auto id = threadId(13);
    const std::string head = jsonl({meta("/work/p"), user("q"), assistant("a")});
    const auto file = rollout(id, head, 5s);
    tick();
    const auto before = state().sessions.at(id);
    ASSERT_EQ(before.offset, head.size());
    ASSERT_EQ(before.nextLine, 3);
    const auto sent = relay->messageCount(*before.peltoSessionId);

    // 70 MiB of one line, still without its line feed.
    constexpr std::size_t mebibyte = 1024 * 1024;
    {
        // Appends in blocks of 1 MiB, so the test need not hold the whole line in memory.
        std::ofstream out(file, std::ios::binary | std::ios::app);
        const std::string block(mebibyte, 'x');
        for (int i = 0; i < 70; ++i)
            out << block;
    }
    touch(file, 1s);
    tick();
    // The first 64 MiB are dropped as one empty line: the offset moves past them, nothing is sent.
    auto entry = state().sessions.at(id);
    EXPECT_EQ(entry.offset, head.size() + MirrorEngineSteps::lineCap);
    // The dropped piece uses up number 3, so the count moves to 4 although no line feed has been
    // seen.
    EXPECT_EQ(entry.nextLine, 4);
    EXPECT_EQ(relay->messageCount(*entry.peltoSessionId), sent);

    // The rest of the line waits for its line feed; then it and the next line are read.
    touch(file, 1s);
    tick();
    // The remaining 6 MiB are below the cap and have no line feed, so the pass leaves the offset
    // alone.
    EXPECT_EQ(state().sessions.at(id).offset, head.size() + MirrorEngineSteps::lineCap);
    std::ofstream(file, std::ios::binary | std::ios::app) << "\n"
                                                          << jsonl({assistant("after the long line")});
    touch(file, 1s);
    tick();
    entry = state().sessions.at(id);
    EXPECT_EQ(entry.offset, fs::file_size(file));
    // The rest of the long line takes number 4 and the new message number 5, which makes 6 the
    // next. The long line has thus used two numbers, 3 and 4.
    EXPECT_EQ(entry.nextLine, 6);
    const auto ids = relay->localIds(*entry.peltoSessionId);
    ASSERT_EQ(ids.size(), sent + 1);
    EXPECT_EQ(ids.back(), kit::MirrorSessionWriter::localId(id, 5));
}

TEST_F(CodexMirrorEngineTest, OwnToolCallsKeepTheThreadMirrored) {
    // Terminal agents call this system's MCP tools; the thread stays on the phone.
    const auto id = threadId(2);
    rollout(id, jsonl({meta("/work/p"), user("send me the file"), toolCall("mcp__zentrova__send_file")}), 5s);
    tick();
    const auto entry = state().sessions.at(id);
    EXPECT_FALSE(entry.managed);
    ASSERT_TRUE(entry.peltoSessionId.has_value());
    EXPECT_EQ(relay->deleted().size(), 0u);
    // The file changed 5 s ago and holds no task_complete, so the thread counts as running.
    EXPECT_EQ(status().runningCount, 1);
}

TEST_F(CodexMirrorEngineTest, DaemonDrivenAndBackgroundThreadsAreManaged) {
    // The marker inside the prompt text is what sets this thread apart; its meta record has the
    // default origin.
    rollout(threadId(3), jsonl({meta("/work/a"), user("task\n<zentrova-system>ctx"), assistant("ok")}), 5s);
    rollout(threadId(4),
            jsonl({meta("/work/b", {{"thread_source", "subagent"}}), user("x"), assistant("ok")}), 5s);
    // Threads 5 and 6 both mention exec but end differently. Thread 5 has it as its source and
    // works under /tmp; thread 6 has it in the originator and works in an ordinary project folder.
    rollout(threadId(5), jsonl({meta("/tmp/job", {{"source", "exec"}}), user("x"), assistant("ok")}), 5s);
    rollout(threadId(6),
            jsonl({meta("/work/c", {{"originator", "codex_exec"}}), user("lint"), assistant("ok")}), 5s);
    tick();
    const auto saved = state();
    EXPECT_TRUE(saved.sessions.at(threadId(3)).managed);
    EXPECT_TRUE(saved.sessions.at(threadId(4)).managed);
    EXPECT_TRUE(saved.sessions.at(threadId(5)).managed);
    const auto& exec = saved.sessions.at(threadId(6));
    // An exec thread of this kind is mirrored, but marked quiet and tagged with the reason. It
    // accounts for the one relay session created; the three managed threads get none.
    EXPECT_FALSE(exec.managed);
    EXPECT_EQ(exec.quiet, true);
    EXPECT_EQ(exec.background, "exec-mode");
    EXPECT_EQ(exec.hintedBackground, "exec-mode");
    EXPECT_EQ(relay->creates(), 1);
}

TEST_F(CodexMirrorEngineTest, TwelveNewRelaySessionsPerPass) {
    // Twenty eligible threads against a limit of twelve: the first pass creates 12 sessions and
    // the second the other 8. Threads over the limit are put off, not dropped.
    for (int i = 0; i < 20; ++i)
        rollout(threadId(100 + i), jsonl({meta("/work/p" + std::to_string(i)), user("q"), assistant("a")}),
                5s);
    tick();
    EXPECT_EQ(relay->creates(), 12);
    tick();
    EXPECT_EQ(relay->creates(), 20);
    EXPECT_EQ(status().runningCount, 20);
}

TEST_F(CodexMirrorEngineTest, UnansweredPromptWaitsAMinute) {
    const auto id = threadId(7);
    const auto file = rollout(id, jsonl({meta("/work/p"), user("hello?")}), 30s);
    tick();
    // The thread is not recorded at all while it waits, so the next pass looks at it as new.
    EXPECT_EQ(state().sessions.count(id), 0u);
    EXPECT_EQ(relay->creates(), 0);
    // Ages the file instead of moving the clock; the pass sees a prompt left unanswered for 61 s.
    touch(file, 61s);
    tick();
    EXPECT_TRUE(state().sessions.at(id).peltoSessionId.has_value());
}

TEST_F(CodexMirrorEngineTest, NoAccountReportsOnceAndDisabledTouchesNothing) {
    bound = false;
    tick();
    tick();
    // Two passes without an account give one report, so a signed-out user is not told again at
    // every pass.
    EXPECT_EQ(problems.size(), 1u);
    bound = true;
    settings.enabled = false;
    rollout(threadId(8), jsonl({meta("/work/p"), user("q"), assistant("a")}), 5s);
    tick();
    // The rollout would qualify, so the missing state file shows that a disabled pass stops before
    // saving. It also shows that the two passes without an account saved nothing.
    EXPECT_FALSE(fs::exists(store().fileURL()));
    EXPECT_FALSE(status().enabled);
}

TEST_F(CodexMirrorEngineTest, RevisionUpgradeDropsManagedEntriesWithoutRelaySession) {
    MirrorState old;
    // A state saved under revision 1 goes through the upgrade at the next pass. "a" is managed and
    // has no relay session, so the upgrade forgets it and the thread could be judged afresh.
    old.codexRev = 1;
    old.sessions["a"].managed = true;
    old.sessions["b"].managed = true;
    old.sessions["b"].peltoSessionId = "relay-old";
    store().save(old);
    tick();
    const auto saved = state();
    EXPECT_EQ(saved.codexRev, 2);
    EXPECT_EQ(saved.sessions.count("a"), 0u);
    // "b" left the window (no rollout): a managed entry is then removed as well.
    EXPECT_EQ(saved.sessions.count("b"), 0u);
}

TEST_F(CodexMirrorEngineTest, MissingRelaySessionResetsTheThread) {
    const auto id = threadId(9);
    const auto file = rollout(id, jsonl({meta("/work/p"), user("q"), assistant("a")}), 5s);
    tick();
    const auto first = *state().sessions.at(id).peltoSessionId;
    // From here on, posting to the first session fails as if the relay did not know it.
    relay->losePosting(first);
    std::ofstream(file, std::ios::app) << platform::json::writeCompact(assistant("more")) << "\n";
    touch(file, 1s);
    tick();
    // The pass drops the entry and reports no error. The thread is then unknown, so a later pass
    // can admit it again with a new session.
    EXPECT_EQ(state().sessions.count(id), 0u);
    EXPECT_FALSE(status().errorMessage.has_value());
    relay->forgetAll();
    tick();
    // The file was not touched again: a thread without an entry is taken up without any new change
    // to it.
    EXPECT_NE(*state().sessions.at(id).peltoSessionId, first);
}

TEST_F(CodexMirrorEngineTest, ThreadsLeavingTheWindowAreArchived) {
    MirrorState old;
    old.codexRev = 2;
    // Neither thread has a rollout on disk, so both have left the window and the pass tries to
    // archive them.
    old.sessions["gone"].peltoSessionId = "relay-gone";
    old.sessions["gone"].offset = 10;
    old.sessions["broken"].peltoSessionId = "relay-broken";
    old.sessions["broken"].offset = 10;
    store().save(old);
    relay->failArchiveOf("relay-broken");
    tick();
    const auto saved = state();
    EXPECT_TRUE(saved.sessions.at("gone").ended);
    // The failed archive leaves the entry open, so it is not mistaken for finished. The failure
    // also does not undo or prevent the archiving of "gone".
    EXPECT_FALSE(saved.sessions.at("broken").ended);
    EXPECT_EQ(relay->archived(), std::vector<std::string>{"relay-gone"});
    EXPECT_TRUE(status().errorMessage.has_value());
    EXPECT_EQ(problems.size(), 1u);
}

TEST_F(CodexMirrorEngineTest, StopAndEndRunningArchivesWhatItCan) {
    MirrorState old;
    old.codexRev = 2;
    for (const char* id : {"a", "b", "c"})
        old.sessions[id].peltoSessionId = std::string("relay-") + id;
    old.sessions["m"].peltoSessionId = "relay-m";
    old.sessions["m"].managed = true;
    store().save(old);
    // The failure falls between two sessions that can be archived, to show that one error does not
    // cut the ending short.
    relay->failArchiveOf("relay-b");
    auto e = engine();
    platform::runToCompletion(queue, [e]() -> Async<void> { co_await e->stopAndEndRunning(); });
    const auto saved = state();
    EXPECT_TRUE(saved.sessions.at("a").ended);
    EXPECT_FALSE(saved.sessions.at("b").ended);
    EXPECT_TRUE(saved.sessions.at("c").ended);
    // A managed entry is left as it was, even though it has a relay session.
    EXPECT_FALSE(saved.sessions.at("m").ended);
    const auto s = status();
    // The status reads disabled although the settings still say enabled, because the engine has
    // been stopped.
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.runningCount, 0);

    std::vector<std::string> running;
    platform::runToCompletion(
        queue, [e, &running]() -> Async<void> { running = co_await e->runningPeltoSessionIds(); });
    // Lists sessions that are still open on the relay, so the failed one remains. The managed one
    // is left out, and the status count above is 0 regardless.
    EXPECT_EQ(running, std::vector<std::string>{"relay-b"});
}

TEST_F(CodexMirrorEngineTest, PurgeDeletesLocalAndRelayReportedCopies) {
    const auto onDisk = threadId(10);
    rollout(onDisk, jsonl({meta("/work/p"), user("q"), assistant("a")}), 5s);
    tick();
    // Keeps the id before the state is overwritten; afterwards the relay is the only place that
    // still knows this session.
    const auto relayOnly = *state().sessions.at(onDisk).peltoSessionId;
    // The state forgets the thread; the relay still holds its session.
    store().save(MirrorState{});
    MirrorState local;
    local.sessions["a"].peltoSessionId = "relay-a";
    local.sessions["b"].peltoSessionId = "relay-b";
    // Has an offset but no relay session, so there is nothing to delete and it does not add to the
    // count of 3.
    local.sessions["never"].offset = 3;
    store().save(local);
    for (const char* id : {"relay-a", "relay-b"}) {
        kit::Session session;
        session.id = id;
        relay->seed(session);
    }

    auto e = engine();
    MirrorPurgeResult result;
    platform::runToCompletion(
        queue, [e, &result, this]() -> Async<void> { result = co_await e->purgeAll(context); });
    EXPECT_EQ(result, (MirrorPurgeResult{3, 0}));
    auto deleted = relay->deleted();
    // The order of deletion does not matter here. The expected list is in sorted order, which
    // needs the relay's own id to sort before "relay-a".
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<std::string>{relayOnly, "relay-a", "relay-b"}));
    EXPECT_FALSE(fs::exists(store().fileURL()));
}

TEST_F(CodexMirrorEngineTest, ProcessesAreProbedOnlyForQuietThreadsAndAtMostEvery10Seconds) {
    const auto id = threadId(13);
    const auto file = rollout(id, jsonl({meta("/work/p"), user("q"), assistant("a")}), 5s);
    // The folder matches the thread's cwd, which is how a process is tied to a thread.
    probe->directories = {"/work/p"};
    tick();
    EXPECT_EQ(probe->calls, 0); // changed 5 s ago
    // At 50 s without a change the file alone no longer shows that the thread runs, so the engine
    // asks for the processes.
    touch(file, 50s);
    tick();
    EXPECT_EQ(probe->calls, 1);
    EXPECT_EQ(status().runningCount, 1); // its Codex process still runs in its folder
    // 9.9 s after the first probe the earlier answer is reused. Another 100 ms makes exactly 10 s,
    // and the next pass probes again.
    clock->advance(9900ms);
    tick();
    EXPECT_EQ(probe->calls, 1);
    clock->advance(100ms);
    tick();
    EXPECT_EQ(probe->calls, 2);
}

TEST_F(CodexMirrorEngineTest, ApprovalPromptIsPushedOnceAfterSixSeconds) {
    const auto id = threadId(14);
    Json turn{{"type", "turn_context"}, {"payload", {{"cwd", "/work/p"}, {"approval_policy", "on-request"}}}};
    const auto file = rollout(id, jsonl({meta("/work/p"), turn, user("deploy"), assistant("ok")}), 5s);
    // Admits the thread before the call is written, so the next pass meets the call as new
    // content.
    tick();
    Json call = toolCall("shell");
    // The arguments are JSON text inside a string, not a nested object, so they are written out
    // separately.
    call["payload"]["arguments"] = platform::json::writeCompact(
        Json{{"command", "make deploy"}, {"sandbox_permissions", "require_escalated"}});
    // The manual clock starts at 15:06:40Z on that day, so the call is stamped one second later.
    call["timestamp"] = "2025-06-15T15:06:41Z";
    std::ofstream(file, std::ios::app) << platform::json::writeCompact(call) << "\n";
    touch(file, 0s);
    tick();
    clock->advance(5s);
    // Five seconds after the call was read nothing may be sent yet; one second more reaches the
    // six.
    tick();
    EXPECT_TRUE(push->sent().empty());
    clock->advance(1s);
    tick();
    // The send may finish after the pass has returned, so the test polls for it.
    ASSERT_TRUE(zentrova::testing::eventually([&] { return push->sent().size() == 1; }));
    EXPECT_EQ(push->sent()[0].kind, watch::PlainPushKind::permission);
    EXPECT_EQ(push->sent()[0].sessionId, *state().sessions.at(id).peltoSessionId);
    // The prompt is still open 70 s later, yet it is not pushed a second time.
    clock->advance(70s);
    tick();
    EXPECT_EQ(push->sent().size(), 1u);
}

TEST_F(CodexMirrorEngineTest, StopDuringASuspendedSyncStoresNothing) {
    rollout(threadId(15), jsonl({meta("/work/p"), user("q"), assistant("a")}), 5s);
    // Makes the creation of a relay session wait on the manual sleeper, which suspends the pass in
    // the middle of a sync.
    relay->holdCreates(sleeper);
    auto e = engine();
    bool done = false;
    // Spawned and not run through `tick`, which would wait for a pass that cannot end before the
    // sleeper moves.
    platform::Runtime::spawn(queue.executor(), [e, &done]() -> Async<void> {
        co_await e->tick();
        done = true;
    });
    // One sleeper means the pass has reached the held creation. Stopping earlier would not test a
    // suspended sync.
    ASSERT_TRUE(queue.runUntil([&] { return sleeper->sleeperCount() == 1; }, 10s));
    platform::runToCompletion(queue, [e]() -> Async<void> { co_await e->stop(); });
    // Lets the creation finish after the stop. The pass resumes and has to notice that it may no
    // longer save or report.
    sleeper->advance(1s);
    ASSERT_TRUE(queue.runUntil([&] { return done; }, 10s));
    EXPECT_TRUE(state().sessions.empty());
    EXPECT_EQ(statusCalls, 0);
    EXPECT_FALSE(status().lastSyncAt.has_value());
}

TEST_F(CodexMirrorEngineTest, LoopRunsAtOnceAndWaitsByTheTable) {
    auto e = engine();
    platform::runToCompletion(queue, [e]() -> Async<void> { co_await e->start(0ms); });
    queue.runUntil([&] { return sleeper->sleeperCount() == 1; }, 10s);
    // Only the wait after the first pass is requested: a start delay of 0 asks for no sleep. With
    // nothing running and no failure the table gives 30 s.
    EXPECT_EQ(sleeper->requested(), std::vector<std::chrono::nanoseconds>{30s});
    // Restarting leaves exactly one loop.
    platform::runToCompletion(queue, [e]() -> Async<void> { co_await e->start(0ms); });
    // Two requests but one sleeper show that the first loop's wait was cancelled and did not stay
    // beside the new one.
    queue.runUntil([&] { return sleeper->sleeperCount() == 1 && sleeper->requested().size() == 2; }, 10s);
    EXPECT_EQ(sleeper->sleeperCount(), 1u);
    platform::runToCompletion(queue, [e]() -> Async<void> { co_await e->stop(); });
    // The stop ends the pending wait, so no loop is left to wake up later.
    queue.runUntil([&] { return sleeper->sleeperCount() == 0; }, 10s);
    EXPECT_EQ(sleeper->sleeperCount(), 0u);
}

TEST_F(CodexMirrorEngineTest, StopReturnsOnlyOnceTheLoopsPassHasEnded) {
    rollout(threadId(16), jsonl({meta("/work/p"), user("q"), assistant("a")}), 5s);
    auto e = engine();
    // Drops the fixture's reference, so the one moved into the helper is the last the test holds.
    // The checks after it use the state file and the counter, since `status` would build a new
    // engine.
    engine_.reset();
    mirrortest::expectStopToWaitForTheLoop(queue, std::move(e), *relay, *sleeper);
    EXPECT_TRUE(state().sessions.empty());
    EXPECT_EQ(statusCalls, 0);
}

TEST_F(CodexMirrorEngineTest, ARelayThatLostItsStoreGetsTheThreadMirroredAfresh) {
    // Set before the first pass, because the writer factory reads it when a writer is made.
    confirmedRelay = true;
    const auto id = threadId(17);
    const auto file = rollout(id, jsonl({meta("/work/p"), user("q"), assistant("a")}), 5s);
    tick();
    const auto first = *state().sessions.at(id).peltoSessionId;
    ASSERT_EQ(relay->messageCount(first), 2u);

    // The relay restarts with an empty store; the thread goes on meanwhile.
    relay->forgetAll();
    // These two lines are written after the relay lost its store, so the next pass has something
    // to post and finds the session gone.
    std::ofstream(file, std::ios::app) << jsonl({user("next"), assistant("done")});
    touch(file, 1s);
    tick();
    EXPECT_EQ(state().sessions.count(id), 0u) << "the thread counts as never mirrored";
    EXPECT_TRUE(problems.empty());
    EXPECT_FALSE(status().errorMessage.has_value());

    tick();
    const auto again = state().sessions.at(id).peltoSessionId;
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(*again, first);
    // Filled as at a first admission: every line, those written while the relay was away included.
    std::vector<std::string> expected;
    for (int line = 1; line <= 4; ++line)
        expected.push_back(kit::MirrorSessionWriter::localId(id, line));
    EXPECT_EQ(relay->localIds(*again), expected);
    EXPECT_TRUE(problems.empty());
}

TEST_F(CodexMirrorEngineTest, AChangeStartsTheNextPassEarlyAtMostOncePer250ms) {
    auto e = engine();
    platform::runToCompletion(queue, [e]() -> Async<void> { co_await e->start(0ms); });
    ASSERT_TRUE(queue.runUntil([&] { return sleeper->sleeperCount() == 1; }, 10s));
    // The status callback runs once per completed pass here, so the counter stands for passes in
    // the checks below.
    EXPECT_EQ(statusCalls, 1);
    EXPECT_EQ(sleeper->requested(), std::vector<std::chrono::nanoseconds>{30s});

    // Three changes at once start one pass, 250 ms after the last one began.
    for (int i = 0; i < 3; ++i)
        e->noteChange();
    ASSERT_TRUE(queue.runUntil(
        [&] { return sleeper->requested().size() == 2 && sleeper->sleeperCount() == 1; }, 10s));
    // No virtual time has passed since the first pass began, so the full 250 ms remain. The
    // request replaces the 30 s wait, which leaves a single sleeper.
    EXPECT_EQ(sleeper->requested().back(), std::chrono::nanoseconds(250ms));
    // One millisecond short of the spacing, the pass may not have started.
    sleeper->advance(249ms);
    queue.drain();
    EXPECT_EQ(statusCalls, 1);
    sleeper->advance(1ms);
    ASSERT_TRUE(queue.runUntil([&] { return statusCalls == 2 && sleeper->sleeperCount() == 1; }, 10s));

    // A change long after the last pass began starts the next at once; without one the pacing holds.
    sleeper->advance(5s);
    e->noteChange();
    ASSERT_TRUE(queue.runUntil([&] { return statusCalls == 3 && sleeper->sleeperCount() == 1; }, 10s));
    // Without a change the normal wait applies, counted from the last pass: 29 s are not enough,
    // and one more second makes 30.
    sleeper->advance(29s);
    queue.drain();
    EXPECT_EQ(statusCalls, 3);
    sleeper->advance(1s);
    ASSERT_TRUE(queue.runUntil([&] { return statusCalls == 4; }, 10s));
    platform::runToCompletion(queue, [e]() -> Async<void> { co_await e->stop(); });
    e->noteChange(); // a change after the stop starts nothing
    queue.drain();
    EXPECT_EQ(statusCalls, 4);
    EXPECT_EQ(sleeper->sleeperCount(), 0u);
}

TEST_F(CodexMirrorEngineTest, ChangesWaitForTheBackOffWhileThePassesFail) {
    rollout(threadId(19), jsonl({meta("/work/p"), user("q"), assistant("a")}), 5s);
    relay->failCreates(std::make_exception_ptr(kit::PeltoAPIError::network(-1009)));
    auto e = engine();
    platform::runToCompletion(queue, [e]() -> Async<void> { co_await e->start(0ms); });
    ASSERT_TRUE(queue.runUntil([&] { return relay->creates() == 1 && sleeper->sleeperCount() == 1; }, 10s));
    // The first failure in a row gives 20 s by the wait table.
    EXPECT_EQ(sleeper->requested().back(), std::chrono::nanoseconds(20s));
    e->noteChange();
    queue.drain();
    // Were the change honoured as after a good pass, the next attempt would come after 250 ms,
    // long before these 19 s are over.
    sleeper->advance(19s);
    queue.drain();
    EXPECT_EQ(relay->creates(), 1) << "a change does not cut the back-off short";
    sleeper->advance(1s);
    ASSERT_TRUE(queue.runUntil([&] { return relay->creates() == 2; }, 10s));
    platform::runToCompletion(queue, [e]() -> Async<void> { co_await e->stop(); });
}

TEST_F(CodexMirrorEngineTest, TwoHundredLinesInTwoSecondsCostOneRequestPerChangeStartedPass) {
    const auto id = threadId(18);
    const auto file = rollout(id, jsonl({meta("/work/p"), user("q"), assistant("a")}), 1s);
    auto e = engine();
    platform::runToCompletion(queue, [e]() -> Async<void> { co_await e->start(0ms); });
    ASSERT_TRUE(queue.runUntil([&] { return statusCalls == 1 && sleeper->sleeperCount() == 1; }, 10s));
    const auto relayId = *state().sessions.at(id).peltoSessionId;
    ASSERT_EQ(relay->messageCount(relayId), 2u);

    // A line every 10 ms, each with the change the folder watch reports; the pacing alone would run
    // no pass in these 2 s (10 s while the thread runs).
    const int requestsBefore = relay->requests();
    const int passesBefore = statusCalls;
    for (int n = 0; n < 200; ++n) {
        std::ofstream(file, std::ios::app) << jsonl({assistant("step " + std::to_string(n))});
        // The append stamped the file with the real time, so it is set back to the manual clock
        // before the change is reported.
        touch(file, 0s);
        e->noteChange();
        // Drained before and after the step: first so the engine takes in the change, then so a
        // pass whose wait has just ended can run.
        queue.drain();
        sleeper->advance(10ms);
        queue.drain();
    }
    // Gives the last paced pass its full spacing, so lines written after the previous pass are
    // sent too. The two first messages and the 200 new ones make 202.
    sleeper->advance(250ms);
    ASSERT_TRUE(queue.runUntil([&] { return relay->messageCount(relayId) == 202u; }, 10s));
    const int passes = statusCalls - passesBefore;
    const int requests = relay->requests() - requestsBefore;
    // The loop covers 200 x 10 ms = 2000 ms and the final step 250 ms, so 2250 / 250 + 1 allows 10
    // passes. The extra one is for a pass at the very start.
    EXPECT_LE(passes, 2250 / 250 + 1) << "at most one pass per 250 ms";
    EXPECT_GE(passes, 2);
    // Sending each line on its own would take 200 requests, so each pass has to put all lines it
    // finds into one append.
    EXPECT_LE(requests, passes) << "one append per change-started pass, nothing more";
    platform::runToCompletion(queue, [e]() -> Async<void> { co_await e->stop(); });
}

} // namespace
} // namespace zentrova::app
