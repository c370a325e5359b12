/*
 * Exercises the static registry of purged session ids, with and without a registered carrier, and
 * then the pure rules that read old data, judge machines and plan a migration. The registry's
 * state outlives a single test, so the fixture unregisters before and after each registry test.
 * Ids given to the registry while a carrier is registered arrive at RecordingCarrier, which logs
 * the call and then stores the ids, so that a test can compare both the calls and the resulting
 * set.
 */
#include "kit/Prefs/PurgedSessions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zentrova::kit;

namespace {

/// Counts the calls it receives so that a test sees whether the registry added anything.
class RecordingCarrier final : public SessionTombstoneCarrier {
public:
    SessionIDSet tombstones() const override { return ids.tombstones(); }
    void add(const SessionIDSet& added) override {
        adds.push_back(added);
        ids.add(added);
    }
    void remove(const SessionIDSet& removed) override { ids.remove(removed); }

    InMemorySessionTombstones ids;
    std::vector<SessionIDSet> adds;
};

class PurgedSessionsTest : public ::testing::Test {
protected:
    void SetUp() override { PurgedSessions::unregister(); }
    void TearDown() override { PurgedSessions::unregister(); }
};

std::vector<std::uint8_t> purgedBytes(std::string_view text) {
    return {text.begin(), text.end()};
}

} // namespace

TEST_F(PurgedSessionsTest, InMemoryRegistryCollapsesDuplicatesAndRemoves) {
    PurgedSessions::addTombstones({"a", "a", "b"});
    EXPECT_EQ(PurgedSessions::tombstones(), (SessionIDSet{"a", "b"}));
    EXPECT_TRUE(PurgedSessions::isTombstoned("a"));
    EXPECT_FALSE(PurgedSessions::isTombstoned("c"));

    PurgedSessions::removeTombstones({"a"});
    EXPECT_EQ(PurgedSessions::tombstones(), (SessionIDSet{"b"}));
}

TEST_F(PurgedSessionsTest, RegisteringCarriesOverRecordedIdsOnlyWhenThereAreAny) {
    auto empty = std::make_shared<RecordingCarrier>();
    PurgedSessions::registerCarrier(empty);
    EXPECT_TRUE(empty->adds.empty());

    // Back to the in-memory registry, so "a" is recorded while no carrier is there and has to be
    // handed over by the next registration.
    PurgedSessions::unregister();
    PurgedSessions::addTombstones({"a"});
    auto carrier = std::make_shared<RecordingCarrier>();
    PurgedSessions::registerCarrier(carrier);
    ASSERT_EQ(carrier->adds.size(), 1U);
    EXPECT_EQ(carrier->adds[0], (SessionIDSet{"a"}));

    // The registry now forwards to the registered carrier, an empty sequence included.
    PurgedSessions::addTombstones(std::vector<std::string>{});
    PurgedSessions::addTombstones({"b"});
    // Three calls: the handover of "a", the empty sequence and "b".
    EXPECT_EQ(carrier->adds.size(), 3U);
    EXPECT_EQ(PurgedSessions::tombstones(), (SessionIDSet{"a", "b"}));
}

TEST_F(PurgedSessionsTest, UnregisterLeavesAnEmptyRegistryAndTheCarrierItsIds) {
    auto carrier = std::make_shared<RecordingCarrier>();
    PurgedSessions::registerCarrier(carrier);
    PurgedSessions::addTombstones({"a"});

    PurgedSessions::unregister();
    EXPECT_TRUE(PurgedSessions::tombstones().empty());
    EXPECT_EQ(carrier->tombstones(), (SessionIDSet{"a"}));
}

// Reading is all or nothing: the number in ["x",2] voids the whole array, "x" included. Broken or
// missing text gives an empty set, not an error.
TEST(PurgedSessionsRulesTest, LegacyTombstonesReadOnlyAnArrayOfTexts) {
    const struct {
        std::string_view bytes;
        SessionIDSet ids;
    } cases[] = {
        {R"(["x","y","x"])", {"x", "y"}},
        {"[]", {}},
        {R"({"x":1})", {}},
        {"[1,2]", {}},
        {R"(["x",2])", {}},
        {"", {}},
        {"not json", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PurgedSessions::legacyTombstones(purgedBytes(c.bytes)), c.ids) << c.bytes;
}

// A machine is unknown only if its id is present and not empty, and the known set has entries but
// lacks it. So "m1" is unknown against {"m2"} but not against an empty set.
TEST(PurgedSessionsRulesTest, UnknownMachinesAndExclusion) {
    const struct {
        std::optional<std::string> machine;
        SessionIDSet known;
        bool unknown;
    } cases[] = {
        {std::nullopt, {"m2"}, false}, {"", {"m2"}, false},   {"m1", {}, false},
        {"m1", {"m2"}, true},          {"m1", {"m1"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PurgedSessions::isUnknownMachine(c.machine, c.known), c.unknown)
            << c.machine.value_or("<none>");
        EXPECT_EQ(PurgedSessions::isExcluded("s", c.machine, c.known, {}), c.unknown);
    }
    // "m1" is known here, so the tombstone of "s" alone excludes the session.
    EXPECT_TRUE(PurgedSessions::isExcluded("s", "m1", {"m1"}, {"s"}));
}

TEST(PurgedSessionsRulesTest, MigrationPlanTombstonesHiddenAndDropsOtherUnknownCopies) {
    EXPECT_EQ(PurgedSessions::migrationPlan({"a"}, {"a", "b"}, false), std::nullopt);
    // "a" is in the first set and gets a tombstone; "b", what remains of the second, is dropped.
    EXPECT_EQ(PurgedSessions::migrationPlan({"a"}, {"a", "b"}, true),
              (PurgedSessions::MigrationPlan{{"a"}, {"b"}}));
    // A plan with nothing to do still differs from nullopt, which means no plan.
    EXPECT_EQ(PurgedSessions::migrationPlan({}, {}, true), (PurgedSessions::MigrationPlan{}));
}
