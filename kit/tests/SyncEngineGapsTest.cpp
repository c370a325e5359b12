// Holes in a session's relay sequence: which holes are noted, what a scan checks and that a failed
// check is tried again, fill pages from the computer (records at the gap's edges, a hole without
// room, a commit the cache refuses), the ledger across engines, marker rows while the computer is
// away, and the spacing of self-healing reconnects.

#include "kit/Sync/SyncError.hpp"
#include "kit/tests/SyncEngineTimelineSupport.hpp"
#include "platform/DefaultsStore.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zentrova::kit::sync_engine_testing {
namespace {

using platform::Json;

// One engine with a scripted computer, a recording cache gate, a ledger and a relay that holds
// rows for session "s". Tests keep the same shared objects as the engine, so they can change an
// answer or a failure flag between two steps and read the results afterwards.
struct GapFixture {
    SyncEngineHarness harness;
    std::shared_ptr<TimelineRealtime> realtime = std::make_shared<TimelineRealtime>();
    std::shared_ptr<TimelineTestGate> gate = std::make_shared<TimelineTestGate>();
    // Kept apart from the ledger because the store is what outlives it: a second ledger built on
    // the same store sees the keys that the first one closed.
    std::shared_ptr<platform::InMemoryDefaultsStore> defaults =
        std::make_shared<platform::InMemoryDefaultsStore>();
    std::shared_ptr<RelayGapLedger> ledger = std::make_shared<RelayGapLedger>(defaults);
    TimelineRelayRows relay{harness.routes, "s"};

    GapFixture() { makeTimelineEngine(harness, realtime, gate, ledger); }

    /// The open timeline holds these rows; the session's computer is "mac", online or not.
    void openWith(const std::vector<SessionMessage>& rows, bool computerOnline) {
        // The raw rows and the displayed timeline come from one merge that starts empty, so the
        // two agree as they would after a real load. The metadata, crypto and machine record
        // together let a fill reach the computer; the active flag alone decides whether it calls
        // or waits.
        harness.onEngine([&](SyncCoordinator& engine) {
            auto merged = SyncCoordinator::mergeTimeline({}, {}, rows, decodeFixtureCrypto());
            SyncCoordinatorTestPeer::rawTimelines(engine)["s"] = merged.raw;
            SyncCoordinatorTestPeer::openTimelines(engine)["s"] = merged.timeline;
            SessionMetadata metadata;
            metadata.machineId = "mac";
            SyncCoordinatorTestPeer::sessionMetadata(engine)["s"] = metadata;
            SyncCoordinatorTestPeer::machineCryptos(engine).insert_or_assign("mac", decodeFixtureCrypto());
            Machine machine;
            machine.id = "mac";
            machine.active = computerOnline;
            SyncCoordinatorTestPeer::machineRecords(engine)["mac"] = machine;
        });
    }
    // Indexing the map gives a session without gaps an empty list, so the result is empty rather
    // than an error. It also leaves an empty entry for "s" behind in the engine's map.
    std::vector<std::string> gapKeys() {
        std::vector<std::string> keys;
        harness.onEngine([&](SyncCoordinator& engine) {
            for (const auto& gap : SyncCoordinatorTestPeer::relayGaps(engine)["s"])
                keys.push_back(gap.key());
        });
        return keys;
    }
    std::vector<std::int64_t> seqs() {
        std::vector<std::int64_t> out;
        harness.onEngine([&](SyncCoordinator& engine) {
            for (const auto& row : SyncCoordinatorTestPeer::rawTimelines(engine)["s"])
                out.push_back(row.seq);
        });
        return out;
    }
    // The bool exists only to give the strand helper a value to return. A hole found here has its
    // fill scheduled separately, so a test that wants the filled rows drains the queue afterwards.
    void scan() {
        onTimelineStrand<bool>(harness, [](SyncCoordinator& engine) -> platform::Async<bool> {
            co_await engine.scanRelayGaps("s");
            co_return true;
        });
    }
    // Noting schedules a fill, and the drain lets that attempt end. When this returns, the gap has
    // been filled, is waiting, or has been left open by a failure.
    void note(std::int64_t lower, std::int64_t upper) {
        harness.onEngine([&](SyncCoordinator& engine) { engine.noteServerGap("s", lower, upper); });
        harness.queue.drain();
    }
};

/// A history page of envelope records at the given times, oldest first.
std::string historyPage(const std::vector<std::pair<std::string, std::int64_t>>& records, bool hasMore,
                        std::optional<std::string> cursor) {
    // Records keep the order they are given in, so the caller is responsible for listing the
    // oldest first.
    Json list = Json::array();
    for (const auto& [id, at] : records)
        list.push_back(
            {{"id", id},
             {"kind", "envelope"},
             {"body", {{"role", "agent"}, {"content", {{"type", "text"}, {"text", "from " + id}}}}},
             {"at", at}});
    Json page{{"records", list}, {"hasMore", hasMore}};
    // The key is left out when there is no cursor, rather than sent as null.
    if (cursor)
        page["beforeCursor"] = *cursor;
    return Json{{"page", page}}.dump();
}

TEST(SyncEngineGapsTest, NotingKeepsRealHolesOnceWithTheirEdgesAndFloor) {
    GapFixture f;
    auto rows = std::vector<SessionMessage>{timelineRow(41), timelineRow(57)};
    // Materialised rows already inside the hole set its floor.
    for (std::int64_t seq : {50, 52}) {
        auto row = timelineRow(seq);
        // The id prefix marks a row as filled in earlier and not sent by the relay. Two such rows
        // lie in the hole, and the lower one, 50, becomes the floor.
        row.id = "kxh-1-r-" + std::to_string(seq);
        rows.push_back(row);
    }
    f.openWith(rows, false);
    // An edge of 0 or below is no real row, which rules out the first and third pair. Between 7
    // and 8 no number is missing, so that pair is no hole either.
    struct Case {
        std::int64_t lower;
        std::int64_t upper;
    } ignored[] = {{0, 5}, {7, 8}, {-3, 9}};
    for (const auto& k : ignored)
        f.note(k.lower, k.upper);
    EXPECT_TRUE(f.gapKeys().empty());

    // Noted twice on purpose: the gap is identified by its key "41-57", so the repeat adds
    // nothing.
    f.note(41, 57);
    f.note(41, 57);
    ASSERT_EQ(f.gapKeys(), std::vector<std::string>{"41-57"});
    f.harness.onEngine([](SyncCoordinator& engine) {
        const auto& gap = SyncCoordinatorTestPeer::relayGaps(engine)["s"][0];
        EXPECT_EQ(gap.floor, 50);
        EXPECT_EQ(gap.lowerTime, 410) << "the row's content time";
        EXPECT_EQ(gap.upperTime, 570);
        EXPECT_TRUE(SyncCoordinatorTestPeer::relayGapWaiting(engine).contains("s"))
            << "the fill found its computer offline";
    });

    // A key the ledger closed is never noted again.
    f.ledger->close("s", "3-9");
    f.note(3, 9);
    EXPECT_EQ(f.gapKeys(), std::vector<std::string>{"41-57"});
}

// Rows 3, 9, 20, 31 and 40 leave four holes, and one scan checks at most three of them. Each check
// asks the relay for the first row after the hole's lower edge. If that row is the upper edge, the
// relay has nothing in between and the hole is a gap; if it lies inside, the messages can still
// come from the relay.
TEST(SyncEngineGapsTest, AScanChecksThreeHolesAndAFailedCheckScansAgain) {
    GapFixture f;
    f.openWith({timelineRow(3), timelineRow(9), timelineRow(20), timelineRow(31), timelineRow(40)}, false);
    // After 9 the relay's next row is 20 and after 20 it is 31, so both holes are real. After 3 it
    // is 5, inside 3-9, but that answer is lost in the first scan because the next request is made
    // to fail.
    f.relay.add({timelineRow(5), timelineRow(20), timelineRow(31), timelineRow(40)});
    f.relay.failNext(1);
    f.scan();
    // The dropped check of the hole after 3 counts as one of three; 9-20 and 20-31 are checked.
    EXPECT_EQ(f.relay.queries(), (std::vector<std::string>{"after_seq=3&limit=1", "after_seq=9&limit=1",
                                                           "after_seq=20&limit=1"}));
    EXPECT_EQ(f.gapKeys(), (std::vector<std::string>{"9-20", "20-31"}));
    f.harness.onEngine([](SyncCoordinator& engine) {
        // The session is marked as scanned only when its checks were answered. Marking it after
        // the failure would mean the hole after 3 is not looked at again.
        EXPECT_FALSE(SyncCoordinatorTestPeer::relayGapScanned(engine).contains("s"));
    });

    // The next scan checks again: the relay holds 5 inside the first hole, so it is no gap, and 31-40
    // is checked now that the others are known gaps.
    f.scan();
    auto queries = f.relay.queries();
    // Three queries from the first scan plus two new ones. The holes 9-20 and 20-31 are already
    // noted and take up no check, which leaves room for 31-40.
    ASSERT_EQ(queries.size(), 5u);
    EXPECT_EQ(queries[3], "after_seq=3&limit=1");
    EXPECT_EQ(queries[4], "after_seq=31&limit=1");
    EXPECT_EQ(f.gapKeys(), (std::vector<std::string>{"9-20", "20-31", "31-40"}));
    f.harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_TRUE(SyncCoordinatorTestPeer::relayGapScanned(engine).contains("s"));
    });
    f.scan();
    EXPECT_EQ(f.relay.queries().size(), 5u) << "a scanned session is not scanned again";
}

// The first two rows are neighbours and the last two share a number, so there is no hole in either
// pair. The value matters because adding one to the largest std::int64_t overflows, and the
// comparison of neighbouring rows has to cope with that.
TEST(SyncEngineGapsTest, RowsAtTheLargestSequenceNumberHoldNoHole) {
    GapFixture f;
    constexpr auto top = std::numeric_limits<std::int64_t>::max();
    f.openWith({timelineRow(top - 1, "a"), timelineRow(top, "b"), timelineRow(top, "c")}, false);
    f.scan();
    EXPECT_TRUE(f.relay.queries().empty());
    EXPECT_TRUE(f.gapKeys().empty());
}

TEST(SyncEngineGapsTest, AHoleMissedByADroppedCheckIsFilledAtTheNextScan) {
    GapFixture f;
    f.openWith({timelineRow(41), timelineRow(57)}, true);
    f.relay.add({timelineRow(41), timelineRow(57)});
    f.realtime->answer = [](const std::string&, const std::string&, const std::string&) {
        return historyPage({{"r1", 450}, {"r2", 500}}, false, std::nullopt);
    };
    // With the one check lost, the scan learns nothing: no gap is noted, no fill starts and the
    // rows stay as they were.
    f.relay.failNext(1);
    f.scan();
    EXPECT_TRUE(f.gapKeys().empty());
    EXPECT_EQ(f.seqs(), (std::vector<std::int64_t>{41, 57}));
    f.scan();
    f.harness.queue.drain();
    // Two records take the two numbers directly below the upper edge, 55 and 56, in order of time.
    EXPECT_EQ(f.seqs(), (std::vector<std::int64_t>{41, 55, 56, 57})) << "the hole's messages appear";
    EXPECT_TRUE(f.gapKeys().empty());
    EXPECT_TRUE(f.ledger->isClosed("s", "41-57"));
}

// Rows 41 and 57 carry the times 410 and 570, and only records strictly between them are taken in.
// In the first case a and b become 55 and 56, while the record at 400 shows that paging has gone
// past the hole, so the gap closes although the page says there is more. In the last case 41-43
// has the single free number 42, so one record fills it and the gap closes as full.
TEST(SyncEngineGapsTest, FillPagesMaterialiseInsideTheHoleOnly) {
    struct Case {
        const char* what;
        std::int64_t lower;
        std::int64_t upper;
        std::vector<std::pair<std::string, std::int64_t>> records;
        bool hasMore;
        std::vector<std::int64_t> seqs;
        bool closed;
        std::optional<std::string> cursorAfter;
    } cases[] = {
        {"records at the edges stay out, one below ends the gap",
         41,
         57,
         {{"below", 400}, {"atLower", 410}, {"a", 450}, {"b", 500}, {"atUpper", 570}},
         true,
         {41, 55, 56, 57},
         true,
         std::nullopt},
        {"a page with more keeps paging", 41, 57, {{"a", 450}}, true, {41, 56, 57}, false, "c1"},
        {"no room left for the second record",
         41,
         43,
         {{"a", 415}, {"b", 420}},
         true,
         {41, 42, 43},
         true,
         std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        GapFixture f;
        f.openWith({timelineRow(k.lower), timelineRow(k.upper)}, true);
        // Only the first call gets a page; later ones get an error without a code, which leaves a
        // gap open. This stops the case that keeps paging after one page, so its saved cursor can
        // be read.
        bool answered = false;
        f.realtime->answer = [&](const std::string&, const std::string&, const std::string&) {
            if (answered)
                return std::string(R"({"error":"later"})");
            answered = true;
            return historyPage(k.records, k.hasMore, std::string("c1"));
        };
        f.note(k.lower, k.upper);
        // No drain is needed before this, since noting already let the fill run as far as it
        // could.
        EXPECT_EQ(f.seqs(), k.seqs);
        EXPECT_EQ(f.ledger->isClosed("s", RelayGap::key(k.lower, k.upper)), k.closed);
        f.harness.onEngine([&](SyncCoordinator& engine) {
            EXPECT_EQ(SyncCoordinatorTestPeer::relayGaps(engine)["s"].empty(), k.closed);
            if (!k.closed) {
                EXPECT_EQ(SyncCoordinatorTestPeer::relayGaps(engine)["s"][0].beforeCursor, k.cursorAfter);
            }
            // The task is removed whether the fill closed the gap or gave up on an error. A
            // leftover entry would look like a fill still running.
            EXPECT_FALSE(SyncCoordinatorTestPeer::relayGapTasks(engine).contains("s"));
        });
        const auto commits = f.gate->committed();
        ASSERT_EQ(commits.size(), 1u);
        // The expected rows include the two edges, which were there before, so the commit holds
        // two fewer: 4 - 2 = 2 items in the first case.
        EXPECT_EQ(commits[0].items.size(), k.seqs.size() - 2);
        EXPECT_FALSE(commits[0].page.has_value());
        const auto params = Json::parse(f.realtime->calls.at(0));
        // The whole object is compared, so the first request must carry no cursor. The size limit
        // of 524288 bytes is 512 KiB.
        EXPECT_EQ(params, (Json{{"sessionRef", "s"}, {"limit", 50}, {"maxBytes", 524288}}));
    }
}

TEST(SyncEngineGapsTest, ARefusedCommitLeavesTheGapForTheNextFill) {
    GapFixture f;
    // Set before the gap is noted, because noting starts the fill at once.
    f.gate->failCommits = true;
    f.openWith({timelineRow(41), timelineRow(57)}, true);
    f.realtime->answer = [](const std::string&, const std::string&, const std::string&) {
        return historyPage({{"a", 450}}, false, std::nullopt);
    };
    f.note(41, 57);
    // Rows shown in memory follow the cache: when the commit is refused, neither the timeline nor
    // the gap nor the ledger changes.
    EXPECT_EQ(f.seqs(), (std::vector<std::int64_t>{41, 57}));
    EXPECT_EQ(f.gapKeys(), std::vector<std::string>{"41-57"});
    EXPECT_FALSE(f.ledger->isClosed("s", "41-57"));

    f.gate->failCommits = false;
    // The same record comes back in this attempt. If it had been remembered as seen before its
    // commit succeeded, it would be skipped now and the gap would close without it.
    f.harness.onEngine([](SyncCoordinator& engine) { engine.scheduleRelayGapFill("s"); });
    f.harness.queue.drain();
    EXPECT_EQ(f.seqs(), (std::vector<std::int64_t>{41, 56, 57})) << "the record was not remembered as seen";
    EXPECT_TRUE(f.gapKeys().empty());
}

TEST(SyncEngineGapsTest, AnOfflineComputerShowsMarkersUntilItComesBack) {
    GapFixture f;
    f.openWith({timelineRow(41), timelineRow(57)}, false);
    f.realtime->answer = [](const std::string&, const std::string&, const std::string&) {
        return historyPage({{"a", 450}}, false, std::nullopt);
    };
    f.note(41, 57);
    f.harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_TRUE(engine.relayGapWaitingForComputer("s"));
        EXPECT_EQ(engine.relayGapSignature("s"), "41-57");
        // The marker appears in the chat messages only, between the two real rows; it has no part
        // in the raw timeline.
        auto rows = engine.rawChatMessages("s");
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[1].id, "kxgap-41-57") << "the marker follows row 41";
        EXPECT_EQ(rows[1].role, "kx-history-gap");
        // The record has to say active before the engine is told that the computer is back, since
        // the fill started by that call looks at the record.
        SyncCoordinatorTestPeer::machineRecords(engine)["mac"].active = true;
        engine.computerCameOnline("mac");
    });
    f.harness.queue.drain();
    f.harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_FALSE(engine.relayGapWaitingForComputer("s"));
        EXPECT_EQ(engine.relayGapSignature("s"), "");
        auto rows = engine.rawChatMessages("s");
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[1].seq, 56) << "the filled row replaces the marker";
    });

    // A transient failure only waits; a permanent one closes the gap.
    f.realtime->answer = [](const std::string&, const std::string&, const std::string&) {
        return std::string(R"({"error":"busy"})");
    };
    // The timeline has no row 70, and the gap is noted all the same: its upper edge need not be
    // loaded.
    f.note(57, 70);
    EXPECT_EQ(f.gapKeys(), std::vector<std::string>{"57-70"});
    f.realtime->answer = [](const std::string&, const std::string&, const std::string&) {
        return std::string(R"({"error":"gone","code":"no-history"})");
    };
    // Coming online tries the waiting gap again. This time the error carries the code no-history,
    // so asking later would not help and the gap is closed without any rows.
    f.harness.onEngine([](SyncCoordinator& engine) { engine.computerCameOnline("mac"); });
    f.harness.queue.drain();
    EXPECT_TRUE(f.gapKeys().empty());
    EXPECT_TRUE(f.ledger->isClosed("s", "57-70"));
}

TEST(SyncEngineGapsTest, TheLedgerOutlivesTheEngineAndAResetForgetsIt) {
    // The store is created outside the inner block, so it is still there when the first engine and
    // its ledger are gone.
    auto defaults = std::make_shared<platform::InMemoryDefaultsStore>();
    {
        GapFixture f;
        f.ledger = std::make_shared<RelayGapLedger>(defaults);
        // The fixture's constructor has already made an engine on its own ledger. Making it again
        // after swapping the ledger is what puts the shared store to use.
        makeTimelineEngine(f.harness, f.realtime, f.gate, f.ledger);
        f.openWith({timelineRow(41), timelineRow(57)}, true);
        f.realtime->answer = [](const std::string&, const std::string&, const std::string&) {
            // An empty page with nothing more to come is a final answer: the computer has no
            // messages for the hole, so the gap closes with no new row.
            return historyPage({}, false, std::nullopt);
        };
        f.note(41, 57);
        EXPECT_TRUE(f.gapKeys().empty());
    }
    GapFixture again;
    again.ledger = std::make_shared<RelayGapLedger>(defaults);
    makeTimelineEngine(again.harness, again.realtime, again.gate, again.ledger);
    again.openWith({timelineRow(41), timelineRow(57)}, false);
    again.note(41, 57);
    EXPECT_TRUE(again.gapKeys().empty()) << "closed before the restart";

    again.harness.onEngine([](SyncCoordinator& engine) { engine.resetRelayGapState({"s"}); });
    // A newly built ledger reads the store itself, so this shows that the reset reached the stored
    // state and not just the engine's own ledger object.
    EXPECT_FALSE(RelayGapLedger(defaults).isClosed("s", "41-57"));
    // With the key forgotten the same hole counts as new again, and as the computer is offline the
    // gap stays noted and waiting. That gives the full reset below something to clear.
    again.note(41, 57);
    EXPECT_EQ(again.gapKeys(), std::vector<std::string>{"41-57"});
    again.harness.onEngine([](SyncCoordinator& engine) {
        engine.resetAllRelayGapState();
        EXPECT_TRUE(SyncCoordinatorTestPeer::relayGaps(engine).empty());
        EXPECT_TRUE(SyncCoordinatorTestPeer::relayGapWaiting(engine).empty());
    });
}

// Four reports of missed messages lead to two reconnects. The first is ignored for lack of a
// connection, the second goes out, the third comes at the same moment and is held back, and the
// fourth is let through after 15 seconds.
TEST(SyncEngineGapsTest, SelfHealingReconnectsAreSpacedAndNeedAConnection) {
    GapFixture f;
    auto missed = [&] {
        onTimelineStrand<bool>(f.harness, [](SyncCoordinator& engine) -> platform::Async<bool> {
            co_await engine.socketMissedMessages("s");
            co_return true;
        });
    };
    missed();
    EXPECT_TRUE(f.realtime->reconnects.empty()) << "not connected";
    f.harness.onEngine([](SyncCoordinator& engine) {
        // The connection state is read from the snapshot, so setting it here is enough; the
        // transport itself is not asked to connect.
        SyncCoordinatorTestPeer::snapshot(engine).connection = SyncConnectionState::connected();
    });
    missed();
    missed();
    EXPECT_EQ(f.realtime->reconnects.size(), 1u);
    f.harness.advance(std::chrono::seconds(15));
    missed();
    EXPECT_EQ(f.realtime->reconnects,
              (std::vector<ReconnectTrigger::Kind>{ReconnectTrigger::Kind::selfHeal,
                                                   ReconnectTrigger::Kind::selfHeal}));
    f.harness.onEngine([](SyncCoordinator& engine) {
        // The counter follows the reconnects that were sent, not the reports that came in.
        EXPECT_EQ(SyncCoordinatorTestPeer::selfHealReconnectCount(engine), 2);
    });
}

// The time is looked for in the content object, or in data when content is missing or is plain
// text. A content object without a time does not fall through to data, so the fourth case gives
// the creation time 1005 and not 80. A time at the top level is ignored, and a time written as
// digits in a string is accepted.
TEST(SyncEngineGapsTest, ARowsTimeIsItsContentTimeElseItsCreation) {
    struct Case {
        const char* plain;
        std::int64_t time;
    } cases[] = {
        {R"({"content":{"time":77}})", 77},
        {R"({"content":{"time":"78"}})", 78},
        {R"({"data":{"time":79}})", 79},
        {R"({"content":{"text":"x"},"data":{"time":80}})", 1005},
        {R"({"content":"text","data":{"time":81}})", 81},
        {R"({"time":82})", 1005},
        {"not json", 1005},
    };
    for (const auto& k : cases)
        EXPECT_EQ(SyncCoordinator::relayRowTime(decodeFixtureMessage("m", 5, k.plain), decodeFixtureCrypto()),
                  k.time)
            << k.plain;
    auto unreadable = decodeFixtureMessage("m", 5, "{}");
    // With its encrypted content replaced, the row no longer yields a time, and the creation time
    // is used as it is for text that is not JSON.
    unreadable.content.c = "AAAA";
    EXPECT_EQ(SyncCoordinator::relayRowTime(unreadable, decodeFixtureCrypto()), 1005);
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
