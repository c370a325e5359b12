// Durable commits of the live window and the acknowledgements behind them: the detail-cache items
// of a window, which sequences become acknowledgeable and how the target moves over gaps, the save
// debounce, one window commit at a time, the bounded commit retries, and the acknowledgement flush
// against the relay's answers.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/tests/SyncEngineDecodeFixtures.hpp"
#include "kit/tests/SyncEngineLiveGate.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zentrova::kit::sync_engine_testing {
namespace {

// Drives the engine's commit path with a controllable gate in place of the detail cache and a
// routed HTTP answer in place of the relay. Rows are placed in the engine's timelines, saves turn
// them into gate commits, and committed sequences move a per-session target that a delayed flush
// sends. Engine state is read and changed inside `onEngine`, while delays pass only when the
// harness clock is advanced. Tests therefore advance the clock first and then wait for commits,
// since a timer may start a commit that still has to finish. The gate can hold, fail or refuse
// commits, which exposes the states between a save and its outcome.
const std::string commitAckRoute = "POST /v1/kx/ack";

// The text is pasted into the JSON without escaping, so it must contain no quote, backslash or
// control character.
std::string commitReply(std::string_view text) {
    return R"({"role":"agent","content":{"text":")" + std::string(text) + R"("}})";
}

// Unlike an agent reply, the user's content also names its type. The same rule on unescaped text
// applies.
std::string commitUser(std::string_view text) {
    return R"({"role":"user","content":{"type":"text","text":")" + std::string(text) + R"("}})";
}

// Shared setup for one engine with a gate, a fixed client id and a recording acknowledgement
// route. The destructor lets running work end before the members that the route writes to are
// destroyed.
class SyncEngineCommitTest : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so the gate declared last already exists
    // when it is handed to the engine.
    SyncEngineCommitTest() {
        harness.make();
        harness.onEngine([this](SyncCoordinator& engine) {
            SyncCoordinatorTestPeer::detailCacheGate(engine) = gate;
            SyncCoordinatorTestPeer::relayClientID(engine) = [] {
                return std::optional<std::string>("device-1");
            };
        });
        harness.routes->route(commitAckRoute, [this](const platform::HttpRequest& request) {
            auto body = platform::Json::parse(request.body ? *request.body : std::string("{}"));
            // One cursor per request is expected, so the first entry stands for the whole request.
            const auto& cursor = body["cursors"][0];
            const std::string session = cursor["sessionId"].get<std::string>();
            {
                // The lock covers both lists, so a session, its sequence and the client id of one
                // request are recorded together.
                std::lock_guard lock(acksMutex);
                acks.emplace_back(session, cursor["ackedSeq"].get<std::int64_t>());
                clientIds.push_back(body["clientId"].get<std::string>());
            }
            platform::HttpResponse response;
            // A session without an entry in `answers` is accepted, so a test needs to name only
            // the sessions that should be answered differently.
            auto answer = answers.find(session);
            response.status = answer == answers.end() ? 200 : answer->second.first;
            response.body = answer == answers.end() ? R"({"success":true})" : answer->second.second;
            return response;
        });
    }
    // Runs before the members are torn down, so a commit or flush still pending at the end of a
    // test finishes while the route's lists and mutex exist.
    ~SyncEngineCommitTest() override { settle(); }

    /// Opens `session` ("s" unless told) with relay rows 1...count, every one committable.
    void open(std::int64_t count, const std::string& session = "s") {
        // Writes straight into the engine's timelines and starts no save, so the gate's counts
        // stay at zero until the test itself saves.
        harness.onEngine([count, session](SyncCoordinator& engine) {
            std::vector<SessionMessage> raw;
            for (std::int64_t seq = 1; seq <= count; ++seq)
                raw.push_back(decodeFixtureMessage("m" + std::to_string(seq), seq, commitReply("row")));
            auto merged = SyncCoordinator::mergeTimeline({}, {}, raw, decodeFixtureCrypto());
            SyncCoordinatorTestPeer::openTimelines(engine)[session] = merged.timeline;
            SyncCoordinatorTestPeer::rawTimelines(engine)[session] = merged.raw;
        });
    }
    // Polls the engine's commit tasks and drains the queue between polls. The harness clock does
    // not move here, so a save waiting for its debounce or a commit waiting for its retry is not
    // run by this call.
    void waitForCommits() {
        EXPECT_TRUE(zentrova::testing::eventually(
            [&] {
                bool idle = false;
                harness.onEngine([&](SyncCoordinator& engine) {
                    idle = SyncCoordinatorTestPeer::commitTasks(engine).empty();
                });
                return idle;
            },
            std::chrono::seconds(10), [&] { harness.queue.drain(); }));
    }
    // Three seconds cover both the half-second save debounce and the 2 s acknowledgement debounce.
    // The first wait lets running commits set their targets before the clock moves; the second
    // catches commits that the clock started. A commit retry, due after 5 s, stays outside this
    // span.
    void settle() {
        waitForCommits();
        harness.advance(std::chrono::seconds(3));
        waitForCommits();
    }
    // Returns a copy made under the lock, so the caller can compare it while the route may still
    // be recording.
    std::vector<std::pair<std::string, std::int64_t>> sentAcks() {
        std::lock_guard lock(acksMutex);
        return acks;
    }

    // Declared before the harness: its stop flushes acknowledgements through the route below.
    std::mutex acksMutex;
    std::vector<std::pair<std::string, std::int64_t>> acks;
    std::vector<std::string> clientIds;
    /// Status and body by session; 200 for the others.
    std::map<std::string, std::pair<int, std::string>> answers;
    SyncEngineHarness harness;
    std::shared_ptr<SyncEngineLiveGate> gate = std::make_shared<SyncEngineLiveGate>();
};

// Six messages are offered, each differing from a plain row in one respect, to show which part of
// an item comes from the window, which from the timeline and which from the encrypted body.
TEST_F(SyncEngineCommitTest, ItemsCarryRolesBodiesAndSearchTextOfTheWindow) {
    harness.onEngine([](SyncCoordinator& engine) {
        const auto crypto = decodeFixtureCrypto();
        auto user = decodeFixtureMessage("u1", 1, commitUser("question"), "local-1");
        auto step = decodeFixtureMessage("a2", 2, commitReply("working on it"));
        auto final = decodeFixtureMessage("a3", 3, commitReply("done"));
        auto broken = decodeFixtureMessage("x4", 4, commitReply("lost"));
        // This text is not base64, so no body can be decoded: the item is still made, but with no
        // body, a size of 0 and the role "system".
        broken.content.c = "!!";
        auto unlisted = decodeFixtureMessage("n5", 5, commitReply("not in the timeline"));
        auto merged = SyncCoordinator::mergeTimeline({}, {}, {user, step, final, broken}, crypto);
        auto outsider = decodeFixtureMessage("o6", 6, commitReply("not in the window"));
        std::vector<SessionMessage> raw = merged.raw;
        // Added to the raw window after the merge, so it has a body to store but no timeline row
        // to supply a role or search text.
        raw.push_back(unlisted);

        // `outsider` is offered as a message but is missing from `raw`, which makes it the one of
        // the six that yields no item.
        auto items =
            engine.persistItems("s", {user, step, final, broken, unlisted, outsider}, merged.timeline, raw);
        ASSERT_EQ(items.size(), 5u) << "messages outside the window give no item";
        struct Expect {
            const char* id;
            const char* role;
            std::optional<std::string> plaintext;
            bool body;
        } expected[] = {
            {"u1", "user", "question", true},     {"a2", "agent", "", true},
            {"a3", "agent", "done", true},        {"x4", "system", std::nullopt, false},
            {"n5", "system", std::nullopt, true},
        };
        for (std::size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(expected[i].id);
            EXPECT_EQ(items[i].messageID, expected[i].id);
            EXPECT_EQ(items[i].nativeRecordID, expected[i].id);
            EXPECT_EQ(items[i].role, expected[i].role);
            EXPECT_EQ(items[i].kind, "text");
            EXPECT_EQ(items[i].plaintext, expected[i].plaintext);
            EXPECT_EQ(items[i].bodyEnc.has_value(), expected[i].body);
            // The size counts the decoded bytes of the body, not the longer base64 text, and is 0
            // when there is no body.
            EXPECT_EQ(items[i].sizeBytes,
                      items[i].bodyEnc ? static_cast<std::int64_t>(items[i].bodyEnc->size()) : 0);
        }
        EXPECT_EQ(items[0].originLocalID, "local-1");
        EXPECT_EQ(items[0].createdMs, user.createdAt);
        // The stored body is the ciphertext as decoded from base64; it is not decrypted on the way
        // to the cache.
        EXPECT_EQ(items[0].bodyEnc, SessionCrypto::decodeBase64(user.content.c));
    });
}

// Commits seven rows of which two can be acknowledged. The others are written as well, but each is
// excluded from acknowledgement for a different reason.
TEST_F(SyncEngineCommitTest, OnlyReadableRelayRowsWithBodiesBecomeAcknowledgeable) {
    harness.onEngine([](SyncCoordinator& engine) {
        const auto crypto = decodeFixtureCrypto();
        auto one = decodeFixtureMessage("m1", 1, commitReply("one"));
        // An ordinary readable row with a sequence; its id of the history form is what sets it
        // apart from "m1".
        auto history = decodeFixtureMessage("kxh-3-abc-0", 2, commitReply("from the computer"));
        auto bodiless = decodeFixtureMessage("m3", 3, commitReply("three"));
        bodiless.content.c = "";
        auto unreadable = decodeFixtureMessage("m4", 4, commitReply("four"));
        // Valid base64 of 40 bytes that the fixture's crypto did not produce, so this row has a
        // body, unlike "m3", but cannot be read.
        unreadable.content.c = Base64Coding::encode(platform::Bytes(40, 9));
        auto receipt = decodeFixtureMessage("m5", 5, commitUser("five"));
        auto six = decodeFixtureMessage("m6", 6, commitReply("six"));
        auto zero = decodeFixtureMessage("m0", 0, commitReply("before the relay numbered"));
        auto merged = SyncCoordinator::mergeTimeline(
            {}, {}, {zero, one, history, bodiless, unreadable, receipt, six}, crypto);
        // The flag is set by hand after the merge, so row 5 differs from a normal user row in this
        // one respect.
        for (auto& row : merged.timeline)
            if (row.id == "m5")
                row.isReceiptOnly = true;
        engine.commitDurably("s", merged.raw, merged.timeline, merged.raw, std::nullopt);
    });
    waitForCommits();
    harness.onEngine([](SyncCoordinator& engine) {
        // Sequence 1 moves the target from 0 to 1. Since 2, 3, 4 and 5 do not count, 6 cannot join
        // the run and waits among the durable sequences. Sequence 0 adds nothing to either.
        EXPECT_EQ(SyncCoordinatorTestPeer::relayAckTarget(engine)["s"], 1);
        EXPECT_EQ(SyncCoordinatorTestPeer::relayDurableServerSeqs(engine)["s"], (std::set<std::int64_t>{6}));
        EXPECT_EQ(SyncCoordinatorTestPeer::committedMessageIDs(engine)["s"].size(), 7u)
            << "every item counts as committed";
    });
    ASSERT_EQ(gate->commitCount(), 1u);
}

// Calls the target logic directly, without commits, using one session name per scenario so that
// their marks and waiting sets do not mix.
TEST_F(SyncEngineCommitTest, TheTargetMovesOnlyAcrossClosedGaps) {
    harness.onEngine([](SyncCoordinator& engine) {
        // The run goes 1, 2 and stops at the missing 3, leaving 4 waiting. Adding 3 next carries
        // the target over both 3 and 4 and empties the set.
        engine.advanceRelayAck("s", {1, 2, 4});
        EXPECT_EQ(SyncCoordinatorTestPeer::relayAckTarget(engine)["s"], 2);
        EXPECT_EQ(SyncCoordinatorTestPeer::relayDurableServerSeqs(engine)["s"], (std::set<std::int64_t>{4}));
        EXPECT_TRUE(SyncCoordinatorTestPeer::relayAckTask(engine));
        engine.advanceRelayAck("s", {3});
        EXPECT_EQ(SyncCoordinatorTestPeer::relayAckTarget(engine)["s"], 4);
        EXPECT_TRUE(SyncCoordinatorTestPeer::relayDurableServerSeqs(engine)["s"].empty());

        // With a mark of 10 the run starts at 11, not at 1. Sequence 5 lies below the mark and 12
        // waits for 11, so the target stays at 10. Once 11 arrives the run reaches 12, and the
        // stale 5 is dropped along with the used entries.
        SyncCoordinatorTestPeer::relayAckHighWater(engine)["t"] = 10;
        engine.advanceRelayAck("t", {5, 12});
        EXPECT_EQ(SyncCoordinatorTestPeer::relayAckTarget(engine)["t"], 10)
            << "at the acknowledged mark: nothing to send";
        EXPECT_EQ(SyncCoordinatorTestPeer::relayDurableServerSeqs(engine)["t"],
                  (std::set<std::int64_t>{5, 12}));
        engine.advanceRelayAck("t", {11});
        EXPECT_EQ(SyncCoordinatorTestPeer::relayAckTarget(engine)["t"], 12);
        EXPECT_TRUE(SyncCoordinatorTestPeer::relayDurableServerSeqs(engine)["t"].empty());

        // The relay's numbers reach the largest one without the run stepping past it.
        constexpr auto top = std::numeric_limits<std::int64_t>::max();
        SyncCoordinatorTestPeer::relayAckHighWater(engine)["w"] = top - 2;
        // The larger value comes first, so the result must not depend on the order of the input.
        // The run goes from `top - 2` over `top - 1` to `top`, where adding one more would
        // overflow.
        engine.advanceRelayAck("w", {top, top - 1});
        EXPECT_EQ(SyncCoordinatorTestPeer::relayAckTarget(engine)["w"], top);
        EXPECT_TRUE(SyncCoordinatorTestPeer::relayDurableServerSeqs(engine)["w"].empty());

        // The values run from 3 to 20007, which is 20005 of them, and none can join a run because
        // 1 and 2 are missing. The set is capped at 20000, so 3 to 20002 remain and the top five
        // go. Keeping the smallest preserves those nearest to the gap.
        std::vector<std::int64_t> many;
        for (std::int64_t seq = 3; seq < 3 + 20'005; ++seq)
            many.push_back(seq);
        engine.advanceRelayAck("u", many);
        EXPECT_EQ(SyncCoordinatorTestPeer::relayDurableServerSeqs(engine)["u"].size(), 20'000u);
        EXPECT_EQ(*SyncCoordinatorTestPeer::relayDurableServerSeqs(engine)["u"].rbegin(), 20'002)
            << "the smallest are kept";
    });
}

// Follows the counts of one session through an immediate save, a delayed one, a flushed one and a
// refused one.
TEST_F(SyncEngineCommitTest, SavesAreDebouncedToOneMoreAfterHalfASecond) {
    open(3);
    // The first call commits at once, the second schedules a delayed save, and the third joins the
    // one already scheduled. That makes two commits for three calls.
    harness.onEngine([](SyncCoordinator& engine) {
        engine.persistMessages("s");
        engine.persistMessages("s");
        EXPECT_TRUE(SyncCoordinatorTestPeer::persistTasks(engine).contains("s"));
        engine.persistMessages("s");
    });
    waitForCommits();
    EXPECT_EQ(gate->commitCount(), 1u);
    // One millisecond short of the half second, so the delayed save must still be waiting.
    harness.advance(std::chrono::milliseconds(499));
    waitForCommits();
    EXPECT_EQ(gate->commitCount(), 1u);
    harness.advance(std::chrono::milliseconds(1));
    waitForCommits();
    EXPECT_EQ(gate->commitCount(), 2u);
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_FALSE(SyncCoordinatorTestPeer::persistTasks(engine).contains("s"));
        // The delayed save opens a new debounce span of its own, so this call is scheduled and not
        // run at once.
        engine.persistMessages("s");
        EXPECT_TRUE(SyncCoordinatorTestPeer::persistTasks(engine).contains("s"))
            << "0 s after the delayed save";
    });
    harness.onEngine([](SyncCoordinator& engine) { engine.flushPendingPersists(); });
    waitForCommits();
    EXPECT_EQ(gate->commitCount(), 3u) << "a flush runs the scheduled save at once";
    harness.onEngine(
        [](SyncCoordinator& engine) { EXPECT_TRUE(SyncCoordinatorTestPeer::persistTasks(engine).empty()); });
    // Goes well past the half second, so a scheduled save that the flush had left behind would
    // show up as a fourth commit.
    harness.advance(std::chrono::seconds(1));
    waitForCommits();
    EXPECT_EQ(gate->commitCount(), 3u) << "the cancelled save does not run";

    // Attempts are counted as well as commits, because a refused attempt would not change the
    // commit count.
    gate->persists = false;
    harness.onEngine([](SyncCoordinator& engine) { engine.persistMessagesNow("s"); });
    EXPECT_EQ(gate->attempts(), 3u) << "a gate that keeps nothing is not asked";
}

TEST_F(SyncEngineCommitTest, AWindowSavedDuringItsCommitIsWrittenOnceMoreAfterIt) {
    open(2);
    // Holding the gate keeps the first commit running while the window changes under it.
    gate->hold();
    harness.onEngine([](SyncCoordinator& engine) { engine.persistMessagesNow("s"); });
    harness.onEngine([](SyncCoordinator& engine) {
        // The new row goes in after the first commit has taken its items, so it can appear only in
        // a later one. The two saves that follow collapse into a single further commit.
        SyncCoordinatorTestPeer::rawTimelines(engine)["s"].push_back(
            decodeFixtureMessage("m3", 3, commitReply("newer")));
        engine.persistMessagesNow("s");
        engine.persistMessagesNow("s");
        EXPECT_EQ(SyncCoordinatorTestPeer::commitTasks(engine).size(), 1u)
            << "the saves wait for the running commit";
    });
    gate->release();
    waitForCommits();
    const auto commits = gate->commits();
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(commits[0].items.size(), 2u);
    ASSERT_EQ(commits[1].items.size(), 3u) << "the second commit writes the window as it is then";
    EXPECT_EQ(commits[1].items.back().messageID, "m3");

    // A failed commit leaves the next write to its retry.
    gate->hold();
    // One failure is armed while the gate is held. Attempt 3 fails, and the save made meanwhile
    // does not start an attempt of its own; the retry 5 s later is attempt 4 and succeeds, giving
    // the third commit.
    gate->failuresLeft = 1;
    harness.onEngine([](SyncCoordinator& engine) { engine.persistMessagesNow("s"); });
    harness.onEngine([](SyncCoordinator& engine) { engine.persistMessagesNow("s"); });
    gate->release();
    waitForCommits();
    EXPECT_EQ(gate->attempts(), 3u);
    harness.advance(std::chrono::seconds(5));
    waitForCommits();
    EXPECT_EQ(gate->attempts(), 4u);
    EXPECT_EQ(gate->commitCount(), 3u);
}

// Separates the automatic retries, which are bounded, from explicit saves, which are not.
TEST_F(SyncEngineCommitTest, FailedCommitsRetryFiveTimesFiveSecondsApart) {
    open(2);
    // Seven failures cover the first attempt, its five retries and one explicit save, so that the
    // eighth attempt is the first to succeed.
    gate->failuresLeft = 7;
    harness.onEngine([](SyncCoordinator& engine) { engine.persistMessagesNow("s"); });
    waitForCommits();
    for (std::size_t retry = 1; retry <= 5; ++retry) {
        SCOPED_TRACE(retry);
        // In each round the attempt count stays at `retry` until the last millisecond and then
        // rises by one. In round 1 it is 1 after 4999 ms and 2 after 5000 ms, and round 5 ends at
        // 6.
        harness.advance(std::chrono::milliseconds(4'999));
        waitForCommits();
        EXPECT_EQ(gate->attempts(), retry);
        harness.advance(std::chrono::milliseconds(1));
        waitForCommits();
        EXPECT_EQ(gate->attempts(), retry + 1);
    }
    harness.advance(std::chrono::seconds(30));
    waitForCommits();
    EXPECT_EQ(gate->attempts(), 6u) << "the sixth failure schedules none";
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_EQ(SyncCoordinatorTestPeer::commitFailures(engine)["s"], 6);
        EXPECT_FALSE(SyncCoordinatorTestPeer::commitRetryTasks(engine).contains("s"));
        // Used-up retries do not block the session: this save makes the seventh attempt, which
        // takes the last armed failure.
        engine.persistMessagesNow("s");
    });
    waitForCommits();
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_EQ(SyncCoordinatorTestPeer::commitFailures(engine)["s"], 7) << "a later save still runs";
        engine.persistMessagesNow("s");
    });
    waitForCommits();
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_FALSE(SyncCoordinatorTestPeer::commitFailures(engine).contains("s"))
            << "a success resets the count";
        // The target moves with the successful commit, covering rows 1 and 2; the failed attempts
        // before it acknowledged nothing.
        EXPECT_EQ(SyncCoordinatorTestPeer::relayAckTarget(engine)["s"], 2);
    });
    EXPECT_EQ(gate->commitCount(), 1u);
}

// Each case gives session "hi" a particular answer and accepts "lo", then checks which requests
// went out and what the engine remembers of both. A request for "lo" after the failed "hi" shows
// whether the flush went on.
TEST_F(SyncEngineCommitTest, AcknowledgementsGoHighestFirstAndFollowTheRelaysAnswer) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::vector<std::pair<std::string, std::int64_t>> sent;
        bool unsupported;
        std::map<std::string, std::int64_t> highWater;
        std::map<std::string, std::int64_t> targets;
    } cases[] = {
        {"accepted",
         200,
         R"({"success":true})",
         {{"hi", 50}, {"lo", 10}},
         false,
         {{"hi", 50}, {"lo", 10}},
         {}},
        {"an answer that does not decode",
         200,
         "[]",
         {{"hi", 50}, {"lo", 10}},
         false,
         {{"hi", 50}, {"lo", 10}},
         {}},
        {"400 drops one session",
         400,
         R"({"error":"bad cursor"})",
         {{"hi", 50}, {"lo", 10}},
         false,
         {{"lo", 10}},
         {}},
        {"404 of a missing session",
         404,
         R"({"error":"Session not found"})",
         {{"hi", 50}, {"lo", 10}},
         false,
         {{"lo", 10}},
         {}},
        {"404 without the endpoint", 404, R"({"error":"Not Found"})", {{"hi", 50}}, true, {}, {}},
        {"405", 405, R"({"error":"Method Not Allowed"})", {{"hi", 50}}, true, {}, {}},
        {"409 waits for the next flush",
         409,
         R"({"error":"busy"})",
         {{"hi", 50}},
         false,
         {},
         {{"hi", 50}, {"lo", 10}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Declared before the harness so that it outlives it, because the route's handler writes
        // into it by reference.
        std::vector<std::pair<std::string, std::int64_t>> seen;
        SyncEngineHarness harness;
        harness.make();
        harness.routes->route(commitAckRoute, [&](const platform::HttpRequest& request) {
            auto body = platform::Json::parse(*request.body);
            const std::string session = body["cursors"][0]["sessionId"].get<std::string>();
            seen.emplace_back(session, body["cursors"][0]["ackedSeq"].get<std::int64_t>());
            platform::HttpResponse response;
            response.status = session == "hi" ? k.status : 200;
            response.body = session == "hi" ? k.body : R"({"success":true})";
            return response;
        });
        harness.onEngine([](SyncCoordinator& engine) {
            SyncCoordinatorTestPeer::relayClientID(engine) = [] {
                return std::optional<std::string>("device-1");
            };
            // A sequence beyond the run, placed beforehand, shows later whether an accepted
            // acknowledgement leaves waiting sequences alone.
            SyncCoordinatorTestPeer::relayDurableServerSeqs(engine)["hi"] = {60};
            // "lo" is advanced first, yet "hi" is expected first in the requests, so the order
            // follows the target, 50 before 10, and not the order of arrival.
            engine.advanceRelayAck("lo", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
            std::vector<std::int64_t> hi;
            for (std::int64_t seq = 1; seq <= 50; ++seq)
                hi.push_back(seq);
            engine.advanceRelayAck("hi", hi);
        });
        // The debounce is checked to the millisecond: nothing at 1999 ms, and the whole flush at
        // 2000 ms.
        harness.advance(std::chrono::milliseconds(1'999));
        EXPECT_TRUE(seen.empty()) << "debounced 2 s";
        harness.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(seen, k.sent);
        // This holds for each case, also where the relay refuses, so the stored cursor can be
        // ahead of the mark the engine keeps in memory.
        EXPECT_EQ(harness.cursorStore->highWater["hi"], 50) << "recorded before it was sent";
        harness.onEngine([&k](SyncCoordinator& engine) {
            EXPECT_EQ(SyncCoordinatorTestPeer::relayAckUnsupported(engine), k.unsupported);
            EXPECT_EQ(SyncCoordinatorTestPeer::relayAckHighWater(engine), k.highWater);
            EXPECT_EQ(SyncCoordinatorTestPeer::relayAckTarget(engine), k.targets);
            // Once the endpoint is known to be missing, the waiting sequences are cleared, and new
            // commits neither collect any nor schedule a flush.
            if (k.unsupported) {
                EXPECT_TRUE(SyncCoordinatorTestPeer::relayDurableServerSeqs(engine).empty());
                engine.advanceRelayAck("lo", {11, 13});
                EXPECT_TRUE(SyncCoordinatorTestPeer::relayDurableServerSeqs(engine).empty())
                    << "later commits change nothing";
                EXPECT_FALSE(SyncCoordinatorTestPeer::relayAckTask(engine));
            }
            // The mark for "hi" is 50 and 51 to 59 are missing, so 60 has to go on waiting.
            if (k.highWater.contains("hi")) {
                EXPECT_EQ(SyncCoordinatorTestPeer::relayDurableServerSeqs(engine)["hi"],
                          (std::set<std::int64_t>{60}));
            }
        });
        // Longer than the debounce, so a flush that rescheduled itself after a 409 would be seen.
        // The kept targets wait for something else to schedule the next one.
        harness.advance(std::chrono::seconds(5));
        EXPECT_EQ(seen.size(), k.sent.size()) << "nothing more is sent";
    }
}

// A flush without a usable client id ends without a request but must not lose what was committed,
// so the target can still be sent later.
TEST_F(SyncEngineCommitTest, NoClientIdSendsNothingAndKeepsTheTargets) {
    harness.onEngine([](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::relayClientID(engine) = [] { return std::optional<std::string>(""); };
        engine.advanceRelayAck("s", {1, 2});
    });
    harness.advance(std::chrono::seconds(3));
    EXPECT_TRUE(sentAcks().empty());
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_EQ(SyncCoordinatorTestPeer::relayAckTarget(engine)["s"], 2);
        SyncCoordinatorTestPeer::relayClientID(engine) = [] {
            return std::optional<std::string>("device-1");
        };
        // The fruitless flush has ended and did not schedule another, and setting the id does not
        // start one either, which is why the test schedules it by hand.
        EXPECT_FALSE(SyncCoordinatorTestPeer::relayAckTask(engine));
        engine.scheduleRelayAck();
    });
    harness.advance(std::chrono::seconds(2));
    // The kept target goes out as one request for 2, carrying the id that is current when the
    // flush runs.
    EXPECT_EQ(sentAcks(), (std::vector<std::pair<std::string, std::int64_t>>{{"s", 2}}));
    EXPECT_EQ(clientIds, (std::vector<std::string>{"device-1"}));
}

// A stop ends the commits' afterlife: the retry of a commit that failed before it never runs, and the
// stopped engine starts no commit and schedules no save until it starts again.
TEST_F(SyncEngineCommitTest, AStoppedEngineRetriesNothingAndCommitsNothingUntilItStarts) {
    open(2);
    // One armed failure leaves a retry pending at the moment of the stop.
    gate->failuresLeft = 1;
    harness.onEngine([](SyncCoordinator& engine) { engine.persistMessagesNow("s"); });
    waitForCommits();
    harness.onEngine([](SyncCoordinator& engine) {
        ASSERT_TRUE(SyncCoordinatorTestPeer::commitRetryTasks(engine).contains("s"));
    });
    harness.run([engine = harness.engine]() -> platform::Async<void> { co_await engine->stop(); });
    // Six times the retry delay, so a retry that had survived the stop would have run by now.
    harness.advance(std::chrono::seconds(30));
    waitForCommits();
    EXPECT_EQ(gate->attempts(), 1u) << "the failed commit is not retried after the stop";

    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_TRUE(SyncCoordinatorTestPeer::commitRetryTasks(engine).empty());
        // Tries the three ways to a commit on the stopped engine: an immediate save, a debounced
        // save and a direct commit. None may leave a task behind.
        engine.persistMessagesNow("s");
        engine.persistMessages("s");
        const auto& raw = SyncCoordinatorTestPeer::rawTimelines(engine)["s"];
        EXPECT_FALSE(engine.commitDurably("s", raw, SyncCoordinatorTestPeer::openTimelines(engine)["s"], raw,
                                          std::nullopt))
            << "a stopped engine refuses a commit";
        EXPECT_TRUE(SyncCoordinatorTestPeer::commitTasks(engine).empty());
        EXPECT_TRUE(SyncCoordinatorTestPeer::persistTasks(engine).empty());
    });
    harness.advance(std::chrono::seconds(1));
    waitForCommits();
    EXPECT_EQ(gate->attempts(), 1u);

    // Neither list answers, so the start's refresh leaves the timeline as it is.
    harness.routes->answerJSON("GET /v2/sessions", 503, {{"error", "unavailable"}});
    harness.routes->answerJSON("GET /v1/machines", 503, {{"error", "unavailable"}});
    harness.run([engine = harness.engine]() -> platform::Async<void> { co_await engine->start(); });
    // The rows opened before the stop are still in the timeline, and the one armed failure was
    // spent on the first attempt, so this commit succeeds as the first one counted.
    harness.onEngine([](SyncCoordinator& engine) { engine.persistMessagesNow("s"); });
    waitForCommits();
    EXPECT_EQ(gate->commitCount(), 1u) << "a started engine commits again";
}

// A stop starts no commit while it waits for those in flight, so a session that keeps saving cannot
// hold it; what is saved meanwhile (a window saved again during its running commit, a save within the
// debounce, a first save) is written before the stop returns, and nothing after it.
TEST_F(SyncEngineCommitTest, SavesDuringAStopsWaitStartNoCommitAndAreWrittenBeforeItEnds) {
    // Three sessions with two rows each stand for the three kinds of late save: "s" has a running
    // commit, "t" was saved a moment ago, and "u" has not been saved.
    for (const char* session : {"s", "t", "u"})
        open(2, session);
    harness.onEngine([](SyncCoordinator& engine) { engine.persistMessagesNow("t"); });
    waitForCommits();
    gate->hold();
    harness.onEngine([](SyncCoordinator& engine) { engine.persistMessagesNow("s"); });
    // `begin` returns while the stop is still under way, so the test can save during its wait.
    // Running the stop to its end here would block, as the held gate is released further down.
    auto stopping =
        harness.begin([engine = harness.engine]() -> platform::Async<void> { co_await engine->stop(); });
    EXPECT_FALSE(stopping.isFinished()) << "the stop waits for the commit";
    harness.onEngine([](SyncCoordinator& engine) {
        for (const char* session : {"s", "t"})
            SyncCoordinatorTestPeer::rawTimelines(engine)[session].push_back(
                decodeFixtureMessage("m3", 3, commitReply("newer")));
        engine.persistMessagesNow("s"); // its window's commit runs
        engine.persistMessages("t");    // within the debounce of its last save
        engine.persistMessages("u");
        EXPECT_EQ(SyncCoordinatorTestPeer::commitTasks(engine).size(), 1u) << "no commit starts meanwhile";
    });
    gate->release();
    ASSERT_TRUE(zentrova::testing::eventually([&] { return stopping.isFinished(); }, std::chrono::seconds(20),
                                              [&] { harness.queue.drain(); }));
    // Taken once the stop has finished, as the baseline for the check that nothing follows.
    const auto written = gate->commitCount();
    std::map<std::string, std::size_t> lastItems;
    // Later commits overwrite earlier ones, leaving the item count of each session's last write.
    // For "s" that is first 2 and then 3, the held commit having begun before "m3" was added.
    for (const auto& commit : gate->commits())
        lastItems[commit.sessionID] = commit.items.size();
    EXPECT_EQ(lastItems, (std::map<std::string, std::size_t>{{"s", 3}, {"t", 3}, {"u", 2}}))
        << "each session's last save is written whole";
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_TRUE(SyncCoordinatorTestPeer::commitTasks(engine).empty());
        EXPECT_TRUE(SyncCoordinatorTestPeer::persistTasks(engine).empty());
    });
    // Moves the clock past both debounces, so a save or flush left scheduled would run and raise
    // the count.
    settle();
    EXPECT_EQ(gate->commitCount(), written) << "nothing is written after the stop";
}

// A wipe waits for a commit whose blocking work it meets; the commit lands before the wipe's steps,
// which then forget it: nothing of the wiped account is written, marked committed or acknowledged
// after the wipe.
TEST_F(SyncEngineCommitTest, ACommitHeldAcrossAWipeLeavesNothingAfterIt) {
    open(2);
    gate->hold();
    harness.onEngine([](SyncCoordinator& engine) { engine.persistMessagesNow("s"); });
    // Started without waiting for its end, because the wipe cannot finish until the gate is
    // released below.
    auto wipe = harness.begin(
        [engine = harness.engine]() -> platform::Async<void> { co_await engine->wipeLocalData(); });
    EXPECT_FALSE(wipe.isFinished()) << "the wipe waits for the commit";
    harness.onEngine([](SyncCoordinator& engine) {
        // A save during the wipe's wait must not add a second commit beside the held one.
        engine.persistMessagesNow("s");
        EXPECT_EQ(SyncCoordinatorTestPeer::commitTasks(engine).size(), 1u) << "no commit starts meanwhile";
    });
    gate->release();
    ASSERT_TRUE(zentrova::testing::eventually([&] { return wipe.isFinished(); }, std::chrono::seconds(20),
                                              [&] { harness.queue.drain(); }));
    const auto written = gate->commitCount();
    harness.onEngine([](SyncCoordinator& engine) {
        // The held commit lands and would normally mark its rows as committed and set a target of
        // 2. Both must be gone, along with the scheduled flush, by the time the wipe finishes.
        EXPECT_TRUE(SyncCoordinatorTestPeer::committedMessageIDs(engine).empty());
        EXPECT_TRUE(SyncCoordinatorTestPeer::relayAckTarget(engine).empty());
        EXPECT_FALSE(SyncCoordinatorTestPeer::relayAckTask(engine));
        EXPECT_TRUE(SyncCoordinatorTestPeer::commitTasks(engine).empty());
    });
    // Passes the 2 s acknowledgement debounce, so a flush that had outlived the wipe would reach
    // the route and show up in the recorded list.
    settle();
    EXPECT_EQ(gate->commitCount(), written) << "nothing is written after the wipe";
    EXPECT_TRUE(sentAcks().empty()) << "nothing is acknowledged for the wiped account";
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
