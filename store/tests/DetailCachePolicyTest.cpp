/*
 * Checks how the detail cache's byte and age limits are read, which conversations an eviction pass
 * takes, and how the policy ties opens, page commits and eviction together. The tests work on a
 * database owned by the fixture and move a plain integer clock by hand, so boundaries can be
 * probed to the millisecond. PolicyFixture adds two switches, one that closes the store and one
 * that makes a commit throw, and its lambdas read them at call time. Many checks look past the
 * return value at the rows left behind.
 */
#include "store/Conversations/DetailCachePolicy.hpp"

#include "db/KXDB.hpp"
#include "store/Conversations/DetailCacheDefaults.hpp"
#include "store/Conversations/DetailCacheEvictor.hpp"
#include "store/Conversations/MessageStore.hpp"
#include "store/tests/StoreDatabase.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using namespace zentrova;
using namespace zentrova::store;
using Limits = DetailCacheEvictor::Limits;

namespace {

// The clock lambda captures the fixture and reads the member on each call, so assigning to clock
// moves time for objects that already exist. store is declared first because messages takes
// store.db in its initializer.
struct CacheFixture : ::testing::Test {
    fixtures::StoreDatabase store;
    std::int64_t clock = 1'000'000;
    MessageStore messages{store.db, [this] { return clock; }};

    // Aliasing an empty shared_ptr gives a non-null pointer without a control block, so dropping
    // the last copy deletes nothing. The fixture stays the owner, and the pointer must not outlive
    // it.
    std::shared_ptr<db::KXDB> shared() {
        return std::shared_ptr<db::KXDB>(std::shared_ptr<void>{}, &store.db);
    }

    void setting(const std::string& surface, const std::string& key, const std::string& json) {
        store.db.execute(
            "INSERT OR REPLACE INTO setting (surface, key, scope, value_json, updated_ms, created_ms) "
            "VALUES (?, ?, 'device', ?, 1, 1)",
            {surface, key, json});
    }
    /// A conversation "c<n>" of session "s<n>" with `bytes` cached in one message, opened at `opened`.
    void cached(int n, std::int64_t bytes, std::int64_t opened, std::optional<std::int64_t> evictAfter) {
        const auto id = "c" + std::to_string(n);
        store.conversation(id, "m1", "claude", "s" + std::to_string(n));
        messages.upsert(id,
                        {DetailCachePersistItem{.messageID = id + "-m",
                                                .seq = 1,
                                                .role = "agent",
                                                .kind = "text",
                                                .createdMs = 1,
                                                .sizeBytes = bytes}},
                        false, true, 1, true, false);
        // Runs after the upsert so that both stamps hold exactly the test's values, whatever the
        // upsert stored. An empty evictAfter is bound as NULL, which exempts the conversation from
        // the age pass.
        store.db.execute("UPDATE conversation_detail_cache SET last_opened_ms = ?, evict_after_ms = ? WHERE "
                         "conversation_id = ?",
                         {opened, evictAfter, id});
    }
    // Limits takes maxBytes first and ttlMs second, so {400, 1} allows 400 bytes in total.
    DetailCacheEvictor evictor(Limits limits) {
        return DetailCacheEvictor(store.db, limits, [this] { return clock; });
    }
    std::int64_t diagRows(const std::string& reason) {
        return store.count(
            "SELECT COUNT(*) FROM diag_event WHERE kind = 'db_write_failed' AND error_domain = "
            "'detail_cache' AND raw_reason = ?",
            {reason});
    }
};

} // namespace

TEST_F(CacheFixture, LimitsComeFromThePhoneOrSharedSetting) {
    // The defaults are 500 * 1'048'576 bytes and 30 days of 86'400'000 ms. A null database gives
    // the same answer as one in which no limit has been set.
    EXPECT_EQ(DetailCacheDefaults::limits(nullptr), (Limits{524'288'000, 2'592'000'000}));
    EXPECT_EQ(DetailCacheDefaults::limits(&store.db), (Limits{524'288'000, 2'592'000'000}));
    struct Case {
        std::string surface, json;
        std::int64_t expectedMB;
    };
    // Zero, negative numbers, quoted numbers and a leading space fall back to 500 MB, while an
    // object is read through "mb" or "value". Fractions are cut, so 12.9 becomes 12, and a row for
    // the "mac" surface is ignored.
    for (const auto& c : {Case{"phone", "0", 500}, Case{"phone", "-3", 500}, Case{"phone", "\"200\"", 500},
                          Case{"phone", "{\"mb\":200}", 200}, Case{"phone", "{\"value\":12.9}", 12},
                          Case{"phone", " 7", 500}, Case{"shared", "64", 64}, Case{"mac", "64", 500}}) {
        // Leaves the row of the current case as the sole one for this key, so a phone row from an
        // earlier case cannot decide the shared or mac case.
        store.db.execute("DELETE FROM setting WHERE key = 'cache.detail_max_mb'");
        setting(c.surface, "cache.detail_max_mb", c.json);
        EXPECT_EQ(DetailCacheDefaults::limits(&store.db).maxBytes, c.expectedMB * 1'048'576) << c.json;
    }
    setting("phone", "cache.detail_max_mb", "32");
    EXPECT_EQ(DetailCacheDefaults::limits(&store.db).maxBytes, 32 * 1'048'576) << "phone wins over shared";
    // 7 days * 86'400'000 ms = 604'800'000 ms.
    setting("shared", "cache.detail_ttl_days", "7");
    EXPECT_EQ(DetailCacheDefaults::limits(&store.db).ttlMs, 604'800'000);
    // Converting this many days to milliseconds would overflow a signed 64-bit integer, so the
    // result has to stop at the maximum instead of wrapping to a negative age.
    setting("shared", "cache.detail_ttl_days", "9223372036854775807");
    EXPECT_EQ(DetailCacheDefaults::limits(&store.db).ttlMs, std::numeric_limits<std::int64_t>::max());
}

// Five conversations of 100 bytes start at 500. An expiry equal to the clock already counts as
// expired, so c1 goes and 400 remain, while c2 and c5 are expired too but are counted as
// protected.
TEST_F(CacheFixture, EvictionByAgeThenSizeSparesProtectedConversations) {
    cached(1, 100, 10, clock);        // expired exactly now
    cached(2, 100, 20, clock - 1);    // expired, waiting for the user
    cached(3, 100, 30, std::nullopt); // never by age
    cached(4, 100, 40, clock + 1);    // not yet
    cached(5, 100, 5, clock - 5);     // expired, draft with an attachment
    // needs_user protects without help from the argument: the second pass below no longer names
    // c2, yet c2 survives although it is expired and was opened before c3.
    store.db.execute(
        "INSERT INTO conversation_state (conversation_id, needs_user, updated_ms, created_ms) VALUES "
        "('c2', 1, 1, 1)");
    store.db.execute(
        "INSERT INTO draft (draft_id, scope, conversation_id, attachments_json, updated_ms, "
        "created_ms) VALUES ('d5', 'conversation', 'c5', '[{\"id\":\"a\",\"name\":\"n\"}]', 1, 1)");

    // Total after the age pass: 400 bytes, exactly the limit: no size pass.
    auto result = evictor({400, 1}).evict({"c2"});
    EXPECT_EQ(result, (DetailCacheEvictionResult{{"c1"}, 100, 400, 2}));

    // One byte over: the least recently opened unprotected conversation goes, then the pass stops.
    cached(6, 1, 50, std::nullopt);
    // The total is now 401. c5 and c2 were opened earlier but are protected, and c4 is protected
    // by the argument, so c3 is the oldest candidate. Freeing its 100 bytes leaves 301, which is
    // under the limit, so c6 stays.
    result = evictor({400, 1}).evict({"c4"});
    EXPECT_EQ(result, (DetailCacheEvictionResult{{"c3"}, 100, 301, 3}));

    // A candidate whose row records bytes but that holds no messages is reset, not reported.
    store.db.execute("DELETE FROM message WHERE conversation_id = 'c4'");
    // With a limit of zero, c2 and c5 still keep their messages: protection outranks the byte
    // limit, so the total can stay above it after a pass.
    result = evictor({0, 1}).evict({});
    EXPECT_EQ(result.evictedConversationIDs, (std::vector<std::string>{"c6"}));
    EXPECT_EQ(result.bytesFreed, 1);
    EXPECT_EQ(messages.state("c4"), DetailCacheState::none);
    EXPECT_EQ(messages.state("c2"), DetailCacheState::full);
    EXPECT_EQ(messages.state("c5"), DetailCacheState::full);
}

namespace {

// policy is declared after open and fault because its initializer builds lambdas over them. They
// are therefore initialised before the policy can call back, and destroyed after it.
struct PolicyFixture : CacheFixture {
    bool open = true;
    std::function<void()> fault;
    std::unique_ptr<DetailCachePolicy> policy = make(false);

    // With holds set, evict() refuses to run until a retained set has been supplied.
    std::unique_ptr<DetailCachePolicy> make(bool holds) {
        return std::make_unique<DetailCachePolicy>([this] { return open ? shared() : nullptr; },
                                                   [this] { return clock; },
                                                   [this] {
                                                       if (fault)
                                                           fault();
                                                   },
                                                   holds);
    }
    // The ID is the prefix plus the sequence number, so repeating both addresses the same message
    // again. The size is a fixed 10 bytes whatever the text, which makes cache totals a plain
    // count of messages times ten.
    static std::vector<DetailCachePersistItem> page(const std::string& prefix, std::int64_t seq,
                                                    std::optional<std::string> text = std::nullopt) {
        return {DetailCachePersistItem{.messageID = prefix + std::to_string(seq),
                                       .seq = seq,
                                       .role = "agent",
                                       .kind = "text",
                                       .createdMs = seq,
                                       .sizeBytes = 10,
                                       .plaintext = std::move(text)}};
    }
};

} // namespace

TEST_F(PolicyFixture, OpensHitTheCacheWithinTheTtl) {
    const auto fetch = DetailCacheOpenDecision::fetch(30);
    store.conversation("c1", "m1", "claude", "s1");
    // A first open answers with a fetch and moves the stored state to loading. An unknown session
    // gets the same answer, but shouldFetch() stays false for it because there is no conversation
    // to fill.
    EXPECT_EQ(policy->beginOpen("s1", 0), fetch);
    EXPECT_EQ(messages.state("c1"), DetailCacheState::loading);
    EXPECT_TRUE(policy->shouldFetch("s1"));
    EXPECT_FALSE(policy->shouldFetch("unknown"));
    EXPECT_EQ(policy->beginOpen("unknown", 0), fetch);

    policy->commitMessages("s1", page("m", 5), DetailCachePage{.hasMore = true}, clock);
    EXPECT_EQ(policy->state("s1"), DetailCacheState::partial);
    const auto fetched = clock;
    // An entry aged exactly 2'592'000'000 ms, the default TTL, is still a hit; one millisecond
    // more asks for a fetch.
    for (auto [age, expected] : {std::pair{2'592'000'000LL, DetailCacheOpenDecision::cacheHit()},
                                 std::pair{2'592'000'001LL, fetch}}) {
        // Puts the row back before each case, since an open may itself change the state, as the
        // first one above did when it set loading.
        store.db.execute("UPDATE conversation_detail_cache SET state = 'partial', fetched_ms = ?", {fetched});
        clock = fetched + age;
        // The `now` argument is never consulted.
        EXPECT_EQ(policy->beginOpen("s1", -77), expected) << age;
    }
    // The last open in the loop ended in a fetch, so the opening time is stamped on a miss as
    // well.
    EXPECT_EQ(messages.record("c1")->lastOpenedMs, clock);

    // With the store closed an open still says fetch, but shouldFetch() turns false and state() is
    // empty, which differs from DetailCacheState::none.
    open = false;
    EXPECT_EQ(policy->beginOpen("s1", 0), fetch);
    EXPECT_FALSE(policy->shouldFetch("s1"));
    EXPECT_EQ(policy->state("s1"), std::nullopt);
}

TEST_F(PolicyFixture, FailedOpensAreRememberedOnceAndBounded) {
    store.conversation("c1", "m1", "claude", "s1");
    policy->beginOpen("s1", 0);
    policy->openFailed("s1", 0);
    policy->openFailed("s1", 99);
    EXPECT_FALSE(policy->shouldFetch("s1"));
    EXPECT_EQ(policy->pendingOpenSessionIDs(), (std::vector<std::string>{"s1"}));
    EXPECT_EQ(messages.state("c1"), DetailCacheState::none);
    // s1 plus these 200 makes 201 entries. The list holds 200 and drops from the front, so s1
    // falls out and x0 becomes the oldest.
    for (int i = 0; i < 200; ++i)
        policy->openFailed("x" + std::to_string(i), 0);
    auto pending = policy->pendingOpenSessionIDs();
    ASSERT_EQ(pending.size(), 200u);
    EXPECT_EQ(pending.front(), "x0");
    EXPECT_EQ(pending.back(), "x199");
    open = false;
    policy->openFailed("late", 0);
    EXPECT_EQ(policy->pendingOpenSessionIDs().back(), "x199");

    // A committed page clears the session from the list.
    open = true;
    // The cap pushed s1 out above, so it has to fail again first; otherwise its absence after the
    // commit would show nothing.
    policy->openFailed("s1", 0);
    policy->commitMessages("s1", page("m", 1), DetailCachePage{}, clock);
    auto after = policy->pendingOpenSessionIDs();
    EXPECT_EQ(std::count(after.begin(), after.end(), "s1"), 0);
}

TEST_F(PolicyFixture, CommitsReportTheirFailures) {
    open = false;
    // Committing no items and no page has nothing to write, so a closed store is tolerated here,
    // while the same call with one item throws.
    EXPECT_NO_THROW(policy->commitMessages("s1", {}, std::nullopt, clock));
    try {
        policy->commitMessages("s1", page("m", 1), std::nullopt, clock);
        FAIL();
    } catch (const DetailCacheCommitError& error) {
        EXPECT_EQ(error.code, DetailCacheCommitError::Code::storeUnavailable);
    }
    open = true;
    try {
        policy->commitMessages("nobody", page("m", 1), std::nullopt, clock);
        FAIL();
    } catch (const DetailCacheCommitError& error) {
        EXPECT_EQ(error.code, DetailCacheCommitError::Code::conversationUnknown);
    }
    store.conversation("c1", "m1", "claude", "s1");
    fault = [] { throw std::runtime_error("disk"); };
    // A commit with a page is recorded as "detail_page" and one without as "detail_persist". Both
    // rethrow the original exception and leave no message behind.
    EXPECT_THROW(policy->commitMessages("s1", page("m", 1), DetailCachePage{}, clock), std::runtime_error);
    EXPECT_THROW(policy->commitMessages("s1", page("m", 2), std::nullopt, clock), std::runtime_error);
    EXPECT_EQ(diagRows("detail_page"), 1);
    EXPECT_EQ(diagRows("detail_persist"), 1);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM message"), 0);

    // Committed plaintext reaches the search index; an empty text removes the entry.
    fault = nullptr;
    policy->commitMessages("s1", page("m", 3, "hello world"), std::nullopt, clock);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM message_fts"), 1);
    // Same prefix and sequence as the line before, so this updates m3 rather than adding a
    // message.
    policy->commitMessages("s1", page("m", 3, ""), std::nullopt, clock);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM message_fts"), 0);
}

TEST_F(PolicyFixture, EvictionAfterCommitsIsThrottledAndSparesOpenSessions) {
    // Commit times are passed in explicitly, and the throttle is measured on them. The pass at
    // 100'000 blocks a commit without a page at 109'999, 9'999 ms later, and 110'000 is the first
    // moment that lets one through.
    store.conversation("c1", "m1", "claude", "s1");
    // c9 expires whenever a pass runs; whether it is still cached tells whether one ran.
    auto expired = [&] {
        store.conversation("c9", "m1", "claude", "s9");
        messages.upsert("c9", page("z", 1), false, true, 1, true, false);
        store.db.execute(
            "UPDATE conversation_detail_cache SET evict_after_ms = 0 WHERE conversation_id = 'c9'");
    };
    auto evicted = [&] { return messages.state("c9") == DetailCacheState::none; };
    expired();
    policy->commitMessages("s1", page("m", 1), DetailCachePage{}, 100'000);
    EXPECT_TRUE(evicted()) << "a page commit always evicts";
    store.db.execute("DELETE FROM conversation WHERE conversation_id = 'c9'");

    expired();
    policy->commitMessages("s1", page("m", 2), std::nullopt, 109'999);
    EXPECT_FALSE(evicted());
    policy->commitMessages("s1", page("m", 3), std::nullopt, 110'000);
    EXPECT_TRUE(evicted());

    // An open protects its conversation for 30 minutes after the open.
    store.conversation("c2", "m1", "claude", "s2");
    // beginOpen() takes its time from the clock and not from its argument, so the protection
    // window starts here and ends after 500'000 + 1'800'000.
    clock = 500'000;
    policy->beginOpen("s2", 0);
    policy->commitMessages("s2", page("n", 1), DetailCachePage{}, clock);
    // Has no WHERE clause, so c1 expires along with c2. It is called after a commit to s2 so that
    // it overrides whatever expiry that commit wrote.
    auto expire = [&] { store.db.execute("UPDATE conversation_detail_cache SET evict_after_ms = 0"); };
    expire();
    policy->commitMessages("s1", page("m", 4), DetailCachePage{}, 500'000 + 1'800'000);
    EXPECT_NE(messages.state("c2"), DetailCacheState::none);
    policy->commitMessages("s1", page("m", 5), DetailCachePage{}, 500'000 + 1'800'001);
    EXPECT_EQ(messages.state("c2"), DetailCacheState::none);

    // A retained session protects its conversation in every pass.
    policy->setRetainedSessionIDs(std::set<std::string>{"s2"});
    policy->commitMessages("s2", page("n", 2), DetailCachePage{}, clock);
    expire();
    auto result = policy->evict({});
    ASSERT_TRUE(result);
    // Both conversations were marked expired, so a count of one means that c1 had no protection
    // and c2 was spared for its retained session.
    EXPECT_EQ(result->protectedCount, 1);
    EXPECT_NE(messages.state("c2"), DetailCacheState::none);
}

TEST_F(PolicyFixture, EvictionWaitsForARetainedSetWhenAsked) {
    policy = make(true);
    EXPECT_EQ(policy->evict({}), std::nullopt);
    // An empty set is an answer, namely that nothing is retained, and it releases eviction.
    // std::nullopt means not known, and setting it again restores the hold.
    policy->setRetainedSessionIDs(std::set<std::string>{});
    EXPECT_TRUE(policy->evict({}).has_value());
    policy->setRetainedSessionIDs(std::nullopt);
    EXPECT_EQ(policy->evict({}), std::nullopt);
}

TEST_F(PolicyFixture, ClearingAndRemovingForgetOpens) {
    store.conversation("c1", "m1", "claude", "s1");
    store.conversation("c2", "m1", "claude", "s2");
    policy->beginOpen("s1", 0);
    policy->beginOpen("s2", 0);
    policy->commitMessages("s1", page("a", 1), DetailCachePage{.hasMore = true}, clock);
    policy->commitMessages("s2", page("b", 1), DetailCachePage{.hasMore = true}, clock);
    EXPECT_TRUE(policy->hasCachedMessages("s1"));
    EXPECT_EQ(policy->cachedMessages("s1", std::nullopt, 10).size(), 1u);
    // An unknown session in a readable store gives an empty list. The empty optional is kept for a
    // store that cannot be read, as checked at the end of this test.
    EXPECT_EQ(policy->cachedMessagesIfReadable("nobody", std::nullopt, 10),
              std::vector<kit::SessionMessage>{});
    EXPECT_EQ(policy->messageCacheBytes(), 20);
    auto known = *policy->knownSessionIDsIfReadable();
    EXPECT_EQ(known, (std::vector<std::string>{"s1", "s2"}));

    policy->removeMessages("s2");
    EXPECT_FALSE(policy->shouldFetch("s2"));
    EXPECT_FALSE(policy->hasCachedMessages("s2"));
    EXPECT_TRUE(policy->shouldFetch("s1"));
    // Returns the bytes freed: of the 20 cached, removeMessages() already took the 10 of s2.
    // Clearing also forgets that s1 was open, so shouldFetch() flips to false.
    EXPECT_EQ(policy->clearMessageCache(), 10);
    EXPECT_FALSE(policy->shouldFetch("s1"));
    EXPECT_EQ(policy->messageCacheBytes(), 0);

    open = false;
    EXPECT_EQ(policy->cachedMessagesIfReadable("s1", std::nullopt, 10), std::nullopt);
    EXPECT_EQ(policy->knownSessionIDsIfReadable(), std::nullopt);
    EXPECT_EQ(policy->clearMessageCache(), 0);
}
