// The status push hub: per-session fan-out, a keep-newest buffer of one, and subscriptions that end
// with their streams.

#include "kit/Inject/TerminalStatusPushHub.hpp"

#include "platform/runtime/MainQueue.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace zentrova::kit;
using zentrova::platform::Async;

TEST(TerminalStatusPushHubTest, SignalsReachOnlyTheListedSessionsAndCollapse) {
    TerminalStatusPushHub hub;
    auto a1 = hub.subscribe("A");
    auto a2 = hub.subscribe("A");
    auto b = hub.subscribe("B");
    EXPECT_EQ(hub.subscriptionCount(), 3u);

    hub.notify({"A"});
    EXPECT_TRUE(a1.hasPending());
    EXPECT_TRUE(a2.hasPending());
    EXPECT_FALSE(b.hasPending());

    hub.notify({});
    hub.notify({"C"});
    EXPECT_FALSE(b.hasPending());

    zentrova::platform::MainQueue queue;
    int received = 0;
    hub.notify({"A", "A"});
    hub.notify({"A"});
    zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
        co_await a1.next();
        ++received;
    });
    EXPECT_EQ(received, 1);
    EXPECT_FALSE(a1.hasPending()); // four signals, one element

    hub.notifyAll();
    EXPECT_TRUE(a1.hasPending());
    EXPECT_TRUE(b.hasPending());
}

TEST(TerminalStatusPushHubTest, AWaitingListenerWakesOnTheNextSignal) {
    TerminalStatusPushHub hub;
    auto stream = hub.subscribe("A");
    zentrova::platform::MainQueue queue;
    bool woke = false;
    zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
        queue.post([&] { hub.notify({"A"}); });
        co_await stream.next();
        woke = true;
    });
    EXPECT_TRUE(woke);
}

TEST(TerminalStatusPushHubTest, EndingTheLastStreamForgetsTheSession) {
    TerminalStatusPushHub hub;
    std::optional<TerminalStatusPushHub::Stream> first = hub.subscribe("A");
    std::optional<TerminalStatusPushHub::Stream> second = hub.subscribe("A");
    first.reset();
    EXPECT_EQ(hub.subscriptionCount(), 1u);
    second.reset();
    EXPECT_EQ(hub.subscriptionCount(), 0u);
    hub.notify({"A"});
    hub.notifyAll();

    // A stream that outlives its hub ends quietly.
    std::optional<TerminalStatusPushHub::Stream> orphan;
    {
        TerminalStatusPushHub gone;
        orphan = gone.subscribe("A");
    }
    orphan.reset();
}
