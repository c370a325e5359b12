/*
 * Checks a small JSON store that maps session ids to bridge entries and forgets old ones. Entries
 * are written with save or straight into the file, then read back with load, which is given the
 * current time. This pins what survives: entries younger than 48 hours, at most 60 of them, and
 * one per id. A missing or damaged file gives an empty map.
 */
#include "app/Inject/Service/TerminalBridgeStore.hpp"

#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using zentrova::testing::TempDir;
using Clock = std::chrono::system_clock;

const Clock::time_point bridgeNow = Clock::from_time_t(2'000'000'000);
// The same instant as bridgeNow in the number form that entries store. Change both together or the
// ages below shift.
const double nowSeconds = 2'000'000'000;

// The agent id is made from the age, 2 hours giving agent-20 and 1 hour agent-10, so a comparison
// shows which of two entries with the same id was kept.
TerminalBridgeEntry bridgeEntry(std::string id, double hoursAgo) {
    return {std::move(id), "agent-" + std::to_string(static_cast<int>(hoursAgo * 10)), "/p", "claude",
            nowSeconds - hoursAgo * 3600};
}

TEST(TerminalBridgeStoreTest, KeepsTheFreshNewestPairs) {
    TempDir dir;
    TerminalBridgeStore store(dir / "terminal-mirror" / "direct-sessions.json");
    EXPECT_TRUE(store.load(bridgeNow).empty());

    std::map<std::string, TerminalBridgeEntry> map;
    // The ages run from 0 to 6 hours, well within the time limit, so only the limit of 60 can drop
    // one: s60, the oldest.
    for (int i = 0; i < 61; ++i)
        map["s" + std::to_string(i)] = bridgeEntry("s" + std::to_string(i), i * 0.1);
    store.save(map);
    // The file may be read and written by its owner alone.
    EXPECT_EQ(testing::fileMode(store.fileURL()), 0600u);
    auto loaded = store.load(bridgeNow);
    EXPECT_EQ(loaded.size(), 60u);
    EXPECT_FALSE(loaded.contains("s60"));
    EXPECT_EQ(loaded.at("s0"), map.at("s0"));

    // The limit is exclusive: 47 hours stays, while exactly 48 is already too old.
    store.save({{"a", bridgeEntry("a", 47)}, {"b", bridgeEntry("b", 48)}, {"c", bridgeEntry("c", 49)}});
    loaded = store.load(bridgeNow);
    EXPECT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(loaded.contains("a"));
}

TEST(TerminalBridgeStoreTest, DuplicatesAndBrokenFiles) {
    TempDir dir;
    TerminalBridgeStore store(dir / "direct-sessions.json");
    platform::Json two = platform::Json::array();
    two.push_back(bridgeEntry("x", 2));
    two.push_back(bridgeEntry("x", 1));
    dir.write("direct-sessions.json", platform::json::writeCompact(two));
    auto loaded = store.load(bridgeNow);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded.at("x"), bridgeEntry("x", 1));

    platform::Json broken = two;
    // One entry without this key empties the whole result, although the first entry is intact.
    broken[1].erase("agentSessionId");
    dir.write("direct-sessions.json", platform::json::writeCompact(broken));
    EXPECT_TRUE(store.load(bridgeNow).empty());
    dir.write("direct-sessions.json", "{not json");
    EXPECT_TRUE(store.load(bridgeNow).empty());
}

} // namespace
} // namespace zentrova::app
