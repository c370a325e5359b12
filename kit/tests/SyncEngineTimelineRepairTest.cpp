// Repair of rows that did not decrypt: which member sessions a recheck serves, the clock-skew check
// of a record that looks older, and the page repair that replaces placeholders with rows that open
// now, writing nothing when the key changed meanwhile.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/tests/SyncEngineTimelineSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using domain::ConversationChain;

/// A crypto under which the fixture rows do not open.
SessionCrypto otherCrypto() {
    // A fixed key of 32 equal bytes, so each call gives the same one. Rows merged under it become
    // placeholders instead of failing the merge, which is how the tests obtain unreadable rows.
    return SessionCrypto(std::make_shared<const DataKeySessionEncryptor>(platform::Bytes(32, 4)));
}

// Starts from rows that could not be opened, runs a recheck or a page repair on the engine's
// strand, and reads back which rows are still placeholders. Requests are counted at the harness's
// routes or the relay rows, so a test can also show that nothing was asked.
struct RepairFixture {
    SyncEngineHarness harness;
    std::shared_ptr<TimelineRealtime> realtime = std::make_shared<TimelineRealtime>();
    std::shared_ptr<TimelineTestGate> gate = std::make_shared<TimelineTestGate>();
    TimelineRelayRows relay{harness.routes, "s"};

    RepairFixture() { makeTimelineEngine(harness, realtime, gate); }

    /// The member's rows as placeholders: decoded under a key that does not open them.
    void openUnreadable(const std::string& id, const std::vector<SessionMessage>& rows) {
        harness.onEngine([&](SyncCoordinator& engine) {
            // The merge starts from nothing, so a second call for the same member replaces its
            // rows instead of adding to them; a row that should stay has to be passed again.
            auto merged = SyncCoordinator::mergeTimeline({}, {}, rows, otherCrypto());
            SyncCoordinatorTestPeer::rawTimelines(engine)[id] = merged.raw;
            SyncCoordinatorTestPeer::openTimelines(engine)[id] = merged.timeline;
            Session record;
            record.id = id;
            SyncCoordinatorTestPeer::sessionRecords(engine)[id] = record;
        });
    }
    std::vector<bool> placeholders(const std::string& id) {
        std::vector<bool> out;
        harness.onEngine([&](SyncCoordinator& engine) {
            for (const auto& row : SyncCoordinatorTestPeer::openTimelines(engine)[id])
                out.push_back(row.isEncryptedPlaceholder);
        });
        return out;
    }
    void repair(SessionCrypto crypto, int pages) {
        // The repair itself returns nothing. The true only gives the strand helper a result to
        // wait for.
        onTimelineStrand<bool>(harness, [crypto, pages](SyncCoordinator& engine) -> platform::Async<bool> {
            co_await engine.repairUnreadableRows("s", crypto, std::nullopt, pages);
            co_return true;
        });
    }
};

TEST(SyncEngineTimelineRepairTest, RechecksServeTheOwnersOfTheNewestIds) {
    RepairFixture f;
    std::vector<std::string> members;
    std::vector<std::string> ids;
    for (int i = 1; i <= 5; ++i) {
        const std::string member = "m" + std::to_string(i);
        members.push_back(member);
        f.openUnreadable(member, {timelineRow(i, "p")});
        ids.push_back("p" + std::to_string(i));
    }
    // Both members are opened again with their first row kept and "dup9" added. That id now has
    // two owners, so it does not say which session to look up, while p1 and p2 still have one
    // each.
    f.openUnreadable("m1", {timelineRow(1, "p"), timelineRow(9, "dup")});
    f.openUnreadable("m2", {timelineRow(2, "p"), timelineRow(9, "dup")});
    const ConversationChain chain("m5", members);
    // Counts session lookups since the test began, so the expected values add up across the three
    // rechecks: 0, then 1 for the owner of p3, then 1 + 4 = 5.
    auto lookups = [&] { return f.harness.routes->count("GET /v2/sessions"); };

    onTimelineStrand<bool>(f.harness, [chain](SyncCoordinator& engine) -> platform::Async<bool> {
        co_await engine.recheckUnreadableMessage(chain, "dup9");
        co_return true;
    });
    EXPECT_EQ(lookups(), 0u) << "a placeholder in two members is not rechecked";
    onTimelineStrand<bool>(f.harness, [chain](SyncCoordinator& engine) -> platform::Async<bool> {
        co_await engine.recheckUnreadableMessage(chain, "p3");
        co_return true;
    });
    EXPECT_EQ(lookups(), 1u);

    // The ambiguous id goes last, in the newest place. It must be passed over without using up one
    // of the four lookups, otherwise only three owners would be served and the total would be 4.
    ids.push_back("dup9");
    onTimelineStrand<bool>(f.harness, [chain, ids](SyncCoordinator& engine) -> platform::Async<bool> {
        co_await engine.recheckUnreadableMessages(chain, ids);
        co_return true;
    });
    EXPECT_EQ(lookups(), 5u) << "four owners, the conflict and the fifth owner skipped";
}

// The server's record has an update time of 400 against the current 500, so by time alone it would
// be rejected as older. It is accepted only if its key differs, its creation time is the same,
// none of the newest rows is readable with the current key, and its key opens a placeholder. Each
// rejected case breaks one of these.
TEST(SyncEngineTimelineRepairTest, ARecordThatLooksOlderMustOpenOneOfTheNewestPlaceholders) {
    RepairFixture f;
    Session current;
    current.id = "s";
    current.createdAt = 100;
    current.updatedAt = 500;
    current.dataEncryptionKey = f.harness.wrappedKeyText(1);
    Session server = current;
    server.updatedAt = 400;
    server.dataEncryptionKey = f.harness.wrappedKeyText(2);
    const SessionCrypto serverCrypto(f.harness.accountKeys(), server, true);
    // Seals the rows under the key in the server's record, so they are placeholders under the
    // test's other key and open only with the server's.
    auto sealed = [&](std::int64_t seq) {
        const std::string plain = R"({"role":"agent","content":{"type":"text","text":"x"}})";
        auto bytes = serverCrypto.encryptor()->encrypt(
            platform::ByteView(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
        return SessionMessage{"r" + std::to_string(seq),
                              seq,
                              std::nullopt,
                              EncryptedEnvelope{"encrypted", Base64Coding::encode(bytes)},
                              1000,
                              1000};
    };
    struct Case {
        const char* what;
        bool sameKey;
        bool otherCreation;
        bool readableRow;
        bool accepted;
    } cases[] = {
        {"another key that opens the placeholders", false, false, false, true},
        {"the same key", true, false, false, false},
        {"another creation time", false, true, false, false},
        {"a row the current key reads", false, false, true, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto candidate = server;
        if (k.sameKey)
            candidate.dataEncryptionKey = current.dataEncryptionKey;
        if (k.otherCreation)
            candidate.createdAt = 101;
        std::vector<SessionMessage> rows{sealed(1), sealed(2)};
        // The fixture is shared by the cases, so both timeline tables are written anew each time
        // and no row is left over from the case before.
        f.harness.onEngine([&](SyncCoordinator& engine) {
            auto merged = SyncCoordinator::mergeTimeline({}, {}, rows, otherCrypto());
            if (k.readableRow)
                merged = SyncCoordinator::mergeTimeline(merged.timeline, merged.raw, {timelineRow(3)},
                                                        decodeFixtureCrypto());
            // Row 3 has the highest number, so it is the last one in the merged timeline. The flag
            // is cleared by hand to make sure the row counts as readable, whatever the merge made
            // of it.
            if (k.readableRow)
                merged.timeline.back().isEncryptedPlaceholder = false;
            SyncCoordinatorTestPeer::rawTimelines(engine)["s"] = merged.raw;
            SyncCoordinatorTestPeer::openTimelines(engine)["s"] = merged.timeline;
            EXPECT_EQ(engine.acceptsRepairDespiteClockSkew(candidate, current, std::nullopt), k.accepted);
        });
    }
}

TEST(SyncEngineTimelineRepairTest, PagesReplacePlaceholdersThatOpenNow) {
    RepairFixture f;
    auto rows = timelineRows(1, 4);
    auto history = timelineRow(5);
    // The id prefix makes this a row from the computer's history. The relay is given the same row
    // below, so if it stays a placeholder that is because of its id and not for want of a copy.
    history.id = "kxh-1-h-0";
    rows.push_back(history);
    f.openUnreadable("s", rows);
    // The relay's copy of row 4 carries another seq: it does not repair the placeholder.
    auto moved = timelineRow(4);
    moved.seq = 40;
    f.relay.add(timelineRows(1, 3));
    f.relay.add({moved, history});

    // A crypto that is not the session's current one writes nothing.
    f.harness.onEngine([](SyncCoordinator& engine) {
        // The session's current key differs from the one passed to the repair, as if it had
        // changed while the pages were being read. The rows would open under the passed key, so
        // their staying placeholders shows that the result was discarded.
        SyncCoordinatorTestPeer::sessionCryptos(engine).insert_or_assign("s", otherCrypto());
    });
    f.repair(decodeFixtureCrypto(), 4);
    EXPECT_EQ(f.placeholders("s"), (std::vector<bool>{true, true, true, true, true}));

    f.harness.onEngine([](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::sessionCryptos(engine).insert_or_assign("s", decodeFixtureCrypto());
    });
    f.repair(decodeFixtureCrypto(), 4);
    EXPECT_EQ(f.placeholders("s"), (std::vector<bool>{false, false, false, true, true}))
        << "rows 1-3 open; row 4's copy has another seq, the history row is never repaired";
    auto queries = f.relay.queries();
    ASSERT_FALSE(queries.empty());
    // The history row at 5 is not a candidate, which leaves row 4 as the newest. Asking for rows
    // before 5 is the tightest bound that still includes it.
    EXPECT_EQ(queries.back(), "before_seq=5&limit=30&max_bytes=262144") << "below the newest candidate";
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
