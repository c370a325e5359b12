// Catching up open sessions against a relay stand-in that pages a session's messages: the page
// requests a pass makes for a session a little or far behind, the live window of a long pass, holes
// between the known sequence and the next page, one extra pass for any number of joins, the retry
// series of a failing relay, the poll's socket-proof rules, what a live message starts, and what a
// regained connection catches up and re-opens.

#include "kit/tests/SyncEngineDecodeFixtures.hpp"
#include "kit/tests/SyncEngineLiveGate.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zentrova::kit::sync_engine_testing {
namespace {

// Also the key for holding and releasing requests, so it has to match the route that serve
// registers by default.
const std::string reconnectRoute = "GET /v3/sessions/s1/messages";

// Walks the pairs between ampersands and compares the name together with its equals sign at the
// start of a pair, so a name inside another one does not match. In "after_seq=250&limit=100" the
// second pair starts at 14 and "limit" gives "100". A missing name and an empty value both give an
// empty string, and nothing is percent-decoded.
std::string reconnectQueryValue(const std::string& query, const std::string& name) {
    const std::string key = name + "=";
    std::size_t at = 0;
    while (at < query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos)
            end = query.size();
        if (query.compare(at, key.size(), key) == 0)
            return query.substr(at + key.size(), end - at - key.size());
        at = end + 1;
    }
    return {};
}

/// One session's messages at the relay, paged as the relay pages them; records each query as
/// "after:N" or "newest" (with its limits checked by the test through `queries`).
struct ReconnectRelay {
    // Must be in ascending order: the last element is taken as the newest message and the first as
    // the oldest. It may be empty, since both ends are read only after something was picked.
    std::vector<std::int64_t> seqs;
    // Filled before the status is looked at, so a request that is answered with an error counts
    // too.
    std::vector<std::string> queries;
    int status = 200;
    /// Answers every forward page with all its messages, as a faulty relay might.
    bool ignoresCursor = false;

    // The handler captures this object by pointer, so the relay must stay in place and outlive the
    // requests. In return, changes to seqs or status after this call take effect at the next
    // request.
    void serve(SyncEngineHarness& harness, const std::string& route = reconnectRoute) {
        harness.routes->route(route, [this](const platform::HttpRequest& request) {
            platform::HttpResponse response;
            const std::string query = request.url.query;
            const std::string after = reconnectQueryValue(query, "after_seq");
            const std::string before = reconnectQueryValue(query, "before_seq");
            // Throws when the query has no limit, so each page request has to name one.
            const int limit = std::stoi(reconnectQueryValue(query, "limit"));
            std::vector<std::int64_t> picked;
            bool more = false;
            if (!after.empty()) {
                // The " bytes" mark is added only when a forward page carries a byte cap. The
                // expected strings lack it, so they also prove that forward pages are asked for
                // without one.
                queries.push_back("after:" + after + " limit:" + std::to_string(limit) +
                                  (reconnectQueryValue(query, "max_bytes").empty() ? "" : " bytes"));
                const std::int64_t cursor = std::stoll(after);
                for (auto seq : seqs)
                    if ((seq > cursor || ignoresCursor) && static_cast<int>(picked.size()) < limit)
                        picked.push_back(seq);
                // With 1 to 600 stored, a cursor of 100 and a limit of 100, the page is 101 to
                // 200, and 200 is below 600, so more follows. An empty page reports nothing more,
                // which lets the pass end.
                more = !picked.empty() && picked.back() < seqs.back();
            } else {
                // The before value is recorded for the test to check but does not filter: this
                // branch answers with the newest messages whatever it says.
                queries.push_back("newest before:" + before + " limit:" + std::to_string(limit) +
                                  " bytes:" + reconnectQueryValue(query, "max_bytes"));
                // Collects from the newest end and inserts at the front, so the page is still in
                // ascending order. With 1 to 600 and a limit of 30 it is 571 to 600.
                for (auto it = seqs.rbegin(); it != seqs.rend() && static_cast<int>(picked.size()) < limit;
                     ++it)
                    picked.insert(picked.begin(), *it);
                // On this page "more" speaks of older messages: 571 is above 1, so there are some.
                more = !picked.empty() && picked.front() > seqs.front();
            }
            response.status = status;
            if (status != 200) {
                response.body = R"({"error":"unavailable"})";
                return response;
            }
            platform::Json messages = platform::Json::array();
            for (auto seq : picked) {
                platform::Json row;
                to_json(row, decodeFixtureMessage("m" + std::to_string(seq), seq,
                                                  R"({"role":"agent","content":{"text":"x"}})"));
                messages.push_back(row);
            }
            response.body = platform::Json{{"messages", messages}, {"hasMore", more}}.dump();
            return response;
        });
    }
};

// Both ends are included, and a start above the end gives an empty list.
std::vector<std::int64_t> reconnectRange(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> out;
    for (auto seq = from; seq <= to; ++seq)
        out.push_back(seq);
    return out;
}

/// An engine with session `id` open, readable and `last` as its known sequence (none when 0).
void reconnectOpen(SyncEngineHarness& harness, const std::string& id, std::int64_t last) {
    // Plants the state directly instead of going through the engine's own opening, which could
    // send requests of its own and blur the recorded queries.
    harness.onEngine([&](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::sessionCryptos(engine).insert_or_assign(id, decodeFixtureCrypto());
        Session record;
        record.id = id;
        SyncCoordinatorTestPeer::sessionRecords(engine)[id] = record;
        SyncCoordinatorTestPeer::openTimelines(engine)[id];
        SyncCoordinatorTestPeer::detailCacheGate(engine)->beginOpen(id, 0);
        // With 0 the entry is left out altogether, so the engine sees a session with nothing known
        // and not one with a stored sequence of 0.
        if (last > 0)
            SyncCoordinatorTestPeer::lastSequence(engine)[id] = last;
    });
}

// Returns after the catch-up has finished, so callers can check queries and state straight away.
// Tests that need a pass still in flight use begin instead.
void reconnectCatchUp(SyncEngineHarness& harness, const std::string& id) {
    auto engine = harness.engine;
    harness.run([engine, id]() -> platform::Async<void> { co_await engine->catchUp(id); });
}

// A session without an entry reads as 0, and the indexing creates that entry, so call this after
// the checks that depend on its absence.
std::int64_t reconnectLast(SyncEngineHarness& harness, const std::string& id) {
    std::int64_t last = -1;
    harness.onEngine(
        [&](SyncCoordinator& engine) { last = SyncCoordinatorTestPeer::lastSequence(engine)[id]; });
    return last;
}

TEST(SyncEngineReconnectTest, APassPagesForwardAndJumpsToTheNewestPageOnlyWhenFarBehind) {
    const std::string newest = "newest before:2147483647 limit:30 bytes:262144";
    struct Case {
        std::string name;
        std::int64_t last;
        std::vector<std::int64_t> relay;
        std::vector<std::string> queries;
        std::int64_t lastAfter;
    };
    // In the second case the first page ends at 200 and more remains, so the newest page, 571 to
    // 600, is fetched before the forward pages go on from 200; the page after 500 ends at 600. In
    // the third nothing is known, so the newest page comes first, and a single forward page from 0
    // then covers all 50.
    const std::vector<Case> cases = {
        {"30 new after 250", 250, reconnectRange(1, 280), {"after:250 limit:100"}, 280},
        {"500 new after 100",
         100,
         reconnectRange(1, 600),
         {"after:100 limit:100", newest, "after:200 limit:100", "after:300 limit:100", "after:400 limit:100",
          "after:500 limit:100"},
         600},
        {"nothing known, more than a page", 0, reconnectRange(1, 50), {newest, "after:0 limit:100"}, 50},
        {"nothing new", 250, reconnectRange(1, 250), {"after:250 limit:100"}, 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncEngineHarness harness;
        harness.make();
        ReconnectRelay relay;
        relay.seqs = c.relay;
        relay.serve(harness);
        reconnectOpen(harness, "s1", c.last);
        reconnectCatchUp(harness, "s1");
        EXPECT_EQ(relay.queries, c.queries);
        EXPECT_EQ(reconnectLast(harness, "s1"), c.lastAfter);
        harness.onEngine([&](SyncCoordinator& engine) {
            // Even a pass that found nothing new must clear up like this: no failure, a time
            // stamp, and neither a task nor a run left for a later call to mistake for a pass in
            // progress.
            EXPECT_FALSE(SyncCoordinatorTestPeer::catchUpFailed(engine).contains("s1"));
            EXPECT_TRUE(SyncCoordinatorTestPeer::lastCatchUpAt(engine).contains("s1"));
            EXPECT_FALSE(SyncCoordinatorTestPeer::catchUpTasks(engine).contains("s1"));
            EXPECT_FALSE(SyncCoordinatorTestPeer::catchUpRuns(engine).contains("s1"));
        });
    }
}

TEST(SyncEngineReconnectTest, ANewestPageThatSaysNothingOlderExistsIsLeftToTheForwardPages) {
    SyncEngineHarness harness;
    harness.make();
    ReconnectRelay relay;
    // Twenty messages are fewer than the newest page's limit of 30, so that page holds them all
    // and reports nothing older.
    relay.seqs = reconnectRange(1, 20);
    relay.serve(harness);
    reconnectOpen(harness, "s1", 0);
    reconnectCatchUp(harness, "s1");
    EXPECT_EQ(relay.queries, (std::vector<std::string>{"newest before:2147483647 limit:30 bytes:262144",
                                                       "after:0 limit:100"}));
    harness.onEngine([&](SyncCoordinator& engine) {
        // Both answers carry the same 20 messages, so a count of 20 shows that none was added
        // twice.
        EXPECT_EQ(SyncCoordinatorTestPeer::rawTimelines(engine)["s1"].size(), 20u);
    });
}

TEST(SyncEngineReconnectTest, AHoleAfterTheKnownSequenceIsNotedOnlyAboveTheCursor) {
    struct Case {
        std::int64_t last;
        std::vector<std::int64_t> relay;
        std::vector<std::string> gaps;
        bool ignoresCursor = false;
    };
    // Holds 1 to 100 and then 105 to 120, so 101 to 104 are missing.
    std::vector<std::int64_t> from105 = reconnectRange(1, 100);
    for (auto seq : reconnectRange(105, 120))
        from105.push_back(seq);
    // The first case names the hole by its two known neighbours, 100 and 105. In the third, 1 to 4
    // are missing as well, but with nothing known there is no edge to measure from. In the last,
    // the relay answers 7 to the largest possible cursor: 7 lies below it, so it is no hole, and
    // adding one to that cursor would overflow.
    const std::vector<Case> cases = {
        {100, from105, {"100-105"}},
        {100, reconnectRange(1, 120), {}},
        {0, reconnectRange(5, 20), {}},
        {std::numeric_limits<std::int64_t>::max(), {7}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        SyncEngineHarness harness;
        harness.make();
        ReconnectRelay relay;
        relay.seqs = c.relay;
        relay.ignoresCursor = c.ignoresCursor;
        relay.serve(harness);
        reconnectOpen(harness, "s1", c.last);
        reconnectCatchUp(harness, "s1");
        std::vector<std::string> gaps;
        harness.onEngine([&](SyncCoordinator& engine) {
            for (const auto& gap : SyncCoordinatorTestPeer::relayGaps(engine)["s1"])
                gaps.push_back(gap.key());
        });
        EXPECT_EQ(gaps, c.gaps);
    }
}

// The pass has to work page by page alongside the spaced saves, so the test holds each request,
// lets a save and its commit finish, and then lets one request through.
TEST(SyncEngineReconnectTest, APassFarBehindCommitsAsItGoesSoTheLiveWindowStaysBounded) {
    SyncEngineHarness harness;
    auto engine = harness.make();
    auto gate = std::make_shared<SyncEngineLiveGate>();
    // Installed before the session is opened, because reconnectOpen calls beginOpen on whichever
    // gate the engine holds at that moment.
    harness.onEngine([&](SyncCoordinator& e) { SyncCoordinatorTestPeer::detailCacheGate(e) = gate; });
    ReconnectRelay relay;
    relay.seqs = reconnectRange(1, 2100);
    relay.serve(harness);
    reconnectOpen(harness, "s1", 100);
    // Waits up to ten seconds for the engine to have no commit tasks left, draining the queue as
    // it does so. Advancing the harness clock brings a save due but does not by itself prove that
    // its commit has come back.
    auto commitsBack = [&] {
        EXPECT_TRUE(zentrova::testing::eventually(
            [&] {
                bool idle = false;
                harness.onEngine(
                    [&](SyncCoordinator& e) { idle = SyncCoordinatorTestPeer::commitTasks(e).empty(); });
                return idle;
            },
            std::chrono::seconds(10), [&] { harness.queue.drain(); }));
    };

    // Page by page: each request waits while the spaced save comes due and its commit comes back.
    harness.routes->hold(reconnectRoute);
    bool done = false;
    harness.begin([engine, &done]() -> platform::Async<void> {
        co_await engine->catchUp("s1");
        done = true;
    });
    std::size_t peak = 0;
    // The pass needs 21 requests, so 40 rounds are ample. A pass that never ended would leave the
    // loop and fail on the check of done instead of hanging.
    for (int page = 0; page < 40 && !done; ++page) {
        harness.advance(SyncCoordinator::persistDebounce);
        commitsBack();
        harness.onEngine([&](SyncCoordinator& e) {
            // Sampled in each round while the next request waits, so growth in the middle of the
            // pass is seen too and not just the final size.
            peak = std::max(peak, SyncCoordinatorTestPeer::rawTimelines(e)["s1"].size());
        });
        harness.routes->release(reconnectRoute);
        // Held again before the queue is drained, so the request that follows the released one has
        // to wait for the next round.
        harness.routes->hold(reconnectRoute);
        harness.queue.drain();
    }
    ASSERT_TRUE(done);
    commitsBack();
    // The first page brings 101 to 200. The 1900 messages from 201 to 2100 then take 19 pages, and
    // with the newest page that makes 21.
    EXPECT_EQ(relay.queries.size(), 21u) << "a forward page, the newest page, then 19 forward pages";
    EXPECT_LE(peak, SyncCoordinator::liveWindowBound);
    EXPECT_EQ(reconnectLast(harness, "s1"), 2100);
    harness.onEngine([&](SyncCoordinator& e) {
        EXPECT_LE(SyncCoordinatorTestPeer::rawTimelines(e)["s1"].size(), SyncCoordinator::liveWindowBound);
        EXPECT_EQ(SyncCoordinatorTestPeer::rawTimelines(e)["s1"].back().seq, 2100);
    });
    // What left the window had been committed: every message the pass brought reached the cache.
    std::set<std::string> committed;
    // Collects ids in a set because the newest page overlaps the last forward page, so a message
    // may be committed more than once.
    for (const auto& commit : gate->commits())
        for (const auto& item : commit.items)
            committed.insert(item.messageID);
    // The relay holds 2100 messages and 100 were known, so 2000 distinct ones must have been
    // committed.
    EXPECT_EQ(committed.size(), 2000u);
}

TEST(SyncEngineReconnectTest, JoinsOfARunningPassCauseOneExtraPassAndAllReturnAfterIt) {
    SyncEngineHarness harness;
    auto engine = harness.make();
    ReconnectRelay relay;
    relay.seqs = reconnectRange(1, 280);
    relay.serve(harness);
    reconnectOpen(harness, "s1", 250);
    // Keeps the first caller's request in flight, so the second and third calls find a pass
    // running and join it.
    harness.routes->hold(reconnectRoute);
    int returned = 0;
    std::vector<platform::TaskHandle> callers;
    for (int i = 0; i < 3; ++i)
        callers.push_back(harness.begin([engine, &returned]() -> platform::Async<void> {
            co_await engine->catchUp("s1");
            ++returned;
        }));
    EXPECT_EQ(returned, 0);
    // A live message raises the sequence while the first page is in flight.
    harness.onEngine([](SyncCoordinator& e) { SyncCoordinatorTestPeer::lastSequence(e)["s1"] = 900; });
    harness.routes->release(reconnectRoute);
    harness.queue.drain();
    EXPECT_EQ(returned, 3);
    // Three callers cause two requests: the pass that was running and one more for both joins.
    EXPECT_EQ(relay.queries, (std::vector<std::string>{"after:250 limit:100", "after:900 limit:100"}));
    EXPECT_EQ(reconnectLast(harness, "s1"), 900) << "a catch-up never lowers the known sequence";
}

TEST(SyncEngineReconnectTest, ALiveMessageStartsOneCatchUpOnlyForAGapOrAFirstNumberedMessage) {
    // "runs" counts catch-ups started, while "queries" lists the page requests they made; a join
    // adds to the second and not to the first.
    struct Case {
        std::string name;
        std::int64_t last;
        std::vector<std::int64_t> live;
        std::uint64_t runs;
        std::vector<std::string> queries;
    };
    const std::string newest = "newest before:2147483647 limit:30 bytes:262144";
    // With 5 known, 8 skips 6 and 7, so the catch-up asks after 5 and not after 8, or those two
    // would be lost. With nothing known, sequence 1 starts a catch-up although nothing was
    // skipped: the newest page holds all nine messages and reports nothing older, and the forward
    // page from 0 follows.
    const std::vector<Case> cases = {
        {"next in order", 5, {6}, 0, {}},
        {"a gap", 5, {8}, 1, {"after:5 limit:100"}},
        {"a repeat", 5, {4}, 0, {}},
        // The second gap joins the running catch-up: one more pass, not a second catch-up.
        {"two gaps", 5, {8, 9}, 1, {"after:5 limit:100", "after:9 limit:100"}},
        {"nothing known, sequence 0", 0, {0}, 0, {}},
        {"nothing known, sequence 1", 0, {1}, 1, {newest, "after:0 limit:100"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncEngineHarness harness;
        harness.make();
        ReconnectRelay relay;
        relay.seqs = reconnectRange(1, 9);
        relay.serve(harness);
        reconnectOpen(harness, "s1", c.last);
        // Pages wait, so every message arrives while a catch-up it started would still run.
        harness.routes->hold(reconnectRoute);
        // The serial is compared as a difference, so its starting value does not matter.
        std::uint64_t before = 0;
        harness.onEngine([&](SyncCoordinator& e) { before = SyncCoordinatorTestPeer::catchUpRunSerial(e); });
        for (auto seq : c.live)
            harness.onEngine([&](SyncCoordinator& e) {
                e.handleNewMessage("s1", decodeFixtureMessage("m" + std::to_string(seq), seq,
                                                              R"({"role":"agent","content":{"text":"x"}})"));
            });
        harness.onEngine([&](SyncCoordinator& e) {
            // Checked while the pages are still held, so a catch-up that a message started cannot
            // have finished and dropped out of the runs.
            EXPECT_EQ(SyncCoordinatorTestPeer::catchUpRunSerial(e) - before, c.runs);
            EXPECT_EQ(SyncCoordinatorTestPeer::catchUpRuns(e).contains("s1"), c.runs > 0);
        });
        harness.routes->release(reconnectRoute);
        harness.queue.drain();
        EXPECT_EQ(relay.queries, c.queries);
        harness.onEngine(
            [](SyncCoordinator& e) { EXPECT_FALSE(SyncCoordinatorTestPeer::catchUpRuns(e).contains("s1")); });
    }
}

// Follows one failure series to its end: the first pass fails, five retries fail, and the session
// stays marked as failed until a later request succeeds.
TEST(SyncEngineReconnectTest, AFailingRelayIsRetriedFiveTimesWithGrowingWaitsAndThenLeftAlone) {
    SyncEngineHarness harness;
    harness.make();
    ReconnectRelay relay;
    relay.seqs = reconnectRange(1, 280);
    relay.status = 400;
    relay.serve(harness);
    reconnectOpen(harness, "s1", 250);
    reconnectCatchUp(harness, "s1");
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_TRUE(SyncCoordinatorTestPeer::catchUpFailed(engine).contains("s1"));
        EXPECT_TRUE(SyncCoordinatorTestPeer::lastCatchUpAt(engine).contains("s1"))
            << "a failed pass is stamped too";
        EXPECT_TRUE(SyncCoordinatorTestPeer::catchUpRetryTasks(engine).contains("s1"));
    });
    // Covers 100 seconds, far beyond the 15.5 seconds the five waits add up to. It moves in steps
    // because the next wait is requested only after the retry before it has failed.
    for (int i = 0; i < 10; ++i)
        harness.advance(std::chrono::seconds(10));
    // The engine's other sleeps (the delayed publication) are shorter than any retry wait.
    std::vector<std::chrono::nanoseconds> waits;
    for (auto wait : harness.sleeper.requested())
        if (wait >= std::chrono::milliseconds(500))
            waits.push_back(wait);
    // Each wait is twice the one before, from half a second to eight seconds, and there is no
    // sixth.
    EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{
                         std::chrono::milliseconds(500), std::chrono::seconds(1), std::chrono::seconds(2),
                         std::chrono::seconds(4), std::chrono::seconds(8)}));
    // The first attempt and five retries make six.
    EXPECT_EQ(relay.queries.size(), 6u);
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_TRUE(SyncCoordinatorTestPeer::catchUpFailed(engine).contains("s1"));
        EXPECT_FALSE(SyncCoordinatorTestPeer::catchUpRetryTasks(engine).contains("s1")) << "the series ended";
    });

    // A later request that succeeds clears the failure and a bridge left incomplete.
    relay.status = 200;
    harness.onEngine(
        [](SyncCoordinator& engine) { SyncCoordinatorTestPeer::bridgeIncomplete(engine).insert("s1"); });
    // The series has ended, but a direct call still goes to the relay: giving up stops the
    // retries, not later catch-ups.
    reconnectCatchUp(harness, "s1");
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_FALSE(SyncCoordinatorTestPeer::catchUpFailed(engine).contains("s1"));
        EXPECT_FALSE(SyncCoordinatorTestPeer::bridgeIncomplete(engine).contains("s1"));
    });
    // The failed passes left the cursor at 250, so this one page brings the 30 missing messages.
    EXPECT_EQ(reconnectLast(harness, "s1"), 280);
}

TEST(SyncEngineReconnectTest, APollSkipsSessionsWhoseSocketProvesDelivery) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    // The ages count back from the moment of the poll. liveAge is not used when
    // liveBeforeConnection is set.
    struct Case {
        std::string name;
        bool focused;
        milliseconds liveAge;
        std::optional<milliseconds> sendAge;
        bool liveBeforeConnection;
        bool polled;
    };
    // A live message spares a focused session at 4 seconds but not at 6, and another session at 29
    // but not at 31. A delivered send counts against the proof only if it is newer than the last
    // live message and has waited long enough: 4 seconds against 4.5 does, 2 seconds does not yet,
    // and 4 against 1 is older than the message.
    const std::vector<Case> cases = {
        {"focused, 4 s old", true, seconds(4), std::nullopt, false, false},
        {"focused, 6 s old", true, seconds(6), std::nullopt, false, true},
        {"other, 29 s old", false, seconds(29), std::nullopt, false, false},
        {"other, 31 s old", false, seconds(31), std::nullopt, false, true},
        {"before the connection", true, seconds(1), std::nullopt, true, true},
        // A send the relay confirmed after the last live message, its echo still missing.
        {"a delivered send 4 s old disproves", true, milliseconds(4500), seconds(4), false, true},
        {"a delivered send 2 s old does not", true, milliseconds(4500), seconds(2), false, false},
        {"a send older than the live message does not", true, seconds(1), seconds(4), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncEngineHarness harness;
        auto engine = harness.make();
        ReconnectRelay relay;
        relay.seqs = reconnectRange(1, 10);
        relay.serve(harness);
        reconnectOpen(harness, "s1", 10);
        // One reading serves both the planted times and the poll, so the ages are exact and cannot
        // drift across a limit.
        const auto now = harness.clock.now();
        harness.onEngine([&](SyncCoordinator& e) {
            SyncCoordinatorTestPeer::snapshot(e).connection = SyncConnectionState::connected();
            SyncCoordinatorTestPeer::connectedAt(e) = now - std::chrono::minutes(1);
            SyncCoordinatorTestPeer::lastMessageEventAt(e)["s1"] =
                c.liveBeforeConnection ? now - std::chrono::minutes(2) : now - c.liveAge;
            if (c.sendAge)
                SyncCoordinatorTestPeer::lastPostDeliveredAt(e)["s1"] = now - *c.sendAge;
            // A session without focus has to count as recently viewed, or the poll would pass it
            // over for that reason and the 29 second case would prove nothing.
            if (c.focused)
                SyncCoordinatorTestPeer::focusedSessionID(e) = "s1";
            else
                SyncCoordinatorTestPeer::lastAccessAt(e)["s1"] = now - seconds(10);
        });
        harness.run([engine, now]() -> platform::Async<void> { co_await engine->pollOpenSessions(now); });
        // The relay has nothing beyond 10, so a poll amounts to exactly one forward page.
        EXPECT_EQ(relay.queries.size(), c.polled ? 1u : 0u);
    }
}

TEST(SyncEngineReconnectTest, APollCoversTheFocusedAndRecentlyViewedSessionsWhileInTheForeground) {
    SyncEngineHarness harness;
    auto engine = harness.make();
    ReconnectRelay focused, recent, old;
    focused.seqs = recent.seqs = old.seqs = reconnectRange(1, 10);
    focused.serve(harness, "GET /v3/sessions/f/messages");
    recent.serve(harness, "GET /v3/sessions/r/messages");
    old.serve(harness, "GET /v3/sessions/o/messages");
    for (const std::string id : {"f", "r", "o"})
        reconnectOpen(harness, id, 10);
    const auto now = harness.clock.now();
    harness.onEngine([&](SyncCoordinator& e) {
        // The focused session was last accessed an hour ago, so only its focus can qualify it. The
        // other two lie one second on either side of two minutes.
        SyncCoordinatorTestPeer::focusedSessionID(e) = "f";
        SyncCoordinatorTestPeer::lastAccessAt(e)["f"] = now - std::chrono::hours(1);
        SyncCoordinatorTestPeer::lastAccessAt(e)["r"] = now - std::chrono::seconds(119);
        SyncCoordinatorTestPeer::lastAccessAt(e)["o"] = now - std::chrono::seconds(121);
        // The same sessions are polled further down once the app is active, so the silence here
        // comes from this flag alone.
        SyncCoordinatorTestPeer::appActive(e) = false;
    });
    harness.run([engine, now]() -> platform::Async<void> { co_await engine->pollOpenSessions(now); });
    EXPECT_TRUE(focused.queries.empty() && recent.queries.empty() && old.queries.empty())
        << "no request in the background";

    // No live message is recorded for these sessions, so a connected socket proves nothing about
    // them and does not spare them the poll.
    harness.onEngine([](SyncCoordinator& e) {
        SyncCoordinatorTestPeer::appActive(e) = true;
        SyncCoordinatorTestPeer::snapshot(e).connection = SyncConnectionState::connected();
    });
    harness.run([engine, now]() -> platform::Async<void> { co_await engine->pollOpenSessions(now); });
    EXPECT_EQ(focused.queries.size(), 1u);
    EXPECT_EQ(recent.queries.size(), 1u);
    EXPECT_TRUE(old.queries.empty());
    EXPECT_TRUE(harness.realtime->reconnects.empty()) << "nothing new, no self-healing reconnect";

    // A poll that finds messages the socket missed asks for a self-healing reconnect.
    focused.seqs = reconnectRange(1, 12);
    harness.run([engine, now]() -> platform::Async<void> { co_await engine->pollOpenSessions(now); });
    EXPECT_EQ(harness.realtime->reconnects,
              (std::vector<ReconnectTrigger::Kind>{ReconnectTrigger::Kind::selfHeal}));
}

// The session passed in is left out of the catch-up and the other open one is read. Whether a
// reconnect is asked for depends on the connection time.
TEST(SyncEngineReconnectTest, RecoveredConnectivityCatchesUpTheOtherOpenSessions) {
    SyncEngineHarness harness;
    auto engine = harness.make();
    ReconnectRelay a, b;
    a.seqs = b.seqs = reconnectRange(1, 5);
    a.serve(harness, "GET /v3/sessions/a/messages");
    b.serve(harness, "GET /v3/sessions/b/messages");
    reconnectOpen(harness, "a", 5);
    reconnectOpen(harness, "b", 5);
    // With a connection time set, the socket counts as connected, so no reconnect is expected.
    harness.onEngine(
        [&](SyncCoordinator& e) { SyncCoordinatorTestPeer::connectedAt(e) = harness.clock.now(); });
    harness.run([engine]() -> platform::Async<void> { co_await engine->connectivityRecovered("a"); });
    EXPECT_TRUE(harness.realtime->reconnects.empty());
    EXPECT_TRUE(a.queries.empty());
    EXPECT_EQ(b.queries.size(), 1u);

    // Without a connection time the same call must ask for exactly one reconnect, with the send
    // recovery trigger.
    harness.onEngine([](SyncCoordinator& e) { SyncCoordinatorTestPeer::connectedAt(e).reset(); });
    harness.run([engine]() -> platform::Async<void> { co_await engine->connectivityRecovered("a"); });
    EXPECT_EQ(harness.realtime->reconnects,
              (std::vector<ReconnectTrigger::Kind>{ReconnectTrigger::Kind::sendRecovery}));
}

TEST(SyncEngineReconnectTest, AReconnectReopensTheFirstTenPendingSessionsThatAreNotOpen) {
    SyncEngineHarness harness;
    auto engine = harness.make();
    auto gate = std::make_shared<SyncEnginePendingOpensGate>();
    // Sized in full before any of them serves: each handler keeps a pointer to its element, and
    // growing the vector would move the elements away from under it.
    std::vector<ReconnectRelay> relays(15);
    for (int i = 0; i < 15; ++i) {
        const std::string id = "p" + std::to_string(i);
        gate->pending.push_back(id);
        relays[i].seqs = reconnectRange(1, 3);
        relays[i].serve(harness, "GET /v3/sessions/" + id + "/messages");
        // Gives each session a key and a record but no timeline, so it can be read but is not open
        // yet.
        harness.onEngine([&](SyncCoordinator& e) {
            SyncCoordinatorTestPeer::sessionCryptos(e).insert_or_assign(id, decodeFixtureCrypto());
            Session record;
            record.id = id;
            SyncCoordinatorTestPeer::sessionRecords(e)[id] = record;
        });
    }
    harness.onEngine([&](SyncCoordinator& e) {
        SyncCoordinatorTestPeer::detailCacheGate(e) = gate;
        // One of the first ten is open already: caught up, not opened again.
        SyncCoordinatorTestPeer::openTimelines(e)["p2"];
        // The relay's newest message is 3, so the catch-up of "p2" is a single forward page that
        // comes back empty.
        SyncCoordinatorTestPeer::lastSequence(e)["p2"] = 3;
    });
    harness.run([engine]() -> platform::Async<void> { co_await engine->handleReconnect(); });

    std::vector<std::string> opened;
    harness.onEngine([&](SyncCoordinator& e) {
        // Nothing here sets an access time by hand, so an entry shows that the reconnect opened
        // the session.
        for (const auto& [id, at] : SyncCoordinatorTestPeer::lastAccessAt(e))
            opened.push_back(id);
    });
    // "p2" still takes one of the ten places: nine sessions are opened, and "p10" does not move up
    // to fill the gap.
    EXPECT_EQ(opened, (std::vector<std::string>{"p0", "p1", "p3", "p4", "p5", "p6", "p7", "p8", "p9"}));
    EXPECT_EQ(relays[2].queries, (std::vector<std::string>{"after:3 limit:100"}));
    for (int i = 10; i < 15; ++i)
        EXPECT_TRUE(relays[i].queries.empty()) << "p" << i;
}

TEST(SyncEngineReconnectTest, FollowUpSweepsRunThreeTimesAndOneSeriesAtATime) {
    SyncEngineHarness harness;
    harness.make();
    ReconnectRelay relay;
    relay.seqs = reconnectRange(1, 5);
    relay.serve(harness);
    reconnectOpen(harness, "s1", 5);
    // The second call comes while the first series is still waiting and must not start another one
    // beside it.
    harness.onEngine([](SyncCoordinator& e) {
        e.scheduleFollowUpCatchUps();
        e.scheduleFollowUpCatchUps();
    });
    // The sweeps have run by 0.5, 1.5 and 3.5 seconds after scheduling, one more request each
    // time. The 10 seconds after that show that no fourth follows.
    harness.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(relay.queries.size(), 1u);
    harness.advance(std::chrono::seconds(1));
    EXPECT_EQ(relay.queries.size(), 2u);
    harness.advance(std::chrono::seconds(2));
    EXPECT_EQ(relay.queries.size(), 3u);
    harness.advance(std::chrono::seconds(10));
    EXPECT_EQ(relay.queries.size(), 3u);
    // Once the last sweep is done the series must leave no task behind.
    harness.onEngine(
        [](SyncCoordinator& e) { EXPECT_TRUE(SyncCoordinatorTestPeer::followUpTasks(e).empty()); });
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
