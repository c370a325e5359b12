// Older history of an open timeline: the detail cache, then the relay, then the computer's own
// transcript; floors below 1, records skipped by key, the paging state across pages and failures,
// and the wait for a computer that is away.

#include "kit/Sync/SyncError.hpp"
#include "kit/tests/SyncEngineTimelineSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using platform::Json;

struct OlderFixture {
    SyncEngineHarness harness;
    std::shared_ptr<TimelineRealtime> realtime = std::make_shared<TimelineRealtime>();
    std::shared_ptr<TimelineTestGate> gate = std::make_shared<TimelineTestGate>();
    TimelineRelayRows relay{harness.routes, "s"};

    OlderFixture() { makeTimelineEngine(harness, realtime, gate); }

    /// The open timeline holds these rows; the session's computer is "mac".
    void openWith(const std::vector<SessionMessage>& rows, bool computerOnline = true) {
        harness.onEngine([&](SyncCoordinator& engine) {
            // Merging into an empty timeline yields the raw rows and the decoded ones from the
            // same input, so the two tables planted below agree with each other.
            auto merged = SyncCoordinator::mergeTimeline({}, {}, rows, decodeFixtureCrypto());
            SyncCoordinatorTestPeer::rawTimelines(engine)["s"] = merged.raw;
            SyncCoordinatorTestPeer::openTimelines(engine)["s"] = merged.timeline;
            // This has to match the first raw row, since it is the position older pages are asked
            // for below; 0 stands for a timeline without rows.
            SyncCoordinatorTestPeer::oldestSequence(engine)["s"] =
                merged.raw.empty() ? 0 : merged.raw.front().seq;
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
    bool loadOlder() {
        return onTimelineStrand<bool>(harness,
                                      [](SyncCoordinator& engine) { return engine.loadOlderMessages("s"); });
    }
    std::vector<std::int64_t> seqs() {
        std::vector<std::int64_t> out;
        harness.onEngine([&](SyncCoordinator& engine) {
            for (const auto& row : SyncCoordinatorTestPeer::rawTimelines(engine)["s"])
                out.push_back(row.seq);
        });
        return out;
    }
    PersistedRelayHistoryState::Session state() {
        PersistedRelayHistoryState::Session out;
        harness.onEngine([&](SyncCoordinator& engine) {
            // Indexing creates a blank entry when there is none, and the presence of an entry can
            // decide whether the computer is asked at all. A test that depends on its absence
            // should not read the state before loading.
            out = SyncCoordinatorTestPeer::relayHistoryStates(engine).sessions["s"];
        });
        return out;
    }
};

Json envelopeRecord(const std::string& id, std::int64_t at) {
    return {{"id", id},
            {"kind", "envelope"},
            {"body", {{"role", "agent"}, {"content", {{"type", "text"}, {"text", "from " + id}}}}},
            {"at", at}};
}

// Records go in oldest first, as the tests list them. The cursor is left out entirely when there
// is none, and hasMore is set separately, so a page can end the history or point to the next one.
std::string olderPage(const std::vector<Json>& records, bool hasMore, std::optional<std::string> cursor) {
    Json page{{"records", records}, {"hasMore", hasMore}};
    if (cursor)
        page["beforeCursor"] = *cursor;
    return Json{{"page", page}}.dump();
}

TEST(SyncEngineTimelineOlderTest, TheCacheComesFirstThenTheRelay) {
    OlderFixture f;
    f.openWith(timelineRows(61, 90));
    f.gate->cached = timelineRows(31, 60);
    EXPECT_TRUE(f.loadOlder()) << "cached rows, and more below them";
    EXPECT_TRUE(f.relay.queries().empty());
    EXPECT_EQ(f.seqs().front(), 31);

    f.relay.add(timelineRows(1, 30));
    f.gate->cached.clear();
    // Planted so that the load has something to clear: once row 1 is held, the first user text can
    // no longer be missing from the part not yet loaded.
    f.harness.onEngine([](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::firstUserTextKnownMissing(engine).insert("s");
    });
    EXPECT_FALSE(f.loadOlder()) << "the relay's page reaches row 1";
    // The position is 31, the oldest row the cache supplied, and not 61 where the timeline
    // started. A single query also shows that the first load stopped at the cache.
    EXPECT_EQ(f.relay.queries(), std::vector<std::string>{"before_seq=31&limit=30&max_bytes=262144"});
    EXPECT_EQ(f.seqs().front(), 1);
    EXPECT_TRUE(f.realtime->calls.empty()) << "nothing older than row 1 to ask the computer for";
    f.harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_FALSE(SyncCoordinatorTestPeer::firstUserTextKnownMissing(engine).contains("s"));
        EXPECT_TRUE(SyncCoordinatorTestPeer::olderExhausted(engine).contains("s"));
        EXPECT_TRUE(engine.olderHistoryEnded("s"));
        EXPECT_FALSE(engine.hasOlderMessages("s"));
    });
    // The page fetched from the relay is also handed to the cache, with the end of history
    // recorded, so that a later read from there need not look for rows below 1.
    const auto page = f.gate->committedPage(f.harness.queue);
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->hasMore);
}

// Each case opens 30 rows from the given oldest one with an empty cache. At row 1 the relay has
// nothing to add, so it is skipped, and the computer is asked only if a paging state exists
// already. Above row 1 the relay is tried first unless the gate forbids it, and the computer
// follows when no relay rows came.
TEST(SyncEngineTimelineOlderTest, WhenTheComputerIsAsked) {
    struct Case {
        const char* what;
        std::int64_t oldest;
        bool fetches;
        bool pagingState;
        std::size_t machineCalls;
        std::size_t relayCalls;
    } cases[] = {
        {"oldest row 1 without a paging state", 1, true, false, 0, 0},
        {"oldest row 1 with a paging state", 1, true, true, 1, 0},
        {"the gate forbids fetching", 31, false, false, 1, 0},
        {"the relay has nothing below 31", 31, true, false, 1, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        OlderFixture f;
        f.gate->fetches = k.fetches;
        f.openWith(timelineRows(k.oldest, k.oldest + 29));
        if (k.pagingState)
            f.harness.onEngine([](SyncCoordinator& engine) {
                // A blank state is enough: its presence, not its content, makes the load go on to
                // the computer from row 1.
                SyncCoordinatorTestPeer::relayHistoryStates(engine).sessions["s"] = {};
            });
        f.realtime->answer = [](const std::string&, const std::string&, const std::string&) {
            return olderPage({envelopeRecord("r1", 5)}, false, std::nullopt);
        };
        f.loadOlder();
        EXPECT_EQ(f.realtime->calls.size(), k.machineCalls);
        EXPECT_EQ(f.relay.queries().size(), k.relayCalls);
    }
}

TEST(SyncEngineTimelineOlderTest, ComputerPagesNumberBelowTheRelayAndSkipWhatIsKnown) {
    OlderFixture f;
    auto withLocal = timelineRow(3);
    withLocal.localId = "local-1";
    auto rows = timelineRows(4, 10);
    rows.insert(rows.begin(), withLocal);
    // The timeline now starts with row 2, which carries a native id inside its content, then row 3
    // with a local id, then rows 4 to 10. The computer's records can thus be matched to known rows
    // in two different ways.
    rows.insert(
        rows.begin(),
        decodeFixtureMessage("m2", 2, R"({"role":"agent","content":{"claudeUuid":"native-1"},"time":20})"));
    f.openWith(rows);
    // Row 2's time is its creation, 1002; the computer's records below it are older.
    std::vector<std::vector<Json>> pages = {
        {envelopeRecord("old-a", 900), envelopeRecord("old-b", 950), envelopeRecord("local-1", 960),
         envelopeRecord("native-1", 970), envelopeRecord("newer", 5000)},
        {envelopeRecord("older", 800), envelopeRecord("old-b", 950)},
    };
    std::size_t served = 0;
    f.realtime->answer = [&](const std::string&, const std::string&, const std::string&) {
        // Taken before the counter moves on: the first page reports more and hands out "c1", the
        // second ends the history. There is no third page to serve, so the last load of this test
        // must not reach the computer.
        const bool last = served + 1 == pages.size();
        return olderPage(pages[served++], !last, last ? std::nullopt : std::optional<std::string>("c1"));
    };
    EXPECT_TRUE(f.loadOlder());
    // Of five records only two become rows. "local-1" and "native-1" are already shown, and
    // "newer", at 5000, is not older than row 2. The two new rows get -2 and -1 although row 1 is
    // free, because the computer's rows are numbered downward from below 0.
    EXPECT_EQ(f.seqs(), (std::vector<std::int64_t>{-2, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    auto state = f.state();
    EXPECT_EQ(state.seqFloor, -2);
    EXPECT_EQ(state.beforeCursor, "c1");
    EXPECT_FALSE(state.exhausted);
    // The ids are kept newest first, the reverse of the page's order, which is why the later
    // record old-b stands before old-a.
    EXPECT_EQ(state.recordIds, (std::vector<std::string>{"newer", "old-b", "old-a"}))
        << "skipped by local or native id are not counted, the newer one is";
    f.harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_EQ(SyncCoordinatorTestPeer::oldestSequence(engine)["s"], -2);
        // Both answers already hold while "c1" is still to be followed, so they cannot be used to
        // tell whether the computer has more; the paging state tells that.
        EXPECT_FALSE(engine.hasOlderMessages("s"));
        EXPECT_TRUE(engine.olderHistoryEnded("s"));
    });

    EXPECT_TRUE(f.loadOlder());
    // old-b is recognised by the ids remembered from the first page, so only "older" is added, and
    // the numbering continues from the floor of -2 to -3.
    EXPECT_EQ(f.seqs().front(), -3) << "the second page below the first, old-b not again";
    EXPECT_EQ(f.seqs().size(), 12u);
    EXPECT_TRUE(f.state().exhausted);
    EXPECT_EQ(Json::parse(f.realtime->calls[1])["beforeCursor"], "c1");
    EXPECT_EQ(f.harness.cursorStore->history.sessions["s"], f.state()) << "saved after every page";
    EXPECT_FALSE(f.loadOlder());
    EXPECT_EQ(f.realtime->calls.size(), 2u) << "an exhausted state asks no more";
}

// A failure has one of two outcomes. If the computer is away, busy or the call fails, the session
// is put in the waiting set and can be tried again; the code "no-history" marks the history
// exhausted instead, and nothing waits.
TEST(SyncEngineTimelineOlderTest, FailuresWaitOrEndTheComputersHistory) {
    struct Case {
        const char* what;
        bool online;
        std::optional<std::string> answer;
        bool waiting;
        bool exhausted;
    } cases[] = {
        {"an inactive computer", false, std::nullopt, true, false},
        {"a transient error", true, R"({"error":"busy"})", true, false},
        {"no history on the computer", true, R"({"error":"gone","code":"no-history"})", false, true},
        {"a call that fails", true, std::nullopt, true, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        OlderFixture f;
        f.openWith(timelineRows(1, 5), k.online);
        f.harness.onEngine([](SyncCoordinator& engine) {
            PersistedRelayHistoryState::Session state;
            // The planted state makes the load ask the computer although row 1 is shown, and its
            // cursor must come through each failure unchanged so that a retry continues at the
            // same place.
            state.beforeCursor = "c7";
            SyncCoordinatorTestPeer::relayHistoryStates(engine).sessions["s"] = state;
        });
        if (k.answer)
            f.realtime->answer = [answer = *k.answer](const std::string&, const std::string&,
                                                      const std::string&) { return answer; };
        EXPECT_FALSE(f.loadOlder());
        auto state = f.state();
        EXPECT_EQ(state.exhausted, k.exhausted);
        EXPECT_EQ(state.beforeCursor, "c7");
        f.harness.onEngine([&](SyncCoordinator& engine) {
            EXPECT_EQ(SyncCoordinatorTestPeer::relayHistoryWaiting(engine).contains("s"), k.waiting);
        });
        EXPECT_EQ(f.harness.cursorStore->history.sessions["s"].exhausted, k.exhausted)
            << "saved when it ends";
    }
}

TEST(SyncEngineTimelineOlderTest, AComputerComingBackResumesTheWaitingLoad) {
    OlderFixture f;
    f.openWith(timelineRows(1, 5), false);
    f.harness.onEngine([](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::relayHistoryStates(engine).sessions["s"] = {};
    });
    f.realtime->answer = [](const std::string&, const std::string&, const std::string&) {
        return olderPage({envelopeRecord("r1", 5)}, false, std::nullopt);
    };
    EXPECT_FALSE(f.loadOlder());
    f.harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_TRUE(SyncCoordinatorTestPeer::relayHistoryWaiting(engine).contains("s"));
        // The computer is already marked active when the other one is announced, so only the id
        // passed to computerCameOnline can hold the load back.
        SyncCoordinatorTestPeer::machineRecords(engine)["mac"].active = true;
        engine.computerCameOnline("other");
    });
    f.harness.queue.drain();
    EXPECT_TRUE(f.realtime->calls.empty()) << "another computer";
    f.harness.onEngine([](SyncCoordinator& engine) { engine.computerCameOnline("mac"); });
    f.harness.queue.drain();
    EXPECT_EQ(f.realtime->calls.size(), 1u);
    // The resumed load places its record at -1: the first number below row 1 is -1, and 0 is not
    // used.
    EXPECT_EQ(f.seqs().front(), -1);
}

TEST(SyncEngineTimelineOlderTest, OnlyTheNewest2000ConsumedRecordIdsAreKept) {
    OlderFixture f;
    f.openWith(timelineRows(1, 5));
    PersistedRelayHistoryState::Session state;
    // 1999 remembered ids and the two of the page make 2001, one over the limit. The oldest,
    // "old-0", is dropped from the front, and the page's ids go to the end newest first, "b" then
    // "a".
    for (int i = 0; i < 1999; ++i)
        state.recordIds.push_back("old-" + std::to_string(i));
    f.harness.onEngine([&](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::relayHistoryStates(engine).sessions["s"] = state;
    });
    f.realtime->answer = [](const std::string&, const std::string&, const std::string&) {
        return olderPage({envelopeRecord("a", 5), envelopeRecord("b", 6)}, true, std::string("c"));
    };
    f.loadOlder();
    auto kept = f.state().recordIds;
    ASSERT_EQ(kept.size(), 2000u);
    EXPECT_EQ(kept.front(), "old-1");
    EXPECT_EQ(kept.back(), "a");
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
