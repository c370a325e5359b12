// How long a silent session stays silent for file previews: the time-to-live, a fresh mark, a success.

#include "kit/LocalPreview/SessionRPCHealthStore.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using namespace std::chrono_literals;

TEST(SessionRPCHealthTest, AMarkLastsItsTimeToLiveAndASuccessClearsIt) {
    SessionRPCHealth::Instant now{};
    SessionRPCHealthStore store(SessionRPCHealth::defaultTTL, [&] { return now; });
    EXPECT_FALSE(store.isKnownDead("s"));
    store.markDead("s");
    now += 44900ms;
    EXPECT_TRUE(store.isKnownDead("s"));
    EXPECT_FALSE(store.isKnownDead("other"));
    now = SessionRPCHealth::Instant{} + 45s;
    EXPECT_FALSE(store.isKnownDead("s"));

    // A second mark restarts the time-to-live.
    now = SessionRPCHealth::Instant{};
    store.markDead("s");
    now += 30s;
    store.markDead("s");
    now += 44s;
    EXPECT_TRUE(store.isKnownDead("s"));
    now += 1s;
    EXPECT_FALSE(store.isKnownDead("s"));

    store.markDead("s");
    store.markAlive("s");
    EXPECT_FALSE(store.isKnownDead("s"));
    store.markAlive("never");
    EXPECT_FALSE(store.isKnownDead("never"));
}

} // namespace
} // namespace zentrova::kit
