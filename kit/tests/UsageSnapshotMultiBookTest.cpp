// The multi-machine book of usage entries in both formats, and the reader's conversion of realtime
// key-value changes.

#include "kit/Usage/UsageSnapshotMultiBook.hpp"

#include "kit/Realtime/RealtimeModels.hpp"
#include "kit/Usage/UsageSnapshotMultiReader.hpp"
#include "kit/Usage/UsageSnapshotV2Codec.hpp"
#include "kit/tests/UsageSnapshotV2Fixtures.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace std::chrono_literals;

namespace {

// The snapshot is normalised before it goes into the change, so the book holds the form in which a
// decoded snapshot arrives. The version and the collection time are set independently.
UsageKeyChange v2(const std::string& id, std::int64_t version, std::chrono::seconds collectedAfter = {}) {
    auto snapshot = sampleSnapshotV2(id);
    snapshot.collectedAt = snapshotTime(collectedAfter);
    return UsageKeyChange::updatedV2({id, version, snapshot.normalized()});
}

// The first-format snapshot goes in as it is; its conversion and normalisation happen only when
// the book hands out its machines.
UsageKeyChange v1(const std::string& id, std::int64_t version, std::chrono::seconds collectedAfter = {}) {
    return UsageKeyChange::updatedV1({id, version, sampleSnapshot(id, snapshotTime(collectedAfter))});
}

} // namespace

TEST(UsageSnapshotMultiBookTest, OlderEntriesNeverReplaceNewerOnesAndTheFormatsStayApart) {
    UsageSnapshotMultiBook book;
    // Each step builds on the one before. Collection time decides first, so version 4 at 5s loses
    // to version 3 at 10s; at equal times a different version is taken.
    EXPECT_TRUE(book.apply(v2("m1", 3, 10s)));
    EXPECT_FALSE(book.apply(v2("m1", 4, 5s)));  // collected earlier
    EXPECT_FALSE(book.apply(v2("m1", 3, 10s))); // the very same entry
    EXPECT_TRUE(book.apply(v2("m1", 5, 10s)));  // same time, another version
    EXPECT_EQ(book.v2().at("m1").version, 5);
    // Collected at 99s, this V1 entry is newer than the V2 entry at 10s, yet it displaces nothing,
    // because entries compete only within their own format.
    EXPECT_TRUE(book.apply(v1("m1", 1, 99s)));
    EXPECT_EQ(book.v2().at("m1").version, 5);

    // Removing an entry the book does not hold changes nothing and returns false. Removing the V1
    // entry of m1 leaves its V2 entry in place.
    EXPECT_FALSE(book.apply(UsageKeyChange::removedV1("m2")));
    EXPECT_TRUE(book.apply(UsageKeyChange::removedV1("m1")));
    EXPECT_EQ(book.v2().size(), 1u);
    EXPECT_TRUE(book.apply(UsageKeyChange::removedV2("m1")));
    // Once both entries are gone the book equals a new one, so no trace of a removed machine
    // remains.
    EXPECT_EQ(book, UsageSnapshotMultiBook());

    // The changes are applied in order, so m1 ends at V2 version 2, collected 1s after version 1.
    // Its V1 entry has version 7 but does not count, since a machine with a V2 entry is shown from
    // that. m2 has only a V1 entry, which comes out converted, with a single "claude" section.
    UsageSnapshotMultiBook replayed({v2("m1", 1), v1("m1", 7), v1("m2", 2), v2("m1", 2, 1s)});
    auto machines = replayed.machines();
    ASSERT_EQ(machines.size(), 2u);
    EXPECT_EQ(machines[0].machineId, "m1");
    EXPECT_EQ(machines[0].origin, UsageSnapshotOrigin::v2);
    EXPECT_EQ(machines[0].version, 2);
    EXPECT_EQ(machines[1].machineId, "m2");
    EXPECT_EQ(machines[1].origin, UsageSnapshotOrigin::v1Only);
    EXPECT_EQ(machines[1].version, 2);
    ASSERT_EQ(machines[1].snapshot.agents.size(), 1u);
    EXPECT_EQ(machines[1].snapshot.agents[0].agent, "claude");
}

TEST(UsageSnapshotMultiBookTest, AFirstFormatSnapshotIsHandedOutNormalised) {
    // Another computer's V1 report with more than the limits allow and negative counts.
    auto snapshot = sampleSnapshot("m2");
    snapshot.daily.clear();
    // Twenty days and, below, sixty sessions both exceed what normalisation keeps.
    for (int d = 1; d <= 20; ++d)
        snapshot.daily.push_back({dayText(d), 1, 2, 3, 4, 10, 0});
    snapshot.recentSessions.resize(60, snapshot.recentSessions[0]);
    snapshot.today.inputTokens = -5;
    snapshot.daily[19].totalTokens = -1;
    // Adding even one token to this count would pass the 64-bit range. The day's fresh tokens must
    // then come out absent and not as a wrapped number.
    snapshot.daily[19].outputTokens = std::numeric_limits<std::int64_t>::max();

    UsageSnapshotMultiBook book({UsageKeyChange::updatedV1({"m2", 4, snapshot})});
    const auto converted = book.machines().at(0).snapshot;
    EXPECT_EQ(converted, UsageSnapshotV2::fromV1(snapshot).normalized());
    const auto& section = converted.agents.at(0);
    // Twenty days shrink to 14 and sixty sessions to 50. The last day is still the one with the
    // broken counts, so the cut falls on the start of the series.
    EXPECT_EQ(section.series.size(), 14u);
    EXPECT_EQ(section.series.back().totalTokens, std::nullopt);
    EXPECT_EQ(section.series.back().freshTokens, std::nullopt);
    EXPECT_EQ(section.sessions.size(), 50u);
    // A negative count becomes unknown, not zero, so it cannot be mistaken for a day without use.
    EXPECT_EQ(section.today->inputTokens, std::nullopt);
}

TEST(UsageSnapshotMultiBookTest, RealtimeChangesBecomeUsageChanges) {
    UsageSnapshotMultiReader reader(nullptr, contentKeys().secretKey);
    auto snapshot = sampleSnapshotV2("m1");
    auto value = UsageSnapshotV2Codec::encode(snapshot, contentKeys().publicKey);
    auto v1Value = UsageSnapshotCodec::encode(sampleSnapshot("m3"), contentKeys().publicKey);
    std::vector<RealtimeKVChange> events = {
        {"usage.v2.m1", std::nullopt, 4}, {"usage.v2.m1", std::string("damaged"), 5},
        {"usage.v2.m1", value, 6},        {"usage.v2.m9", value, 7}, // names another machine
        {"usage.v1.m3", v1Value, 2},      {"usage.v1.m3", std::nullopt, 3},
        {"usage.v2.", std::nullopt, 1},   {"settings.x", std::nullopt, 1},
        {"usage.v3.m1", std::nullopt, 1},
    };
    auto changes = reader.changes(events);
    // Four of nine changes remain, in their order. A damaged value is skipped and not taken as a
    // removal, so it would not wipe an entry the book already holds. The keys with an empty
    // machine id, of another kind or of an unknown format are dropped.
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0], UsageKeyChange::removedV2("m1"));
    // The encoder fits the snapshot before sealing it, so what comes back equals the fitted form
    // and not the raw sample.
    EXPECT_EQ(changes[1], UsageKeyChange::updatedV2({"m1", 6, snapshot.fitting(65536)}));
    EXPECT_EQ(changes[2].kind, UsageKeyChange::Kind::updatedV1);
    EXPECT_EQ(changes[2].v1->version, 2);
    EXPECT_EQ(changes[3], UsageKeyChange::removedV1("m3"));
    EXPECT_EQ(reader.change(KeyValueEntry{"usage.v1.m3", value, 1}),
              std::nullopt); // a V2 value under a V1 key
}
