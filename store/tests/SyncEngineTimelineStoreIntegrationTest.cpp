// Opening a session against the local relay with the account database's detail cache as the gate: a
// cold open stores its newest page and its more flag, and a later engine reopens from the cache,
// shows the cached window at once, and joins the messages posted since with one newest page; failed
// cold opens are remembered once and a good one clears them.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/tests/SyncCoordinatorTestPeer.hpp"
#include "kit/tests/SyncEngineListFixture.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "store/Conversations/DetailCachePolicy.hpp"
#include "store/tests/StoreDatabase.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using kit::testing::listFixtureDataKey;
using kit::testing::listFixtureRequests;
using kit::testing::ListFixtureSession;
using kit::testing::seedListFixture;

// Runs session opening end to end: sealed messages are posted to a local relay, a SyncCoordinator
// opens the session with a DetailCachePolicy over the test database as its gate, and the tests
// compare the returned rows, the cached rows and state, and the page requests the relay recorded.
// The relay is shared by the suite and reset before each test, while the database, clock and
// policy belong to one test, so two engines made in the same test share a cache. The conversation
// row and the relay's session come first, then posts, makeEngine and open, which needs the engine
// makeEngine created.
class SyncEngineTimelineStoreIntegrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { relay_ = new zentrova::testing::LocalRelay(); }
    static void TearDownTestSuite() {
        delete relay_;
        relay_ = nullptr;
    }
    void SetUp() override { relay_->reset(); }

    // Works on a copy of the credentials, so pointing the client at the relay leaves the harness's
    // own server URL alone. The relay's base URL must parse, as the result is dereferenced
    // unchecked.
    PeltoAPI relayClient(const SyncEngineHarness& harness) {
        Credentials credentials = harness.credentials;
        credentials.serverURL = *platform::Url::parse(relay_->baseURL());
        return PeltoAPI(credentials, PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
    }
    /// Posts agent texts `from`..`to` to the session as its computer would.
    void post(SyncEngineHarness& harness, const std::string& sessionId, int from, int to) {
        // The key depends on the session id alone, so a second harness can post to the same
        // session with the same key.
        DataKeySessionEncryptor encryptor(listFixtureDataKey(sessionId));
        std::vector<OutgoingMessage> batch;
        // Both ends are included: 1 to 75 posts 75 messages. Local ids follow the number, so
        // ranges posted to one session must not overlap if the ids are to stay unique.
        for (int i = from; i <= to; ++i) {
            const std::string plain =
                R"({"role":"agent","content":{"type":"text","text":"reply )" + std::to_string(i) + R"("}})";
            auto sealed = encryptor.encrypt(
                platform::ByteView(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
            batch.push_back({Base64Coding::encode(sealed), "local-" + std::to_string(i)});
        }
        auto client = relayClient(harness);
        harness.run([&]() -> platform::Async<void> { (void)co_await client.sendMessages(sessionId, batch); });
    }
    /// The harness's engine over the relay and the database's detail cache.
    std::shared_ptr<SyncCoordinator> makeEngine(SyncEngineHarness& harness) {
        // The engine must exist before its gate can be set, and the gate must be in place before
        // the first open for that open to use the cache.
        harness.make(relayClient(harness));
        auto gate = policy;
        harness.onEngine([gate](SyncCoordinator& engine) {
            zentrova::kit::SyncCoordinatorTestPeer::detailCacheGate(engine) = gate;
        });
        return harness.engine;
    }
    std::vector<TimelineMessage> open(SyncEngineHarness& harness, const std::string& sessionId) {
        auto engine = harness.engine;
        std::vector<TimelineMessage> rows;
        harness.run([&]() -> platform::Async<void> {
            // openSession is awaited on the engine's strand and writes into rows by reference, so
            // run has to finish before this function returns. An exception from the open leaves
            // through run, which the failing-open test relies on.
            std::function<platform::Async<void>()> body = [&]() -> platform::Async<void> {
                rows = co_await engine->openSession(sessionId);
            };
            co_await platform::Runtime::runOn(engine->strand(), std::move(body));
        });
        return rows;
    }
    /// Waits until the engine has no commit running and the cache holds `rows` messages in `state`.
    bool settles(SyncEngineHarness& harness, std::int64_t rows, DetailCacheState state) {
        return zentrova::testing::eventually(
            [&] {
                bool idle = false;
                harness.onEngine([&](SyncCoordinator& engine) {
                    idle = zentrova::kit::SyncCoordinatorTestPeer::commitTasks(engine).empty();
                });
                // The count covers the whole message table and the state is read for "c0", so this
                // check fits tests that cache that one session. Idleness alone is not enough,
                // because a commit can also end in failure.
                return idle && database.count("SELECT COUNT(*) FROM message") == rows &&
                       policy->state("c0") == state;
            },
            std::chrono::seconds(10), [&] { harness.queue.drain(); });
    }
    /// The engine's page reads of the session (the computer's posts share the path).
    static std::vector<std::string> pageReads(const std::string& sessionId) {
        std::vector<std::string> reads;
        // Page reads carry a sequence bound in the query, such as before_seq, which the posts to
        // the same path lack.
        for (const auto& url : listFixtureRequests(*relay_, "/v3/sessions/" + sessionId + "/messages"))
            if (url.find("_seq=") != std::string::npos)
                reads.push_back(url);
        return reads;
    }
    static zentrova::testing::LocalRelay& relay() { return *relay_; }

    store::fixtures::StoreDatabase database;
    std::int64_t now = 1'000'000;
    std::shared_ptr<store::DetailCachePolicy> policy = std::make_shared<store::DetailCachePolicy>(
        [this] { return std::shared_ptr<db::KXDB>(std::shared_ptr<void>{}, &database.db); },
        [this] { return now; });

private:
    static zentrova::testing::LocalRelay* relay_;
};

zentrova::testing::LocalRelay* SyncEngineTimelineStoreIntegrationTest::relay_ = nullptr;

TEST_F(SyncEngineTimelineStoreIntegrationTest, AColdOpenIsStoredAndALaterEngineReopensFromTheCacheAndJoins) {
    database.conversation("conv", "m1", "claude", "c0");
    {
        // This scope destroys the first harness before the second is made, so what the later
        // engine shows at once has to come from the database.
        SyncEngineHarness harness;
        ListFixtureSession session;
        session.id = "c0";
        seedListFixture(relay(), harness.credentials.token, harness.accountKeys(), {session});
        post(harness, "c0", 1, 75);
        makeEngine(harness);
        auto rows = open(harness, "c0");
        // With 75 messages and a page of 30, the newest page runs from 46 to 75 and leaves 45
        // older ones on the relay.
        ASSERT_EQ(rows.size(), 30u);
        EXPECT_EQ(rows.front().seq, 46);
        EXPECT_TRUE(settles(harness, 30, DetailCacheState::partial)) << "older rows wait on the relay";
        ASSERT_EQ(pageReads("c0").size(), 1u);
        harness.advance(std::chrono::seconds(3));
    }

    SyncEngineHarness later;
    // Posted before the new engine opens the session, so the cache ends at 75 while the relay
    // already reaches 80.
    post(later, "c0", 76, 80);
    makeEngine(later);
    auto cached = open(later, "c0");
    ASSERT_EQ(cached.size(), 30u) << "the cached window, before the join has run";
    EXPECT_EQ(cached.front().seq, 46);
    EXPECT_EQ(cached.back().seq, 75);
    EXPECT_EQ(cached.front().text, "reply 46");
    ASSERT_TRUE(zentrova::testing::eventually(
        [&] {
            std::int64_t last = 0;
            later.onEngine([&](SyncCoordinator& e) {
                const auto& raw = zentrova::kit::SyncCoordinatorTestPeer::rawTimelines(e)["c0"];
                // Indexing the map adds an empty timeline when the session has none, and back() on
                // an empty vector is undefined, hence the zero.
                last = raw.empty() ? 0 : raw.back().seq;
            });
            return last == 80;
        },
        std::chrono::seconds(10), [&] { later.queue.drain(); }))
        << "the join brings the rows posted since";
    later.onEngine([](SyncCoordinator& e) {
        const auto& raw = zentrova::kit::SyncCoordinatorTestPeer::rawTimelines(e)["c0"];
        // The join's page of 30 covers 51 to 80 and overlaps the cached 46 to 75 in 25 rows.
        // Merged without duplicates or holes, that makes 46 to 80, which is 35 rows.
        ASSERT_EQ(raw.size(), 35u);
        for (std::size_t i = 0; i < raw.size(); ++i)
            EXPECT_EQ(raw[i].seq, static_cast<std::int64_t>(46 + i));
        EXPECT_EQ(e.timeline("c0").back().text, "reply 80");
    });
    // No cold open: the one read is the join's newest page, which reaches back into the cached window.
    const auto reads = pageReads("c0");
    // The relay was not reset between the engines, so the first entry is the earlier cold open's
    // read and the second is the join's.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[1], "/v3/sessions/c0/messages?before_seq=2147483647&limit=30&max_bytes=262144");
    EXPECT_TRUE(settles(later, 35, DetailCacheState::partial));
    later.advance(std::chrono::seconds(3));
}

TEST_F(SyncEngineTimelineStoreIntegrationTest, FailingColdOpensAreRememberedOnceAndTheNextOpenClearsThem) {
    database.conversation("conv", "m1", "claude", "c0");
    SyncEngineHarness harness;
    ListFixtureSession session;
    session.id = "c0";
    seedListFixture(relay(), harness.credentials.token, harness.accountKeys(), {session});
    post(harness, "c0", 1, 10);
    makeEngine(harness);
    // The fault answers two GETs and then stops, matching the two opens below. An open that
    // repeated its read after the 400 would use up both, and the second open would not throw.
    relay().request("POST", "/__relay/faults",
                    R"({"match":{"method":"GET","path":"/v3/sessions/c0/messages"},"times":2,"status":400,)"
                    R"("json":{"error":"bad request"}})");
    for (int i = 0; i < 2; ++i)
        EXPECT_ANY_THROW(open(harness, "c0"));
    // Two failures of the same session must leave one pending entry, not two.
    EXPECT_EQ(policy->pendingOpenSessionIDs(), std::vector<std::string>{"c0"});
    EXPECT_EQ(policy->state("c0"), DetailCacheState::none) << "not left loading";
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM message"), 0);

    EXPECT_EQ(open(harness, "c0").size(), 10u);
    // All 10 messages fit in one page of 30, so the state is full, where the 75-message session
    // stayed partial.
    EXPECT_TRUE(settles(harness, 10, DetailCacheState::full)) << "the page had no more";
    EXPECT_TRUE(policy->pendingOpenSessionIDs().empty());
    harness.advance(std::chrono::seconds(3));
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
