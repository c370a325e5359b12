// Opening a session and paging its older history against the local relay: messages sealed under the
// session's data key as a computer posts them, a cold open that shows the newest 30 decrypted rows,
// and older pages down to the first message. Then the computer's own transcript through the relay's
// rpc-call daemon ("kx-history-page", testing/relay/routes/rpc-history.js): a hole cut out of the
// relay's copy is filled from it at the next catch-up, and history older than the relay's copy is
// paged from it below the oldest relay row.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Sync/RelayHistoryMaterializer.hpp"
#include "kit/tests/SyncEngineComputerCallsSupport.hpp"
#include "kit/tests/SyncEngineListFixture.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"
#include "kit/tests/SyncEngineTimelineRelaySuite.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace zentrova::kit::sync_engine_testing {
namespace {

using namespace std::chrono_literals;
using platform::Json;

using kit::testing::listFixtureDataKey;
using kit::testing::listFixtureRequests;
using kit::testing::ListFixtureSession;
using kit::testing::seedListFixture;

// Adds nothing to the shared relay suite; the name only groups the test. The session is seeded and
// its messages posted before the engine is built, so the first open finds all of them on the
// relay. From there the test goes by row numbers: one message per row, counted from 1.
class SyncEngineTimelineIntegrationTest : public SyncEngineTimelineRelaySuite {};

TEST_F(SyncEngineTimelineIntegrationTest, AColdOpenShowsTheNewestRowsAndOlderPagesReachTheFirst) {
    SyncEngineHarness harness;
    ListFixtureSession session;
    session.id = "c0";
    seedListFixture(relay(), harness.credentials.token, harness.accountKeys(), {session});
    // 75 is two full pages of 30 and a rest of 15, so the open and the two older loads below each
    // end at a different kind of boundary: newest rows, a full page, and a short page that reaches
    // row 1.
    post(harness, "c0", 75);
    harness.make(relayClient(harness));
    auto engine = harness.engine;
    // Engine coroutines have to run on the engine's strand, so the operation is wrapped in a body
    // that runOn takes over. The engine pointer and the operation are captured by value, so the
    // coroutine does not depend on this helper's parameters. Results come back through the
    // references the caller's lambda captured, which are read as soon as run returns.
    auto onStrand = [&](std::function<platform::Async<void>(SyncCoordinator&)> op) {
        harness.run([engine, op]() -> platform::Async<void> {
            std::function<platform::Async<void>()> body = [engine, op]() -> platform::Async<void> {
                co_await op(*engine);
            };
            co_await platform::Runtime::runOn(engine->strand(), std::move(body));
        });
    };

    std::vector<TimelineMessage> rows;
    onStrand([&](SyncCoordinator& e) -> platform::Async<void> { rows = co_await e.openSession("c0"); });
    ASSERT_EQ(rows.size(), 30u) << "the newest 30, the session's record fetched by id first";
    // 75 - 30 + 1 = 46, so the opening page covers rows 46 to 75, oldest first.
    EXPECT_EQ(rows.front().seq, 46);
    EXPECT_EQ(rows.back().seq, 75);
    EXPECT_EQ(rows.back().text, "reply 75");
    EXPECT_FALSE(rows.back().isEncryptedPlaceholder);
    // The computer's post went to the same path; the engine's reads are the ones with a position.
    std::vector<std::string> pages;
    for (const auto& url : listFixtureRequests(relay(), "/v3/sessions/c0/messages"))
        if (url.find("_seq=") != std::string::npos)
            pages.push_back(url);
    ASSERT_EQ(pages.size(), 1u);
    // A cold open has no row to page below, so it asks for what lies before the largest signed
    // 32-bit number, which amounts to the newest page. Exactly one such read is expected, so
    // opening must not go on to fetch older rows by itself.
    EXPECT_NE(pages[0].find("before_seq=2147483647"), std::string::npos);
    EXPECT_NE(pages[0].find("max_bytes=262144"), std::string::npos);

    std::vector<bool> more;
    for (int i = 0; i < 2; ++i)
        onStrand([&](SyncCoordinator& e) -> platform::Async<void> {
            more.push_back(co_await e.loadOlderMessages("c0"));
        });
    // The first load brings rows 16 to 45 and the second rows 1 to 15. The second answers false
    // although it brought rows, because for relay pages the result says whether more remain below,
    // and nothing lies below row 1.
    EXPECT_EQ(more, (std::vector<bool>{true, false}));
    harness.onEngine([](SyncCoordinator& e) {
        const auto& raw = SyncCoordinatorTestPeer::rawTimelines(e)["c0"];
        ASSERT_EQ(raw.size(), 75u);
        EXPECT_EQ(raw.front().seq, 1);
        EXPECT_EQ(e.timeline("c0").front().text, "reply 1");
        EXPECT_TRUE(e.olderHistoryEnded("c0"));
        EXPECT_FALSE(e.hasOlderMessages("c0"));
    });
    harness.advance(std::chrono::seconds(2));
}

/// A computer's Claude Code transcript of `turns` turns (a question and its answer, 10 s apart) and
/// the relay's copy of it: the session envelopes the mirror posted for every line, in order, sealed
/// under the session's key.
class SyncEngineComputerHistoryIntegrationTest : public ::testing::Test {
protected:
    static constexpr std::int64_t startMs = 1'735'689'600'000; // 2025-01-01T00:00:00Z

    static std::int64_t lineTime(int line) { return startMs + line * 10'000; }
    static std::string stamp(std::int64_t ms) {
        const std::int64_t seconds = (ms - startMs) / 1000;
        char text[64];
        std::snprintf(text, sizeof text, "2025-01-01T%02lld:%02lld:%02lld.%03lldZ",
                      static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                      static_cast<long long>(seconds % 60), static_cast<long long>(ms % 1000));
        return text;
    }
    static std::string text(int line) {
        return (line % 2 == 0 ? "question " : "answer ") + std::to_string(line / 2);
    }
    static std::vector<Json> transcript(int turns) {
        std::vector<Json> lines;
        for (int line = 0; line < 2 * turns; ++line) {
            const bool user = line % 2 == 0;
            // The two roles use different content shapes: a question is a plain string, an answer
            // an array with one text block. Json::array makes the one-element array explicit
            // instead of leaving it to the initializer list rules, and the user branch is wrapped
            // in Json so that both branches have one type.
            const Json content =
                user ? Json(text(line)) : Json::array({Json{{"type", "text"}, {"text", text(line)}}});
            lines.push_back({{"type", user ? "user" : "assistant"},
                             {"uuid", (user ? "u-" : "a-") + std::to_string(line / 2)},
                             {"timestamp", stamp(lineTime(line))},
                             {"message", {{"role", user ? "user" : "assistant"}, {"content", content}}}});
        }
        return lines;
    }

    /// Registers the transcript with the computer side; the session's computer is known and online.
    void writeTranscript(const std::vector<Json>& lines) {
        // One JSON object per line, each ended by a newline. The file is written before its path
        // is registered, so the computer side never gets a path with nothing behind it.
        std::string file;
        for (const auto& line : lines)
            file += line.dump() + "\n";
        const auto path = dir / "transcript.jsonl";
        platform::Files::writeAtomically(path, file);
        computer.control("POST", "/__history",
                         Json{{"id", ComputerCallsRelay::machineId},
                              {"sessionRef", ComputerCallsRelay::sessionId},
                              {"file", path.string()}});
        // The metadata and the machine record are put straight into the engine's tables instead of
        // being synced. They are tied by the machine id: the session's metadata names the computer
        // to ask, and the record under that id says it is active.
        computer.harness.onEngine([](SyncCoordinator& engine) {
            SessionMetadata metadata;
            metadata.machineId = ComputerCallsRelay::machineId;
            SyncCoordinatorTestPeer::sessionMetadata(engine)[ComputerCallsRelay::sessionId] = metadata;
            Machine machine;
            machine.id = ComputerCallsRelay::machineId;
            machine.active = true;
            SyncCoordinatorTestPeer::machineRecords(engine)[ComputerCallsRelay::machineId] = machine;
        });
    }
    /// Posts the relay's copy of lines `from`…`to` (0-based) as the mirror does, one session envelope
    /// per line; line n becomes row n + 1.
    void post(const std::vector<Json>& lines, std::size_t from, std::size_t to) {
        DataKeySessionEncryptor sealing(computer.sessionKey);
        std::vector<OutgoingMessage> batch;
        // Both ends are included, so 0 to 19 posts 20 lines. An index past the transcript makes
        // at() throw instead of posting a short batch.
        for (auto index = from; index <= to; ++index) {
            const auto& line = lines.at(index);
            const auto envelopes = RelayHistoryMaterializer::envelopes(line, line.at("uuid"), {});
            // The rows' numbering depends on this. If a line gave two envelopes or none, each
            // later line would get a row number other than its index + 1, and the cuts and
            // expected numbers in the tests would point at the wrong lines.
            ASSERT_EQ(envelopes.size(), 1u) << line.dump();
            const std::string plain =
                Json{{"role", "session"}, {"content", envelopes[0]}, {"meta", {{"sentFrom", "cli"}}}}.dump();
            // The local id comes from the line's index in the transcript, not its place in the
            // batch, so lines posted by a later call do not reuse the ids of an earlier one.
            batch.push_back({Base64Coding::encode(sealing.encrypt(platform::bytesOf(plain))),
                             "mirror-" + std::to_string(index)});
        }
        PeltoAPI client(
            *platform::Url::parse(computer.relay.baseURL()),
            []() -> platform::Async<std::string> { co_return "token-1"; }, PeltoAPI::defaultSession(),
            zentrova::kit::testsupport::systemSleeper());
        computer.run([&]() -> platform::Async<void> {
            (void)co_await client.sendMessages(ComputerCallsRelay::sessionId, batch);
        });
    }
    /// Takes the rows numbered `from`…`to` out of the relay's copy.
    void cut(std::int64_t from, std::int64_t to) {
        const auto answer = Json::parse(computer.control("POST", "/__relay/message-holes",
                                                         Json{{"token", "token-1"},
                                                              {"sessionId", ComputerCallsRelay::sessionId},
                                                              {"fromSeq", from},
                                                              {"toSeq", to}}));
        // Both bounds count, so cutting 7 to 12 must remove 12 - 7 + 1 = 6 rows. A missing
        // "removed" field reads as 0 and fails the check, which also catches a cut made before the
        // rows were posted.
        EXPECT_EQ(answer.value("removed", 0), to - from + 1);
    }
    // The result is filled in on the strand through a reference and read after run returns. T has
    // to be default constructible and assignable, since it exists before the operation has
    // produced anything.
    template <typename T>
    T onStrand(std::function<platform::Async<T>(SyncCoordinator&)> op) {
        T result{};
        auto engine = computer.engine;
        computer.run([&]() -> platform::Async<void> {
            std::function<platform::Async<void>()> body = [&]() -> platform::Async<void> {
                result = co_await op(*engine);
            };
            co_await platform::Runtime::runOn(engine->strand(), std::move(body));
        });
        return result;
    }
    /// The open timeline's texts and the raw rows' numbers, oldest first.
    std::pair<std::vector<std::string>, std::vector<std::int64_t>> shown() {
        std::vector<std::string> texts;
        std::vector<std::int64_t> seqs;
        // Texts and numbers are collected in one visit to the engine, so both lists describe the
        // same state even while a fill is under way.
        computer.harness.onEngine([&](SyncCoordinator& engine) {
            for (const auto& row : engine.timeline(ComputerCallsRelay::sessionId))
                texts.push_back(row.text);
            for (const auto& row :
                 SyncCoordinatorTestPeer::rawTimelines(engine)[ComputerCallsRelay::sessionId])
                seqs.push_back(row.seq);
        });
        return {texts, seqs};
    }
    /// The history pages the computer side served: records in each.
    std::vector<int> pagesServed() {
        // The counts come from the computer side's own log, so they show what was really requested
        // and not what the engine believes it loaded.
        std::vector<int> records;
        const auto served = Json::parse(computer.control("GET", "/__history"));
        for (const auto& page : served["pages"])
            records.push_back(page["records"].get<int>());
        return records;
    }
    static std::vector<std::string> texts(int from, int to) {
        std::vector<std::string> out;
        for (int line = from; line <= to; ++line)
            out.push_back(text(line));
        return out;
    }

    ComputerCallsRelay computer{true};
    zentrova::testing::TempDir dir{"timeline-history"};
};

TEST_F(SyncEngineComputerHistoryIntegrationTest, AHoleCutFromTheRelayIsFilledFromTheComputerAtTheCatchUp) {
    const auto lines = transcript(11);
    writeTranscript(lines);
    post(lines, 0, 19);
    cut(7, 12);
    const std::string id = ComputerCallsRelay::sessionId;
    auto opened = onStrand<std::size_t>([id](SyncCoordinator& e) -> platform::Async<std::size_t> {
        co_return (co_await e.openSession(id)).size();
    });
    ASSERT_EQ(opened, 14u) << "the relay's copy: rows 1-6 and 13-20";
    // The next turn arrives; the catch-up that brings it scans the open rows for holes.
    post(lines, 20, 21);
    (void)onStrand<std::size_t>([id](SyncCoordinator& e) -> platform::Async<std::size_t> {
        // The returned row count is dropped because the fill runs as a task of its own and may
        // still be going when the refresh returns; the wait below is what observes its end.
        co_return (co_await e.refreshTimeline(id, true, TimelineReadOrigin::userOpen)).size();
    });
    ASSERT_TRUE(zentrova::testing::eventually(
        [&] {
            // Both conditions are needed: 14 opened rows, 2 new ones and 6 filled ones make 22,
            // but the row count alone could be reached while the task is still registered, and the
            // gap checks further down expect it to be finished.
            bool filled = false;
            computer.harness.onEngine([&](SyncCoordinator& e) {
                filled = !SyncCoordinatorTestPeer::relayGapTasks(e).contains(ComputerCallsRelay::sessionId) &&
                         SyncCoordinatorTestPeer::rawTimelines(e)[ComputerCallsRelay::sessionId].size() == 22;
            });
            return filled;
        },
        zentrova::testing::eventuallyTimeout, [&] { computer.harness.queue.drain(); }))
        << "the fill ends with the hole's six lines in place";

    const auto [rows, seqs] = shown();
    EXPECT_EQ(rows, texts(0, 21)) << "the lines in transcript order, each once";
    std::vector<std::int64_t> numbers(22);
    std::iota(numbers.begin(), numbers.end(), 1);
    EXPECT_EQ(seqs, numbers) << "the computer's rows numbered inside the hole";
    computer.harness.onEngine([&](SyncCoordinator& e) {
        // The "kxh-" prefix marks rows that came from the computer. Checking it for equality in
        // both directions shows that rows 7 to 12 have it and that no relay row was replaced by
        // the computer's copy of the same line.
        for (const auto& row : SyncCoordinatorTestPeer::rawTimelines(e)[id])
            EXPECT_EQ(row.id.starts_with("kxh-"), row.seq >= 7 && row.seq <= 12) << row.seq;
        EXPECT_TRUE(SyncCoordinatorTestPeer::relayGaps(e)[id].empty());
        EXPECT_EQ(e.relayGapSignature(id), "");
    });
    // The page holds the whole transcript, so 16 of its 22 records are lines the relay already
    // supplied. The fill has to recognise those and add only the six that are missing.
    EXPECT_EQ(pagesServed(), std::vector<int>{22}) << "one page reached below the hole";
    const auto calls = computer.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["method"], "kx-history-page");
    EXPECT_EQ(calls[0]["params"]["sessionRef"], id);
}

// 80 lines become rows 1 to 80, and the cut leaves rows 61 to 80. The open therefore shows 20
// rows, fewer than a full page, with only the computer able to supply the other 60.
TEST_F(SyncEngineComputerHistoryIntegrationTest, HistoryOlderThanTheRelayCopyIsPagedFromTheComputer) {
    // 40 turns: the relay kept the last ten, the computer's pages of 50 records hold the rest.
    const auto lines = transcript(40);
    writeTranscript(lines);
    post(lines, 0, 79);
    cut(1, 60);
    const std::string id = ComputerCallsRelay::sessionId;
    auto opened = onStrand<std::size_t>([id](SyncCoordinator& e) -> platform::Async<std::size_t> {
        co_return (co_await e.openSession(id)).size();
    });
    ASSERT_EQ(opened, 20u);
    std::vector<bool> more;
    for (int i = 0; i < 3; ++i)
        more.push_back(onStrand<bool>([id](SyncCoordinator& e) -> platform::Async<bool> {
            co_return co_await e.loadOlderMessages(id);
        }));
    EXPECT_EQ(more, (std::vector<bool>{true, true, false}))
        << "the relay has nothing older: two computer pages bring rows, then the history has ended";

    const auto [rows, seqs] = shown();
    EXPECT_EQ(rows, texts(0, 79));
    EXPECT_TRUE(std::is_sorted(seqs.begin(), seqs.end()));
    EXPECT_EQ(seqs.back(), 80);
    computer.harness.onEngine([&](SyncCoordinator& e) {
        const auto& raw = SyncCoordinatorTestPeer::rawTimelines(e)[id];
        EXPECT_EQ(
            std::count_if(raw.begin(), raw.end(), [](const auto& r) { return r.id.starts_with("kxh-"); }),
            60);
        // Only the position below the relay's rows is checked, together with the sorted order
        // above; the exact numbers given to the computer's rows are left open.
        EXPECT_LT(raw.front().seq, 61) << "numbered below the oldest relay row";
        EXPECT_TRUE(e.olderHistoryEnded(id));
        EXPECT_FALSE(e.computerHistoryMayHaveMore(id));
    });
    EXPECT_EQ(pagesServed(), (std::vector<int>{50, 30}));
    const auto calls = computer.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0]["params"].contains("beforeCursor"));
    EXPECT_EQ(calls[1]["params"]["beforeCursor"], "c30");
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
