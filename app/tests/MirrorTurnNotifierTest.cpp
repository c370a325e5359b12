/*
 * Tests when a finished or blocked turn leads to a push. MirrorTurnNotifier receives completions
 * for a session, drops those that are too old or already known, picks the most important kind and
 * asks a MirrorPushLimiter for permission. The limiter can be shared, so it is also tested alone,
 * for its gap per key, its total per window and its behaviour under threads. Times are passed in
 * as arguments, which lets the tests hit each limit exactly without sleeping.
 */
#include "app/Mirror/Engines/MirrorTurnNotifier.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zentrova::app {
namespace {

using namespace std::chrono_literals;
using WallTime = std::chrono::system_clock::time_point;
using MirrorKind = MirrorTransitionKind;

const WallTime now = WallTime(std::chrono::seconds(1766140000));

MirrorTurnCompletion completion(std::string key, MirrorKind kind, std::optional<WallTime> at = std::nullopt) {
    return {std::move(key), at, std::nullopt, kind};
}

// Allows one push per key in 60 seconds and six in total in 300. Each call makes a new limiter, so
// no test case starts with another's pushes already counted.
std::shared_ptr<MirrorPushLimiter> sharedLimiter() {
    return std::make_shared<MirrorPushLimiter>(60s, 6, 300s);
}

// The kind decides, not the position in the list: a question wins over done in either order. A
// completion may be at most 180 seconds old and may precede going live by at most 2 seconds, both
// limits included. The default live time lies 600 seconds back, so the age cases are decided by
// age alone.
TEST(MirrorTurnNotifierTest, PicksTheMostImportantCompletion) {
    struct Case {
        std::string name;
        std::vector<MirrorTurnCompletion> completions;
        std::optional<watch::PlainPushKind> pushed;
        WallTime live = now - 600s;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, std::nullopt},
        {"question before done",
         {completion("a", MirrorKind::question), completion("b", MirrorKind::done)},
         watch::PlainPushKind::question},
        {"done before question",
         {completion("a", MirrorKind::done), completion("b", MirrorKind::question)},
         watch::PlainPushKind::question},
        {"error over done",
         {completion("a", MirrorKind::error), completion("b", MirrorKind::done)},
         watch::PlainPushKind::error},
        {"permission over error",
         {completion("a", MirrorKind::error), completion("b", MirrorKind::permission)},
         watch::PlainPushKind::permission},
        {"exactly 180 s old", {completion("a", MirrorKind::done, now - 180s)}, watch::PlainPushKind::done},
        {"180.001 s old", {completion("a", MirrorKind::done, now - 180001ms)}, std::nullopt},
        {"2 s before going live",
         {completion("a", MirrorKind::done, now - 12s)},
         watch::PlainPushKind::done,
         now - 10s},
        {"2.001 s before going live",
         {completion("a", MirrorKind::done, now - 12001ms)},
         std::nullopt,
         now - 10s},
        {"no time passes both tests", {completion("a", MirrorKind::error)}, watch::PlainPushKind::error, now},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MirrorTurnNotifier notifier(MirrorAgent::codex(), sharedLimiter());
        notifier.markLive(c.live);
        notifier.markLive(now); // only the first call counts
        const auto event = notifier.evaluate(c.completions, "local", "relay-9", now);
        EXPECT_EQ(event.has_value(), c.pushed.has_value());
        if (event) {
            EXPECT_EQ(event->kind, *c.pushed);
            EXPECT_EQ(event->sessionId, "relay-9");
            EXPECT_EQ(event->agent, MirrorAgent::codex());
            EXPECT_EQ(event->requestId, std::nullopt);
        }
    }
}

// One push covers the whole batch, and both of its keys are remembered. The question one second
// later still passes because the gap applies to each kind separately.
TEST(MirrorTurnNotifierTest, KeysAreHandledOnce) {
    MirrorTurnNotifier notifier(MirrorAgent::dsh(), sharedLimiter());
    const std::vector<MirrorTurnCompletion> two = {completion("p1", MirrorKind::permission),
                                                   completion("p2", MirrorKind::permission)};
    EXPECT_TRUE(notifier.evaluate(two, "s", "r", now));
    // Known keys: nothing, and the limiter is not asked (a later push of another key still passes).
    EXPECT_FALSE(notifier.evaluate(two, "s", "r", now + 120s));
    EXPECT_TRUE(notifier.evaluate({completion("q", MirrorKind::question)}, "s", "r", now + 1s));

    // A refused push is not offered again.
    EXPECT_FALSE(notifier.evaluate({completion("q2", MirrorKind::question)}, "s", "r", now + 2s));
    // By now the 60-second gap has passed, so only the remembered key can hold the push back: a
    // key counts as handled even if the limiter refused it.
    EXPECT_FALSE(notifier.evaluate({completion("q2", MirrorKind::question)}, "s", "r", now + 200s));

    // Absorb records keys without pushing, so a later evaluate treats them as known.
    notifier.absorb({completion("x", MirrorKind::done)}, "t");
    EXPECT_FALSE(notifier.evaluate({completion("x", MirrorKind::done)}, "t", "r", now + 300s));
    // Each session keeps its newest 32 keys, oldest first. After k0 to k32 the first one, k0, has
    // been dropped.
    for (int i = 0; i < 33; ++i) {
        notifier.absorb({completion("k" + std::to_string(i), MirrorKind::done)}, "u");
    }
    EXPECT_EQ(notifier.announced().at("u").size(), 32U);
    EXPECT_EQ(notifier.announced().at("u").front(), "k1");
    // Prune keeps only the sessions it is given, so "s" and "t" disappear.
    notifier.prune({"u"});
    EXPECT_EQ(notifier.announced().size(), 1U);
}

TEST(MirrorTurnNotifierTest, LimiterGapAndWindow) {
    MirrorPushLimiter limiter(60s, 6, 300s);
    EXPECT_TRUE(limiter.allow("s#done", now, false));
    // Urgent gets past the window total but not the gap. The refusal here must not restart the gap
    // either, or the call at 60 seconds would fail.
    EXPECT_FALSE(limiter.allow("s#done", now + 59s, true));
    EXPECT_TRUE(limiter.allow("s#done", now + 60s, false));
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(limiter.allow("k" + std::to_string(i), now + 61s, false));
    }
    EXPECT_FALSE(limiter.allow("seventh", now + 62s, false));
    // The six allowed pushes are at 0, 60 and four times 61 seconds; this urgent one makes seven.
    // At 300 the first leaves and six remain, which is still full. At 360 the one from 60 leaves
    // too, so "later" takes the free place and "later2" finds none.
    EXPECT_TRUE(limiter.allow("urgent", now + 62s, true));
    EXPECT_FALSE(limiter.allow("later", now + 299s, false));
    // The first push leaves the window 300 s after it was allowed, but the urgent one counts too.
    EXPECT_FALSE(limiter.allow("later", now + 300s, false));
    EXPECT_TRUE(limiter.allow("later", now + 360s, false));
    EXPECT_FALSE(limiter.allow("later2", now + 360s, false));
}

TEST(MirrorTurnNotifierTest, LimiterUnderConcurrentCallers) {
    MirrorPushLimiter limiter(60s, 6, 300s);
    std::atomic<int> allowed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is copied because the loop goes on changing it while the threads run.
        // It keeps all 1600 keys distinct, so the gap refuses nothing and exactly six must pass,
        // however the threads interleave.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (limiter.allow("key" + std::to_string(t * 1000 + i), now, false)) {
                    ++allowed;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(allowed.load(), 6);
    // Many keys stay bounded in memory and the gap of recent ones holds.
    MirrorPushLimiter wide(1s, 100000, 1s);
    for (int i = 0; i < 1500; ++i) {
        EXPECT_TRUE(wide.allow("k" + std::to_string(i), now + std::chrono::milliseconds(i), true));
    }
    // This key was allowed one millisecond earlier. Being urgent it skips the total, so only the
    // one-second gap can refuse it, which shows its entry was kept.
    EXPECT_FALSE(wide.allow("k1499", now + 1500ms, true));
}

// The flavor is lowercased. A known agent keeps its own display name whatever is passed in; for
// others the given name is trimmed, and a blank one falls back to the flavor with a capital first
// letter. Raw transition values, in contrast, must match in case.
TEST(MirrorTurnNotifierTest, AgentNames) {
    EXPECT_EQ(MirrorAgent("Codex").flavor, "codex");
    EXPECT_EQ(MirrorAgent("Codex").displayName, MirrorAgent::codex().displayName);
    EXPECT_FALSE(MirrorAgent::codex().displayName.empty());
    EXPECT_EQ(MirrorAgent("newagent", std::string("  ")).displayName, "Newagent");
    EXPECT_EQ(MirrorAgent("newagent", std::string(" My Agent ")).displayName, "My Agent");
    EXPECT_EQ(MirrorAgent("Claude", std::string("Other")).displayName, MirrorAgent::claude().displayName);
    EXPECT_EQ(MirrorTransitionKinds::fromRawValue("question"), MirrorKind::question);
    EXPECT_EQ(MirrorTransitionKinds::fromRawValue("Question"), std::nullopt);
}

} // namespace
} // namespace zentrova::app
