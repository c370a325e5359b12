/*
 * Checks the store that keeps the latest readiness report of each machine. Reports enter through
 * apply, which refuses unusable or unchanged ones, and are written to the defaults, from which a
 * new store loads them. Both cases share one defaults object among several stores, so the sequence
 * of writes, reloads and resets matters. The second case plants raw bytes under the storage key to
 * reach the loading path directly.
 */
#include "kit/Agents/AgentReadinessStore.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

// The id must be moved in before the name copies it, or the name would be empty. Varying
// observedAt gives two otherwise equal reports that still count as different.
AgentReadinessReport reportWith(std::string id, std::int64_t observedAt = 1) {
    AgentReadinessEntry entry;
    entry.id = std::move(id);
    entry.name = entry.id;
    return {1, observedAt, false, 0, {entry}};
}

TEST(AgentReadinessStoreTest, StoresOnlyUsableChangedReportsPerMachine) {
    platform::InMemoryDefaultsStore defaults;
    AgentReadinessStore store(defaults);
    EXPECT_TRUE(store.apply(reportWith("codex"), "m1"));
    EXPECT_FALSE(store.apply(reportWith("codex"), "m1"));
    EXPECT_TRUE(store.apply(reportWith("codex", 2), "m1"));
    EXPECT_EQ(store.report("m1")->observedAt, 2);

    // A default report has no agents and is not usable. It is refused and must not displace the
    // one already stored.
    EXPECT_FALSE(store.apply(AgentReadinessReport{}, "m1"));
    EXPECT_TRUE(store.report("m1"));
    // Machine ids are case-sensitive, so "M1" gets a slot of its own and leaves "m1" untouched.
    EXPECT_TRUE(store.apply(reportWith("claude"), "M1"));
    EXPECT_EQ(store.report("m1")->agents[0].id, "codex");
    EXPECT_EQ(store.report("M1")->agents[0].id, "claude");

    AgentReadinessStore reloaded(defaults);
    EXPECT_EQ(reloaded.report("m1"), store.report("m1"));
    EXPECT_EQ(reloaded.report("M1"), store.report("M1"));

    reloaded.reset();
    EXPECT_FALSE(reloaded.report("m1"));
    // Reset has to remove the stored key as well; clearing memory alone would let the next store
    // load the old reports again.
    EXPECT_FALSE(defaults.hasValue(AgentReadinessStore::storageKey));
    EXPECT_FALSE(AgentReadinessStore(defaults).report("M1"));
}

TEST(AgentReadinessStoreTest, UnreadableOrEmptyStoredReportsAreNotServed) {
    platform::InMemoryDefaultsStore defaults;
    // Unparsable bytes count as no reports, and the next apply replaces them with readable data.
    const std::string garbage = "{not json";
    defaults.set(AgentReadinessStore::storageKey,
                 platform::DefaultsValue::Data(garbage.begin(), garbage.end()));
    AgentReadinessStore broken(defaults);
    EXPECT_FALSE(broken.report("m1"));
    EXPECT_TRUE(broken.apply(reportWith("codex"), "m1"));
    EXPECT_TRUE(AgentReadinessStore(defaults).report("m1"));

    // This text is valid JSON, but its report lists no agents, so loading has to apply the
    // usability rule too and not rely on apply alone.
    const std::string empty = R"({"m2":{"agents":[]}})";
    defaults.set(AgentReadinessStore::storageKey, platform::DefaultsValue::Data(empty.begin(), empty.end()));
    EXPECT_FALSE(AgentReadinessStore(defaults).report("m2"));
}

} // namespace
} // namespace zentrova::kit
