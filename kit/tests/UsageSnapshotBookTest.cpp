/*
 * Feeds hand-made entries to the in-memory book and sealed key-value entries to the reader, with
 * no relay involved. The first test walks one book through a series of changes, where the result
 * of each step depends on the state the earlier ones left. The second seals snapshots with the
 * codec and checks which keys and values the reader turns into the entries and changes that a book
 * takes in.
 */
#include "kit/Usage/UsageSnapshotBook.hpp"

#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "kit/Usage/UsageSnapshotReader.hpp"
#include "kit/tests/UsageSnapshotFixtures.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace std::chrono_literals;

namespace {

// The id goes into both the entry and its snapshot, so the two agree. Collection time and version
// are set apart, so a test can pair an older snapshot with a higher version.
UsageSnapshotEntry entryOf(const std::string& machine, std::chrono::seconds at, std::int64_t version = 1) {
    return {machine, version, sampleSnapshot(machine, snapshotTime(at))};
}

/// A key-value change as the realtime channel delivers it.
struct Change {
    std::string key;
    std::optional<std::string> value;
    std::int64_t version = 0;
};

} // namespace

TEST(UsageSnapshotBookTest, KeepsTheLatestSnapshotOfEachMachine) {
    UsageSnapshotBook book;
    // Collection time decides before the version does: version 2 collected at 0s loses to version
    // 1 collected at 60s. The return value tells whether the book changed.
    EXPECT_TRUE(book.apply(UsageSnapshotChange::updated(entryOf("m1", 60s))));
    EXPECT_FALSE(
        book.apply(UsageSnapshotChange::updated(entryOf("m1", 0s, 2)))); // collected a minute earlier
    EXPECT_EQ(book.entries().at("m1").version, 1);
    EXPECT_TRUE(book.apply(UsageSnapshotChange::updated(entryOf("m1", 60s, 3))));  // same time, other version
    EXPECT_FALSE(book.apply(UsageSnapshotChange::updated(entryOf("m1", 60s, 3)))); // the very same entry
    EXPECT_EQ(book.entries().at("m1").version, 3);
    EXPECT_TRUE(book.apply(UsageSnapshotChange::removed("m1")));
    EXPECT_FALSE(book.apply(UsageSnapshotChange::removed("m1")));

    // Of two entries of one machine the later collection wins, on a tie the later in the list.
    UsageSnapshotBook started(
        {entryOf("m2", 10s, 1), entryOf("m2", 5s, 2), entryOf("m3", 0s, 1), entryOf("m3", 0s, 4)});
    // For m2 the entry at 10s wins over the one at 5s, although the latter comes later and has the
    // higher version. The two m3 entries tie at 0s, so the later one, version 4, stays.
    EXPECT_EQ(started.entries().at("m2").version, 1);
    EXPECT_EQ(started.entries().at("m3").version, 4);

    // The order is by character code and heeds case: 'M' (77) comes before 'b' (98), and 'b'
    // before 'm' (109).
    UsageSnapshotBook ordered({entryOf("mac", 0s), entryOf("Mac", 0s), entryOf("b", 0s)});
    std::vector<std::string> ids;
    for (const auto& e : ordered.sorted())
        ids.push_back(e.machineId);
    EXPECT_EQ(ids, (std::vector<std::string>{"Mac", "b", "mac"}));
}

TEST(UsageSnapshotBookTest, TheReaderOpensOnlyEntriesOfTheMachineTheirKeyNames) {
    // A null transport will do, because entry() and changes() work only on the values handed to
    // them and fetch nothing.
    UsageSnapshotReader reader(nullptr, contentKeys().secretKey);
    auto sealed = [](const std::string& machine) {
        return UsageSnapshotCodec::encode(sampleSnapshot(machine), contentKeys().publicKey);
    };
    auto opened = reader.entry({"usage.v1.m1", sealed("m1"), 4});
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, (UsageSnapshotEntry{"m1", 4, sampleSnapshot("m1")}));
    // An empty machine id is refused even though the snapshot inside names the same empty id.
    EXPECT_EQ(reader.entry({"usage.v1.", sealed(""), 1}), std::nullopt);
    EXPECT_EQ(reader.entry({"usage.v1.m1", sealed("m2"), 1}), std::nullopt);
    EXPECT_EQ(reader.entry({"usage.v1.m1", "garbage", 1}), std::nullopt);
    EXPECT_EQ(reader.entry({"usage.v2.m1", sealed("m1"), 1}), std::nullopt);

    std::vector<Change> batch = {{"usage.v1.m9", std::nullopt, 3},
                                 {"terminal.in.s1", "x", 1},
                                 {"usage.v1.m1", sealed("m1"), 5},
                                 {"usage.v1.m2", "garbage", 2},
                                 {"usage.v1.", std::nullopt, 1}};
    // Two of the five survive, in their order in the batch. The foreign key, the unreadable value
    // and the removal with an empty machine id drop out without an error and without stopping the
    // rest.
    auto changes = reader.changes(batch);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], UsageSnapshotChange::removed("m9")); // never seen before, removed all the same
    EXPECT_EQ(changes[1], UsageSnapshotChange::updated({"m1", 5, sampleSnapshot("m1")}));
}
