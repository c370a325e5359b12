// Catch-up against the local relay: the message pages a pass asks for, as the relay's journal
// recorded them, for a session a little behind and for one far behind.

#include "kit/tests/SyncEngineDecodeFixtures.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "testing/LocalRelay.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

/// The queries of the journal's message reads of `sessionId`, oldest first.
std::vector<std::string> reconnectJournalReads(const zentrova::testing::LocalRelay& relay,
                                               const std::string& sessionId) {
    std::vector<std::string> queries;
    const platform::Json journal = platform::json::parse(relay.journal());
    const std::string path = "/v3/sessions/" + sessionId + "/messages";
    for (const auto& entry : journal["requests"]) {
        // Path and method must both match, so requests for other sessions and the writes that fill
        // this one are not counted as page reads.
        if (entry["path"] != path || entry["method"] != "GET")
            continue;
        const std::string url = entry["url"].get<std::string>();
        const auto mark = url.find('?');
        // A read without a query is kept as an empty string, so the number of entries still equals
        // the number of reads.
        queries.push_back(mark == std::string::npos ? "" : url.substr(mark + 1));
    }
    return queries;
}

TEST(SyncEngineReconnectIntegrationTest, APassReadsThePagesItNeedsFromTheRelay) {
    struct Case {
        std::string name;
        std::int64_t last;
        int stored;
        std::size_t reads;
        std::size_t newestAt; ///< index of the one newest-page read, or reads when none
    };
    // From 250 to 280 is 30 messages, which fit one page of 100, so there is one read and newestAt
    // equals reads, an index the loop never reaches. From 100 to 600 takes five forward pages, and
    // the newest page, asked for after the first of them, makes six reads with newestAt 1.
    const std::vector<Case> cases = {
        {"30 new after 250", 250, 280, 1, 1},
        {"500 new after 100", 100, 600, 6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zentrova::testing::LocalRelay relay;
        SyncEngineHarness harness;
        // The writer is a client of its own, separate from the engine's reader, so filling the
        // relay leaves the engine's state alone.
        PeltoAPI writer(
            *platform::Url::parse(relay.baseURL()), []() -> platform::Async<std::string> { co_return "tok"; },
            PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
        // Sends at most 100 messages a batch: 280 go out as 100, 100 and 80. Only the encrypted
        // content and a distinct local id are sent, not the sequence, so the test relies on the
        // relay numbering them from 1 in the order they arrive.
        for (int from = 1; from <= c.stored; from += 100) {
            std::vector<OutgoingMessage> batch;
            for (int seq = from; seq < from + 100 && seq <= c.stored; ++seq)
                batch.push_back(
                    {decodeFixtureMessage("x", seq, R"({"role":"agent","content":{"text":"x"}})").content.c,
                     "l" + std::to_string(seq)});
            harness.run(
                [writer, batch]() -> platform::Async<void> { co_await writer.sendMessages("s1", batch); });
        }
        PeltoAPI reader(
            *platform::Url::parse(relay.baseURL()), []() -> platform::Async<std::string> { co_return "tok"; },
            PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
        // The engine is made after the messages are stored, so it has to learn of them through the
        // catch-up.
        auto engine = harness.make(std::move(reader));
        harness.onEngine([&](SyncCoordinator& e) {
            SyncCoordinatorTestPeer::sessionCryptos(e).insert_or_assign("s1", decodeFixtureCrypto());
            Session record;
            record.id = "s1";
            SyncCoordinatorTestPeer::sessionRecords(e)["s1"] = record;
            // Indexing alone creates the empty timeline that marks the session as open. The key,
            // the record and the opened cache gate around it complete the state a catch-up works
            // on.
            SyncCoordinatorTestPeer::openTimelines(e)["s1"];
            SyncCoordinatorTestPeer::detailCacheGate(e)->beginOpen("s1", 0);
            SyncCoordinatorTestPeer::lastSequence(e)["s1"] = c.last;
        });
        harness.run([engine]() -> platform::Async<void> { co_await engine->catchUp("s1"); });
        const auto reads = reconnectJournalReads(relay, "s1");
        ASSERT_EQ(reads.size(), c.reads);
        // The first read has to start at the known sequence; a lower cursor would fetch messages
        // again, a higher one would skip some.
        EXPECT_NE(reads[0].find("after_seq=" + std::to_string(c.last)), std::string::npos);
        // Compares both ways at each index: the read at newestAt must ask for the newest page, and
        // the others must not.
        for (std::size_t i = 0; i < reads.size(); ++i)
            EXPECT_EQ(reads[i].find("before_seq=2147483647") != std::string::npos, i == c.newestAt)
                << reads[i];
        harness.onEngine([&](SyncCoordinator& e) {
            // The relay numbers from 1 without holes, so a complete pass ends with the known
            // sequence equal to the number stored.
            EXPECT_EQ(SyncCoordinatorTestPeer::lastSequence(e)["s1"], c.stored);
            EXPECT_FALSE(SyncCoordinatorTestPeer::catchUpFailed(e).contains("s1"));
        });
    }
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
