// The tunnel's concurrency gate: its limit, first-in-first-out admission, pausing that only stops
// admission, a queued caller that leaves when cancelled (and keeps an admission that came first),
// and surplus leaves.

#include "kit/LocalPreview/LocalTunnelGate.hpp"

#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using platform::Async;

class LocalTunnelGateTest : public ::testing::Test {
protected:
    /// A caller that enters the gate and records when it was admitted or refused.
    struct GateCaller {
        std::shared_ptr<bool> admitted = std::make_shared<bool>(false);
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
        platform::TaskHandle task;
    };

    GateCaller startEnter(const std::shared_ptr<LocalTunnelGate>& gate, std::vector<int>* order = nullptr,
                          int tag = 0) {
        GateCaller caller;
        caller.task = platform::Runtime::spawn(queue.executor(), [gate, caller, order, tag]() -> Async<void> {
            try {
                co_await gate->enter();
                *caller.admitted = true;
                if (order)
                    order->push_back(tag);
            } catch (const platform::CancellationError&) {
                *caller.cancelled = true;
            }
        });
        queue.drain();
        return caller;
    }
    template <typename T>
    T ask(std::function<Async<T>()> operation) {
        std::optional<T> out;
        platform::runToCompletion(queue, [&]() -> Async<void> { out = co_await operation(); });
        return *out;
    }
    void run(std::function<Async<void>()> operation) {
        platform::runToCompletion(queue, std::move(operation));
    }
    void leaveGate(const std::shared_ptr<LocalTunnelGate>& gate) {
        gate->leave();
        queue.drain();
    }
    std::int64_t inFlight(const std::shared_ptr<LocalTunnelGate>& gate) {
        return ask<std::int64_t>([gate] { return gate->inFlight(); });
    }

    platform::MainQueue queue;
};

TEST_F(LocalTunnelGateTest, AGateWithoutAnExecutorIsNotMade) {
    EXPECT_THROW(LocalTunnelGate::make(1, platform::Executor{}), std::invalid_argument);
}

TEST_F(LocalTunnelGateTest, LimitsAdmitInOrderAndSurplusLeavesStopAtZero) {
    for (auto [given, stored] : {std::pair{0, 1}, {-3, 1}, {1, 1}, {4, 4}})
        EXPECT_EQ(LocalTunnelGate::make(given, queue.executor())->limit(), stored);

    auto gate = LocalTunnelGate::make(1, queue.executor());
    std::vector<int> order;
    auto first = startEnter(gate, &order, 1);
    EXPECT_TRUE(*first.admitted);
    EXPECT_EQ(inFlight(gate), 1);
    auto second = startEnter(gate, &order, 2);
    auto third = startEnter(gate, &order, 3);
    EXPECT_FALSE(*second.admitted);
    leaveGate(gate);
    EXPECT_TRUE(*second.admitted);
    EXPECT_FALSE(*third.admitted);
    EXPECT_EQ(inFlight(gate), 1);
    leaveGate(gate);
    leaveGate(gate);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(inFlight(gate), 0);
    leaveGate(gate);
    EXPECT_EQ(inFlight(gate), 0);
}

TEST_F(LocalTunnelGateTest, PausingStopsAdmissionOnly) {
    auto gate = LocalTunnelGate::make(2, queue.executor());
    auto held = startEnter(gate);
    run([gate]() -> Async<void> { co_await gate->setPaused(true); });
    EXPECT_TRUE(ask<bool>([gate] { return gate->isPaused(); }));
    std::vector<int> order;
    auto a = startEnter(gate, &order, 1);
    auto b = startEnter(gate, &order, 2);
    auto c = startEnter(gate, &order, 3);
    EXPECT_FALSE(*a.admitted);
    EXPECT_EQ(inFlight(gate), 1);
    run([gate]() -> Async<void> { co_await gate->setPaused(false); });
    EXPECT_EQ(order, (std::vector<int>{1}));
    EXPECT_EQ(inFlight(gate), 2);
    leaveGate(gate);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(*c.admitted);
    run([gate]() -> Async<void> { co_await gate->setPaused(false); });
    EXPECT_FALSE(*c.admitted);
}

TEST_F(LocalTunnelGateTest, ACancelledWaiterLeavesTheQueueAndOthersKeepTheirOrder) {
    auto gate = LocalTunnelGate::make(1, queue.executor());
    auto held = startEnter(gate);
    std::vector<int> order;
    auto a = startEnter(gate, &order, 1);
    auto b = startEnter(gate, &order, 2);
    auto c = startEnter(gate, &order, 3);
    b.task.cancel();
    queue.drain();
    EXPECT_TRUE(*b.cancelled);
    EXPECT_EQ(inFlight(gate), 1);
    leaveGate(gate);
    leaveGate(gate);
    EXPECT_EQ(order, (std::vector<int>{1, 3}));

    // A task cancelled before it comes throws without queueing.
    platform::ManualClock clock;
    platform::ManualSleeper sleeper(clock);
    auto refused = std::make_shared<bool>(false);
    auto late = platform::Runtime::spawn(queue.executor(), [gate, refused, &sleeper]() -> Async<void> {
        co_await sleeper.sleepUnlessCancelled(std::chrono::hours(1));
        try {
            co_await gate->enter();
        } catch (...) {
            *refused = platform::isCancellation(std::current_exception());
        }
    });
    queue.drain();
    late.cancel();
    queue.drain();
    EXPECT_TRUE(*refused);
    EXPECT_EQ(inFlight(gate), 1);
}

TEST_F(LocalTunnelGateTest, ACallerAdmittedBeforeTheGateSawItsCancellationKeepsItsAdmission) {
    // The caller is cancelled through a signal of the test's own, which asio delivers to its wait at
    // once (a task's cancellation reaches it in a later turn of its queue); the gate's strand runs on
    // a queue of its own, so its leave admits the caller before the caller runs again.
    struct ImmediateCancellation {
        using cancellation_slot_type = boost::asio::cancellation_slot;
        boost::asio::cancellation_slot slot;
        cancellation_slot_type get_cancellation_slot() const noexcept { return slot; }
        void operator()(std::exception_ptr) const {}
    };
    platform::MainQueue strandQueue;
    auto gate = LocalTunnelGate::make(1, strandQueue.executor());
    auto held = startEnter(gate);
    bool admitted = false;
    bool refused = false;
    boost::asio::cancellation_signal cancel;
    boost::asio::co_spawn(
        queue.executor(),
        [&]() -> Async<void> {
            try {
                co_await gate->enter();
                admitted = true;
            } catch (const platform::CancellationError&) {
                refused = true;
            }
        },
        ImmediateCancellation{cancel.slot()});
    queue.drain();
    auto next = startEnter(gate);

    cancel.emit(boost::asio::cancellation_type::terminal);
    gate->leave();
    strandQueue.drain();
    queue.drain();
    EXPECT_TRUE(admitted);
    EXPECT_FALSE(refused);
    EXPECT_FALSE(*next.admitted);
    EXPECT_EQ(inFlight(gate), 1);

    // Its leave gives the place to the next caller.
    gate->leave();
    strandQueue.drain();
    queue.drain();
    EXPECT_TRUE(*next.admitted);
    EXPECT_EQ(inFlight(gate), 1);
}

} // namespace
} // namespace zentrova::kit
