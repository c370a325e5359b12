// The detail cache seam as the engine starts with it: the in-memory gate that caches nothing and only
// remembers open sessions, the seam's defaults, the stored state words and the item's size rule.

#include "kit/Sync/DetailCacheCommitError.hpp"
#include "kit/Sync/TransientDetailGate.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

/// A gate that provides only what the seam requires, to show the defaults.
class RequiredOnlyDetailGate final : public DetailCacheGating {
public:
    // None of the overrides here touches the methods ending in `IfReadable` or
    // `setRetainedSessionIDs`, so calling those on this class runs the seam's own defaults.
    std::optional<DetailCacheState> state(const std::string&) override { return std::nullopt; }
    DetailCacheOpenDecision beginOpen(const std::string&, std::int64_t) override { return {}; }
    void openFailed(const std::string&, std::int64_t) override {}
    bool shouldFetch(const std::string&) override { return false; }
    bool persistsMessages() const override { return false; }
    bool shouldAppendLiveMessage(const std::string&) override { return false; }
    void commitMessages(const std::string&, const std::vector<DetailCachePersistItem>&,
                        const std::optional<DetailCachePage>&, std::int64_t) override {}
    // Returns one message on purpose: a default that simply forwarded to this method would show up
    // as a non-empty result in the test below.
    std::vector<SessionMessage> cachedMessages(const std::string&, std::optional<std::int64_t>,
                                               int) override {
        return {SessionMessage{}};
    }
    bool hasCachedMessages(const std::string&) override { return true; }
    std::vector<std::string> pendingOpenSessionIDs() override { return {}; }
    std::int64_t messageCacheBytes() override { return 1; }
    std::int64_t clearMessageCache() override { return 1; }
    void removeMessages(const std::string&) override {}
};

// Follows one gate through the three ways an open session is forgotten: a failed open, clearing
// the cache and removing the session's messages.
TEST(SyncEngineDetailGateTest, TheTransientGateRemembersOpenSessionsAndCachesNothing) {
    TransientDetailGate gate;
    EXPECT_FALSE(gate.shouldFetch("a"));
    // Opening always leads to a fetch, since there is nothing stored to show instead; from then on
    // live messages are accepted too.
    EXPECT_EQ(gate.beginOpen("a", 1), DetailCacheOpenDecision::fetch(30));
    EXPECT_TRUE(gate.shouldFetch("a"));
    EXPECT_TRUE(gate.shouldAppendLiveMessage("a"));
    // Without forgetting the session here, a failed open would go on asking for fetches.
    gate.openFailed("a", 2);
    EXPECT_FALSE(gate.shouldFetch("a"));

    gate.beginOpen("a", 3);
    gate.beginOpen("b", 3);
    // Reports 0 bytes freed because nothing was stored, yet still has to close both sessions.
    EXPECT_EQ(gate.clearMessageCache(), 0);
    EXPECT_FALSE(gate.shouldFetch("a"));
    EXPECT_FALSE(gate.shouldFetch("b"));
    gate.beginOpen("c", 4);
    gate.removeMessages("c");
    EXPECT_FALSE(gate.shouldFetch("c"));

    EXPECT_FALSE(gate.persistsMessages());
    // "a" was opened twice above, and still no state was recorded for it.
    EXPECT_EQ(gate.state("a"), std::nullopt);
    EXPECT_FALSE(gate.hasCachedMessages("a"));
    EXPECT_TRUE(gate.cachedMessages("a", std::nullopt, 10).empty());
    EXPECT_TRUE(gate.pendingOpenSessionIDs().empty());
    EXPECT_EQ(gate.messageCacheBytes(), 0);
    try {
        gate.commitMessages("a", {}, std::nullopt, 5);
        // Reached only if the commit returns normally, which would otherwise let the test pass
        // without a check. Even an empty batch must throw, so that no caller takes it as stored.
        ADD_FAILURE() << "an empty batch was accepted";
    } catch (const DetailCacheCommitError& error) {
        EXPECT_EQ(error.code, DetailCacheCommitError::Code::storeUnavailable);
    }
}

// An empty list means "known to hold nothing", while no value means "cannot tell". The transient
// gate gives the first, the defaults the second.
TEST(SyncEngineDetailGateTest, TheTransientGateKnowsItHoldsNothingWhereTheDefaultsDoNotKnow) {
    TransientDetailGate transient;
    RequiredOnlyDetailGate plain;
    EXPECT_EQ(transient.cachedMessagesIfReadable("a", std::nullopt, 5), std::vector<SessionMessage>{});
    EXPECT_EQ(transient.knownSessionIDsIfReadable(), std::vector<std::string>{});
    EXPECT_EQ(plain.cachedMessagesIfReadable("a", std::nullopt, 5), std::nullopt);
    EXPECT_EQ(plain.knownSessionIDsIfReadable(), std::nullopt);
    // Has no result to compare; the default only has to accept the call.
    plain.setRetainedSessionIDs(std::set<std::string>{"a"});
}

TEST(SyncEngineDetailGateTest, StateWordsAndItemSizes) {
    EXPECT_EQ(detailCacheState("partial"), DetailCacheState::partial);
    // Stored words match by exact case, and an unknown or empty word gives no state.
    EXPECT_EQ(detailCacheState("Partial"), std::nullopt);
    EXPECT_EQ(detailCacheState(""), std::nullopt);
    struct Case {
        std::optional<std::vector<std::uint8_t>> body;
        std::optional<std::int64_t> size;
        std::int64_t expected;
    };
    // An explicit size wins over the body: 12 bytes with a stated size of 5 count as 5. Without
    // one the body's length counts, and with neither the size is 0.
    const Case cases[] = {{std::vector<std::uint8_t>(12, 1), std::nullopt, 12},
                          {std::nullopt, std::nullopt, 0},
                          {std::vector<std::uint8_t>(12, 1), 5, 5}};
    for (const auto& c : cases) {
        auto item = DetailCachePersistItem::make("m", 1, "user", "text", 0, std::nullopt, std::nullopt,
                                                 c.body, c.size, std::nullopt);
        EXPECT_EQ(item.sizeBytes, c.expected);
    }
}

} // namespace
} // namespace zentrova::kit
