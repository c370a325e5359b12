// The phone's terminal key-value cache and the transport that reads through it.

#include "kit/Inject/TerminalKVCache.hpp"

#include "kit/Inject/CachedKVTransport.hpp"
#include "kit/Realtime/RealtimeModels.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/MemoryKeyValueStore.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

using namespace zentrova::kit;
using namespace std::chrono_literals;
using zentrova::platform::Async;
using zentrova::platform::ManualClock;

namespace {

// Puts the caching transport on top of an in-memory store and a clock the tests move by hand.
// Counting the store's "get" calls shows whether an answer came from the cache or from the store.
class TerminalKVCacheTest : public ::testing::Test {
protected:
    // The closure reads the clock through this, and the clock is declared further down, so it must
    // not be called before the fixture is fully built.
    std::shared_ptr<TerminalKVCache> cache =
        std::make_shared<TerminalKVCache>([this] { return clock.now(); });
    std::shared_ptr<zentrova::testing::MemoryKeyValueStore> base = failingWrites();
    CachedKVTransport transport{base, cache};

    // Reads through the transport and runs the queue until the answer is there, so a miss reaches
    // the store and fills the cache. hit() below asks the cache alone and fetches nothing.
    std::optional<KeyValueEntry> get(const std::string& key) {
        std::optional<KeyValueEntry> out;
        zentrova::platform::runToCompletion(queue,
                                            [&]() -> Async<void> { out = co_await transport.get(key); });
        return out;
    }
    bool hit(const std::string& key) { return cache->cached(key).hit; }
    /// The store's entry, as the relay holds it.
    void hold(const KeyValueEntry& e) { base->set(e.key, e.value, e.version); }
    /// The store, whose writes fail while `failPuts` is set.
    std::shared_ptr<zentrova::testing::MemoryKeyValueStore> failingWrites() {
        auto store = std::make_shared<zentrova::testing::MemoryKeyValueStore>();
        // The hook reads failPuts at each call, so a test can switch failures on halfway. Just
        // "put" is affected: reads and removals go on working.
        store->before = [this](const zentrova::testing::MemoryKeyValueStore::Call& call) -> Async<void> {
            if (call.op == "put" && failPuts)
                throw std::runtime_error("offline");
            // The co_return is also what makes this lambda a coroutine, as its body has no other
            // co_ keyword.
            co_return;
        };
        return store;
    }
    bool failPuts = false;
    // The value is derived from the version, so version 5 holds "v5" and comparing entries also
    // shows which version was served.
    static KeyValueEntry entry(const std::string& key, std::int64_t version) {
        return {key, "v" + std::to_string(version), version};
    }

    ManualClock clock;
    zentrova::platform::MainQueue queue;
};

} // namespace

// An empty function is refused on construction instead of failing at the first lookup. The suite
// has its own name because GoogleTest does not allow TEST and TEST_F in one suite.
TEST(TerminalKVCacheClockTest, ACacheWithoutItsClockIsNotBuilt) {
    EXPECT_THROW(TerminalKVCache(TerminalKVCache::Now{}), std::invalid_argument);
}

// Limits are in seconds, and no value means that the key is not served from the cache in that
// state. Pushed entries last longer, since a later change would be pushed as well. Status keys are
// served only when pushed, inbox and foreign keys not at all.
TEST_F(TerminalKVCacheTest, TimeToLiveByPrefix) {
    struct Case {
        const char* key;
        std::optional<double> pushed;
        std::optional<double> unpushed;
    };
    const Case cases[] = {
        {"terminal.key.s", 3600, 600},
        {"terminal.cap.m", 600, 30},
        {"terminal.notify.m", 600, 60},
        {"terminal.open.m", 120, 4},
        {"terminal.st.s", 20, std::nullopt},
        {"terminal.in.s", std::nullopt, std::nullopt},
        {"usage.v1.m", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TerminalKVCache::ttl(c.key, true), c.pushed) << c.key;
        EXPECT_EQ(TerminalKVCache::ttl(c.key, false), c.unpushed) << c.key;
    }
}

// An entry that was fetched lives 4 seconds under this prefix and one that was pushed 120. The
// limit is exclusive: 3,999 ms is a hit and 4,000 ms goes back to the store.
TEST_F(TerminalKVCacheTest, FetchedAndPushedSlotsAgeAgainstTheirOwnLimits) {
    hold(entry("terminal.open.m", 1));
    EXPECT_EQ(get("terminal.open.m"), entry("terminal.open.m", 1));
    clock.advance(3999ms);
    EXPECT_EQ(get("terminal.open.m"), entry("terminal.open.m", 1));
    EXPECT_EQ(base->count("get"), 1);
    clock.advance(1ms); // exactly the time to live: a miss
    get("terminal.open.m");
    EXPECT_EQ(base->count("get"), 2);

    // The store still holds version 1, so reading "pushed" proves that the cache answered. After
    // 119 of 120 seconds no further fetch has been made.
    cache->apply({RealtimeKVChange{"terminal.open.m", "pushed", 2}});
    clock.advance(119s);
    EXPECT_EQ(get("terminal.open.m")->value, "pushed");
    EXPECT_EQ(base->count("get"), 2);

    // A known absence is served too.
    EXPECT_EQ(get("terminal.key.s"), std::nullopt);
    // The first lookup of the missing key went to the store and raised the count to 3. The second,
    // after 599 of 600 seconds, is answered with the remembered absence.
    clock.advance(599s);
    EXPECT_EQ(get("terminal.key.s"), std::nullopt);
    EXPECT_EQ(base->count("get"), 3);
}

// A fetched status is not served again, because nothing would tell the cache that it had changed.
// After a push it is served for less than 20 seconds.
TEST_F(TerminalKVCacheTest, StatusSlotsAreServedOnlyWhilePushed) {
    hold(entry("terminal.st.s", 1));
    get("terminal.st.s");
    EXPECT_FALSE(hit("terminal.st.s"));
    EXPECT_EQ(cache->apply({RealtimeKVChange{"terminal.st.s", "v2", 2}}), std::vector<std::string>{"s"});
    clock.advance(19s);
    EXPECT_TRUE(hit("terminal.st.s"));
    clock.advance(1s);
    EXPECT_FALSE(hit("terminal.st.s"));
    // The slot has expired but still counts as pushed, so the fetch of version 3 starts a new 20
    // seconds.
    hold(entry("terminal.st.s", 3));
    get("terminal.st.s"); // a fetch while pushed restarts the pushed life
    clock.advance(19s);
    EXPECT_EQ(cache->cached("terminal.st.s").entry, entry("terminal.st.s", 3));
    // Taking away the pushed mark ends a status entry at once, since it has no time to live
    // without one.
    cache->markAllUnpushed();
    EXPECT_FALSE(hit("terminal.st.s"));
}

// A store or a push with an older version is refused, so a late answer cannot replace newer data.
// An equal version is accepted and starts the age anew.
TEST_F(TerminalKVCacheTest, VersionsNeverGoBackwards) {
    cache->store("terminal.cap.m", entry("terminal.cap.m", 5));
    clock.advance(10s);
    cache->store("terminal.cap.m", entry("terminal.cap.m", 3));
    EXPECT_EQ(cache->cached("terminal.cap.m").entry->version, 5);
    // Thirty seconds have now passed since version 5 was stored, the full limit for this prefix.
    // Had the refused version 3 restarted the age, it would be 20 seconds and still a hit.
    clock.advance(20s);
    EXPECT_FALSE(hit("terminal.cap.m")); // the refused store did not restart the age
    cache->store("terminal.cap.m", entry("terminal.cap.m", 5));
    EXPECT_TRUE(hit("terminal.cap.m"));
    cache->store("terminal.cap.m", entry("terminal.cap.m", 6));
    EXPECT_EQ(cache->cached("terminal.cap.m").entry->version, 6);

    cache->store("terminal.st.s", entry("terminal.st.s", 5));
    // The older push changes nothing, so no session is reported.
    EXPECT_TRUE(cache->apply({RealtimeKVChange{"terminal.st.s", "old", 4}}).empty());
    // A push without a value is a deletion. It reports no session but is remembered, so the next
    // lookup is a hit with no entry.
    EXPECT_EQ(cache->apply({RealtimeKVChange{"terminal.st.s", std::nullopt, 6}}), std::vector<std::string>{});
    EXPECT_TRUE(hit("terminal.st.s"));
    EXPECT_EQ(cache->cached("terminal.st.s").entry, std::nullopt);
}

// The returned list has one session id for each status write, in order and with repeats, so two
// writes to the same session give it twice. Other keys are neither reported nor kept.
TEST_F(TerminalKVCacheTest, ApplyReportsStatusWritesAndCachesOnlyInjectDocuments) {
    auto changed = cache->apply(
        {RealtimeKVChange{"terminal.in.s", "i", 1}, RealtimeKVChange{"usage.v1.m", "u", 1},
         RealtimeKVChange{"terminal.st.s", "st", 1}, RealtimeKVChange{"terminal.st.s", "st2", 2}});
    EXPECT_EQ(changed, (std::vector<std::string>{"s", "s"}));
    EXPECT_FALSE(hit("terminal.in.s"));
    EXPECT_FALSE(hit("usage.v1.m"));
    cache->store("terminal.in.s", entry("terminal.in.s", 1));
    EXPECT_FALSE(hit("terminal.in.s"));
}

// Any write through the transport drops the cached entry, also when it fails, since a failed call
// does not prove that the store is unchanged. The next read then fetches the current state.
TEST_F(TerminalKVCacheTest, WritesForgetTheKeyWhateverTheirOutcome) {
    hold(entry("terminal.cap.m", 1));
    get("terminal.cap.m");
    zentrova::platform::runToCompletion(
        queue, [&]() -> Async<void> { co_await transport.put("terminal.cap.m", "x", 1); });
    get("terminal.cap.m");
    EXPECT_EQ(base->count("get"), 2);
    // The read just before filled the slot again, so the miss after this failed write comes from
    // the write and not from an empty cache.
    failPuts = true;
    EXPECT_ANY_THROW(zentrova::platform::runToCompletion(
        queue, [&]() -> Async<void> { co_await transport.put("terminal.cap.m", "y", 2); }));
    EXPECT_FALSE(hit("terminal.cap.m"));
    get("terminal.cap.m");
    EXPECT_EQ(base->count("get"), 3);
    // The put hook is still failing but lets removals pass. The last read has filled the slot once
    // more, so the removal has something to forget.
    zentrova::platform::runToCompletion(
        queue, [&]() -> Async<void> { co_await transport.remove("terminal.cap.m", 2); });
    EXPECT_FALSE(hit("terminal.cap.m"));
}
