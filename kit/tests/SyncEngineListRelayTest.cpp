// The engine's session list against the local relay, filled as computers fill it: a first install
// that stops at 30 conversations or four pages, delta syncs that read every page of what changed,
// load-more steps to the end, and fetches by id in batches with one request per id in flight.

#include "kit/Sync/SyncError.hpp"
#include "kit/tests/SyncEngineListFixture.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/runtime/SharedTask.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace zentrova::kit::sync_engine_testing {
namespace {

using kit::testing::listFixtureChains;
using kit::testing::listFixtureRequests;
using kit::testing::ListFixtureSession;
using kit::testing::seedListFixture;
using kit::testing::touchListFixture;

// Drives a real engine against a local relay and compares two things, the requests in the relay's
// journal and the engine state read through the test peer. A test seeds sessions under the
// harness's token and keys, builds the engine on a client for that same account, runs an engine
// operation to its end, and then checks counts, cursors and records. One relay serves the whole
// suite, so its sessions and journal are shared state that SetUp clears before each test. Tests
// end by letting the delayed save run, before the harness goes out of scope.
class SyncEngineListRelayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { relay_ = new zentrova::testing::LocalRelay(); }
    static void TearDownTestSuite() {
        // Clearing the pointer lets the suite be set up again in the same process, as a repeated
        // run does, without a stale address in between.
        delete relay_;
        relay_ = nullptr;
    }
    // The tests count requests over the whole journal, so entries left by an earlier test would
    // spoil their exact numbers.
    void SetUp() override { relay().reset(); }

    // Valid only between the two suite hooks, since the pointer is null outside them.
    static zentrova::testing::LocalRelay& relay() { return *relay_; }

    /// The engine's relay client, talking to the local relay as the harness's account.
    static PeltoAPI relayClient(const SyncEngineHarness& harness) {
        // Only the server address of the copy changes. The token stays the one seed() writes
        // under, which is how the engine finds the seeded sessions.
        Credentials credentials = harness.credentials;
        credentials.serverURL = *platform::Url::parse(relay().baseURL());
        return PeltoAPI(credentials, PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
    }
    // The data keys are wrapped with this harness's account keys, so seed and engine must come
    // from the same harness for the metadata to open.
    static void seed(const SyncEngineHarness& harness, const std::vector<ListFixtureSession>& sessions) {
        seedListFixture(relay(), harness.credentials.token, harness.accountKeys(), sessions);
    }
    /// The list page requests so far (the active sessions left out).
    static std::vector<std::string> listRequests() { return listFixtureRequests(relay(), "/v2/sessions"); }
    // Counts URLs, not occurrences, so a URL holding the part twice counts once. The match is a
    // plain substring search, and "limit=30" would also match "limit=300".
    static std::size_t countContaining(const std::vector<std::string>& urls, const std::string& part) {
        return static_cast<std::size_t>(std::count_if(
            urls.begin(), urls.end(), [&](const auto& url) { return url.find(part) != std::string::npos; }));
    }
    /// Runs an operation of the engine on its strand to its end.
    static void onStrand(SyncEngineHarness& harness,
                         std::function<platform::Async<void>(SyncCoordinator&)> op) {
        // The engine handle and the operation are captured by value in both lambdas, so neither
        // coroutine refers to this function's locals. What the operation itself captures by
        // reference must outlive this call, which returns once the operation is done.
        auto engine = harness.engine;
        harness.run([engine, op]() -> platform::Async<void> {
            std::function<platform::Async<void>()> onEngineStrand = [engine, op]() -> platform::Async<void> {
                co_await op(*engine);
            };
            co_await platform::Runtime::runOn(engine->strand(), std::move(onEngineStrand));
        });
    }
    /// Lets the debounced records save run, so no save waits on virtual time when the engine goes.
    static void settle(SyncEngineHarness& harness) { harness.advance(std::chrono::seconds(2)); }
    static std::int64_t wallNowMs() {
        // Milliseconds since the epoch, the unit of the records' updatedAt and of the engine's
        // cursor, so the three can be compared directly.
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

private:
    static zentrova::testing::LocalRelay* relay_;
};

zentrova::testing::LocalRelay* SyncEngineListRelayTest::relay_ = nullptr;

// Pages hold 30 records and reading stops once 30 conversations are held, after four pages, or
// when the account has no more. Chains of three give 10 conversations a page, so three pages and
// 90 records reach 30. Chains of six give 5 a page, so the fourth page ends the install at 20
// conversations and 120 records. An empty account still costs one request, because only the answer
// shows that it is empty.
TEST_F(SyncEngineListRelayTest, AFirstInstallFillsThirtyConversationsInAtMostFourPages) {
    struct Case {
        const char* what;
        int conversations;
        int chain;
        std::size_t pages;
        std::size_t records;
        bool complete;
    } cases[] = {
        {"chains of three fold a page into 10 conversations", 50, 3, 3, 90, false},
        {"chains of six stop at the fourth page", 50, 6, 4, 120, false},
        {"a short account fits one page", 20, 1, 1, 20, true},
        {"an empty account", 0, 1, 1, 0, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // SetUp ran once for the whole test, so each case has to clear the sessions and journal of
        // the case before it.
        relay().reset();
        SyncEngineHarness harness;
        seed(harness, listFixtureChains(k.conversations, k.chain));
        harness.make(relayClient(harness));
        // The two readings enclose the sync, so the relay's clock value behind the cursor lies
        // between them, apart from its rounding to seconds.
        const auto before = wallNowMs();
        onStrand(harness, [](SyncCoordinator& engine) { return engine.syncSessionList(); });
        const auto after = wallNowMs();

        auto pages = listRequests();
        // All three counts equal the expected pages, which shows that every page request carried
        // both the activity order and the limit.
        EXPECT_EQ(pages.size(), k.pages);
        EXPECT_EQ(countContaining(pages, "order=activity"), k.pages);
        EXPECT_EQ(countContaining(pages, "limit=30"), k.pages);
        // The journal is matched on the exact path, so this request is not among the pages above.
        // It is made once per sync, however many pages follow.
        EXPECT_EQ(listFixtureRequests(relay(), "/v2/sessions/active").size(), 1u);
        harness.onEngine([&](SyncCoordinator& engine) {
            EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecords(engine).size(), k.records);
            // The complete flag, the snapshot's sessionsHasMore and the stored page cursor must
            // agree, for a cursor is kept exactly when older sessions remain.
            EXPECT_EQ(SyncCoordinatorTestPeer::sessionsComplete(engine), k.complete);
            EXPECT_EQ(SyncCoordinatorTestPeer::snapshot(engine).sessionsHasMore, !k.complete);
            EXPECT_EQ(SyncCoordinatorTestPeer::sessionsNextPageCursor(engine).has_value(), !k.complete);
            // The relay's clock less ten seconds (its Date header counts whole seconds).
            ASSERT_TRUE(SyncCoordinatorTestPeer::sessionsCursor(engine));
            // With before at 100'900 the Date header may say 100'000, which gives a cursor of
            // 90'000. That is below before - 10'000 but still above before - 11'000, hence the
            // extra second. The upper bound leaves a second of room as well.
            EXPECT_GE(*SyncCoordinatorTestPeer::sessionsCursor(engine), before - 11'000);
            EXPECT_LE(*SyncCoordinatorTestPeer::sessionsCursor(engine), after - 9'000);
            // c0-m0 is the oldest member of the newest conversation, at most the sixth record, so
            // it is on the first page in each case that has records.
            if (k.records > 0) {
                EXPECT_TRUE(SyncCoordinatorTestPeer::sessionMetadata(engine).contains("c0-m0"))
                    << "records open under the account's keys";
            }
        });
        // Each pass has its own harness, so the save must finish inside the loop, before that
        // harness is destroyed.
        settle(harness);
    }
}

// The install stops after one page with the 30 most recently active sessions, away-115 to
// away-144. The delta sync therefore has to update those 30 and also bring in the 15 that were not
// held yet.
TEST_F(SyncEngineListRelayTest, ADeltaSyncReadsEveryChangedPageBeforeTheCursorMoves) {
    SyncEngineHarness harness;
    std::vector<ListFixtureSession> sessions;
    for (int i = 0; i < 45; ++i) {
        ListFixtureSession s;
        s.id = "away-" + std::to_string(100 + i);
        // Distinct activity times give the list one definite order. The default updatedAt of
        // 1'000'000 lies far before the cursor, so only sessions touched later count as changed.
        s.activeAt = 1'000'000 + i;
        s.name = "before";
        sessions.push_back(s);
    }
    seed(harness, sessions);
    harness.make(relayClient(harness));
    onStrand(harness, [](SyncCoordinator& engine) { return engine.syncSessionList(); });
    std::int64_t installed = 0;
    harness.onEngine(
        [&](SyncCoordinator& engine) { installed = *SyncCoordinatorTestPeer::sessionsCursor(engine); });

    // While the phone was away every session changed; the relay stamps the changes after the cursor.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop works on copies, so `sessions` keeps its old names. The new metadata is sealed
    // under the same key, because the fixture derives the key from the id alone.
    for (auto s : sessions) {
        s.name = "after";
        touchListFixture(relay(), harness.credentials.token, s);
    }
    // The journal still holds the install's request and lists the oldest first, so this count
    // marks where the delta's requests begin.
    const auto journalBefore = listRequests().size();
    onStrand(harness, [](SyncCoordinator& engine) { return engine.syncSessionList(); });

    auto delta = listRequests();
    delta.erase(delta.begin(), delta.begin() + static_cast<std::ptrdiff_t>(journalBefore));
    ASSERT_EQ(delta.size(), 2u) << "45 changes are two pages of 30";
    // Both pages must ask from the install's cursor. Had it moved after the first page, the second
    // would ask from another time and could miss changes the first page did not hold.
    EXPECT_EQ(countContaining(delta, "changedSince=" + std::to_string(installed)), 2u);
    EXPECT_EQ(countContaining(delta, "cursor=cursor_v2_30"), 1u);
    harness.onEngine([&](SyncCoordinator& engine) {
        ASSERT_EQ(SyncCoordinatorTestPeer::sessionRecords(engine).size(), 45u);
        for (const auto& s : sessions) {
            ASSERT_TRUE(SyncCoordinatorTestPeer::sessionMetadata(engine).contains(s.id)) << s.id;
            EXPECT_EQ(SyncCoordinatorTestPeer::sessionMetadata(engine).at(s.id).name, "after") << s.id;
        }
        EXPECT_GE(*SyncCoordinatorTestPeer::sessionsCursor(engine), installed)
            << "the cursor never moves back";
    });
    settle(harness);
}

TEST_F(SyncEngineListRelayTest, LoadMoreStepsPageOlderSessionsToTheEnd) {
    SyncEngineHarness harness;
    // Chains of one make every session its own conversation, so records and conversations count
    // alike. The install takes 30 and leaves 70 for the steps.
    seed(harness, listFixtureChains(100, 1));
    harness.make(relayClient(harness));
    onStrand(harness, [](SyncCoordinator& engine) { return engine.syncSessionList(); });
    // Each step reads one page of 30 new conversations; the fourth page holds the last 10.
    const std::pair<bool, std::size_t> steps[] = {{true, 60}, {true, 90}, {false, 100}, {false, 100}};
    std::size_t pagesBefore = listRequests().size();
    for (const auto& [more, records] : steps) {
        bool answer = true;
        // The answer is captured by reference, which holds because onStrand returns only after the
        // step has finished.
        onStrand(harness, [&answer](SyncCoordinator& engine) -> platform::Async<void> {
            answer = co_await engine.loadMoreSessionsStep();
        });
        EXPECT_EQ(answer, more);
        harness.onEngine([&](SyncCoordinator& engine) {
            EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecords(engine).size(), records);
            EXPECT_EQ(SyncCoordinatorTestPeer::snapshot(engine).sessionsHasMore, more);
        });
    }
    // Four steps make three requests. The third reads the last 10 sessions and completes the list,
    // and the fourth is answered from the engine's own state.
    EXPECT_EQ(listRequests().size() - pagesBefore, 3u) << "a complete list asks for nothing";
    settle(harness);
}

TEST_F(SyncEngineListRelayTest, IdsAreFetchedInBatchesOfAHundredAndOnceForTwoCallers) {
    SyncEngineHarness harness;
    std::vector<ListFixtureSession> present;
    std::vector<std::string> ids;
    for (int i = 0; i < 250; ++i) {
        ids.push_back("by-id-" + std::to_string(1000 + i));
        // Every fifth id is left out of the relay, so 50 of the 250 requested ids have no session
        // there and 200 do.
        if (i % 5 != 0) {
            ListFixtureSession s;
            s.id = ids.back();
            present.push_back(s);
        }
    }
    seed(harness, present);
    harness.make(relayClient(harness));
    // One id the first caller also asks for, given twice, and an empty one. Without duplicates,
    // blanks and ids already in flight, nothing is left to request.
    const std::vector<std::string> again{ids[7], ids[7], ""};
    onStrand(harness, [ids, again](SyncCoordinator& engine) -> platform::Async<void> {
        // Both tasks are started before either is awaited, so that the calls overlap. Awaiting the
        // first before starting the second would leave no request in flight to share.
        auto first =
            platform::SharedTask<void>::start(engine.strand(), [&engine, ids]() -> platform::Async<void> {
                co_await engine.fetchSessionsByID(ids);
            });
        auto second =
            platform::SharedTask<void>::start(engine.strand(), [&engine, again]() -> platform::Async<void> {
                co_await engine.fetchSessionsByID(again);
            });
        co_await first.result();
        co_await second.result();
    });

    auto lookups = listRequests();
    // 250 ids make batches of 100, 100 and 50. A fourth request would mean that the second caller
    // asked again for ids[7].
    ASSERT_EQ(lookups.size(), 3u) << "the second caller waits for the first one's batch";
    std::vector<std::size_t> sizes;
    for (const auto& url : lookups) {
        // Ids are joined by commas, which may stand in the URL plain or as %2C, so both forms are
        // counted. A batch of n ids has n - 1 separators, so 99 of them mean 100 ids.
        std::size_t separators = 0;
        for (auto at = url.find("%2C"); at != std::string::npos; at = url.find("%2C", at + 1))
            ++separators;
        sizes.push_back(separators + static_cast<std::size_t>(std::count(url.begin(), url.end(), ',')) + 1);
    }
    // Sorted because the order in which the batches reach the relay is not part of the rule.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 100, 100}));
    harness.onEngine([&](SyncCoordinator& engine) {
        EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecords(engine).size(), 200u);
        // Once both callers are done, no entry for a running fetch may remain in either table.
        EXPECT_TRUE(SyncCoordinatorTestPeer::byIDTasks(engine).empty());
        EXPECT_TRUE(SyncCoordinatorTestPeer::byIDRequestIDs(engine).empty());
        EXPECT_TRUE(SyncCoordinatorTestPeer::goneOnServerSessionIDs(engine).empty())
            << "an absent id without a record removes nothing";
    });
    settle(harness);
}

TEST_F(SyncEngineListRelayTest, ASessionOfAComputerAddedWhileAwayShowsAfterTheSameRefresh) {
    SyncEngineHarness harness;
    harness.disk().saveSessionMarkers({});
    // Registers straight with the relay through a client of its own, so the engine learns of the
    // machine only from its next refresh.
    auto registerMachine = [&](const std::string& id) {
        auto client = relayClient(harness);
        harness.run([client, id]() -> platform::Async<void> {
            const std::string body = platform::Json{{"id", id}}.dump();
            auto answer = co_await client.send("POST", "/v1/machines", {}, body, false, true);
            (void)answer;
        });
    };
    registerMachine("m-first");
    ListFixtureSession first;
    first.id = "on-first";
    first.machineId = "m-first";
    seed(harness, {first});
    harness.make(relayClient(harness));
    harness.run([&]() -> platform::Async<void> { co_await harness.engine->refreshAll(); });
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_TRUE(SyncCoordinatorTestPeer::sessionRecords(engine).contains("on-first"));
        EXPECT_TRUE(SyncCoordinatorTestPeer::machineRecords(engine).contains("m-first"));
    });

    // While the phone was away a second computer joined and made a session; the list names it
    // before the machines do.
    registerMachine("m-added");
    ListFixtureSession added;
    added.id = "on-added";
    added.machineId = "m-added";
    // Seeding keeps the given time, unlike touchListFixture, which takes the relay's now. A minute
    // ahead puts the record after the engine's cursor, which trails the relay's clock by ten
    // seconds, so the delta sync returns it.
    added.updatedAt = wallNowMs() + 60'000;
    added.activeAt = added.updatedAt;
    seed(harness, {added});
    harness.run([&]() -> platform::Async<void> { co_await harness.engine->refreshAll(); });
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_TRUE(SyncCoordinatorTestPeer::machineRecords(engine).contains("m-added"));
        // An assertion that ends the check here, because at() on the next line throws when the
        // session is absent.
        ASSERT_TRUE(SyncCoordinatorTestPeer::sessionRecords(engine).contains("on-added"))
            << "shown after the refresh's machines";
        EXPECT_EQ(SyncCoordinatorTestPeer::sessionMetadata(engine).at("on-added").machineId, "m-added");
        // A session naming a computer the engine does not know is held back. The empty set shows
        // that it was released within the same refresh and not merely copied.
        EXPECT_TRUE(SyncCoordinatorTestPeer::heldForUnknownComputer(engine).empty());
    });
    settle(harness);
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
