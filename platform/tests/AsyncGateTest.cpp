#include "platform/runtime/AsyncGate.hpp"

#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "testing/Eventually.hpp"

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

using namespace zentrova::platform;
using zentrova::testing::eventually;
namespace asio = boost::asio;

namespace {

/// One caller of the gate: its ticket once admitted, or that it was cancelled.
struct Caller {
    std::optional<AsyncGate::Ticket> ticket;
    bool cancelled = false;
    TaskHandle handle;

    void start(MainQueue& queue, AsyncGate& gate) {
        handle = Runtime::spawn(queue.executor(), [this, &gate]() -> Async<void> {
            try {
                ticket = co_await gate.acquire();
            } catch (const CancellationError&) {
                cancelled = true;
            }
        });
        queue.drain();
    }
};

/// The completion of a coroutine spawned straight on asio with a cancellation signal of the test's
/// own: with no executor of its own, asio emits its cancellation at once (a task's cancellation, or
/// a slot bound with bind_cancellation_slot, reaches the coroutine in a later turn of its queue).
struct ImmediateCancellation {
    using cancellation_slot_type = asio::cancellation_slot;
    asio::cancellation_slot slot;
    cancellation_slot_type get_cancellation_slot() const noexcept { return slot; }
    void operator()(std::exception_ptr) const {}
};

} // namespace

TEST(AsyncGateTest, OwnershipPassesInArrivalOrder) {
    MainQueue queue;
    AsyncGate gate;
    Caller a, b, c;
    a.start(queue, gate);
    ASSERT_TRUE(a.ticket);
    EXPECT_EQ(gate.owner(), a.ticket);
    b.start(queue, gate);
    c.start(queue, gate);
    EXPECT_FALSE(b.ticket);
    ASSERT_EQ(gate.waiting().size(), 2u);

    gate.release(gate.waiting()[0]); // a waiter releasing changes nothing
    queue.drain();
    EXPECT_EQ(gate.owner(), a.ticket);

    gate.release(*a.ticket);
    queue.drain();
    ASSERT_TRUE(b.ticket);
    EXPECT_EQ(gate.owner(), b.ticket);
    EXPECT_FALSE(c.ticket);

    gate.release(*b.ticket);
    queue.drain();
    ASSERT_TRUE(c.ticket);
    gate.release(*c.ticket);
    EXPECT_FALSE(gate.owner());
    gate.release(*c.ticket);
    EXPECT_FALSE(gate.owner());
}

// A gate of several places admits up to its limit in arrival order; a place given back goes to the
// first waiter; pausing stops admission only, and resuming fills every free place.
TEST(AsyncGateTest, PlacesAreCountedAndPausingStopsAdmissionOnly) {
    MainQueue queue;
    AsyncGate gate(2);
    EXPECT_EQ(AsyncGate(0).limit(), 1u);
    Caller a, b, c, d, e;
    a.start(queue, gate);
    b.start(queue, gate);
    c.start(queue, gate);
    ASSERT_TRUE(a.ticket && b.ticket);
    EXPECT_FALSE(c.ticket);
    EXPECT_EQ(gate.owners(), (std::vector<AsyncGate::Ticket>{*a.ticket, *b.ticket}));

    gate.setPaused(true);
    EXPECT_TRUE(gate.isPaused());
    gate.release(*a.ticket); // the place stays free while paused
    queue.drain();
    EXPECT_FALSE(c.ticket);
    d.start(queue, gate);
    e.start(queue, gate);
    gate.release(*b.ticket);
    queue.drain();
    EXPECT_TRUE(gate.owners().empty());
    EXPECT_EQ(gate.waiting().size(), 3u);

    gate.setPaused(false);
    queue.drain();
    ASSERT_TRUE(c.ticket && d.ticket);
    EXPECT_FALSE(e.ticket);
    gate.release(*d.ticket);
    queue.drain();
    ASSERT_TRUE(e.ticket);
    EXPECT_EQ(gate.owners(), (std::vector<AsyncGate::Ticket>{*c.ticket, *e.ticket}));
}

// A waiter cancelled while it waits leaves the queue; one cancelled before it would wait never
// enters it; turned-away waiters end with cancellation and the owner keeps the gate.
TEST(AsyncGateTest, CancelledAndTurnedAwayWaitersLeaveAndTheOwnerStays) {
    MainQueue queue;
    AsyncGate gate;
    Caller a, b, c;
    a.start(queue, gate);
    b.start(queue, gate);
    c.start(queue, gate);
    b.handle.cancel();
    ASSERT_TRUE(queue.runUntil([&] { return b.cancelled; }));
    EXPECT_FALSE(b.ticket);
    EXPECT_EQ(gate.owner(), a.ticket);
    EXPECT_EQ(gate.waiting().size(), 1u);

    Caller late;
    late.handle = Runtime::spawn(queue.executor(), [&]() -> Async<void> {
        late.handle.cancel(); // cancelled while it runs, before it reaches the gate
        try {
            late.ticket = co_await gate.acquire();
        } catch (const CancellationError&) {
            late.cancelled = true;
        }
    });
    queue.drain();
    EXPECT_TRUE(late.cancelled);
    EXPECT_EQ(gate.waiting().size(), 1u);

    Caller d;
    d.start(queue, gate);
    gate.cancelWaiting();
    queue.drain();
    EXPECT_TRUE(c.cancelled);
    EXPECT_TRUE(d.cancelled);
    EXPECT_EQ(gate.owner(), a.ticket);
    gate.release(*a.ticket);
    EXPECT_FALSE(gate.owner());
}

// A waiter whose task is cancelled, and which the gate reaches before it runs again to see the
// cancellation: by default the place passes on to the next waiter; a gate made to keep late
// cancellations admits it, and it releases as any owner.
TEST(AsyncGateTest, APlaceThatReachesACancelledWaiterFirstPassesOnOrIsKept) {
    for (const auto late : {AsyncGate::LateCancellation::passesOn, AsyncGate::LateCancellation::keepsPlace}) {
        const bool kept = late == AsyncGate::LateCancellation::keepsPlace;
        MainQueue queue;
        AsyncGate gate(1, late);
        Caller a, c;
        a.start(queue, gate);
        // b's cancellation reaches its wait at once, before the release below.
        std::optional<AsyncGate::Ticket> b;
        bool bCancelled = false;
        asio::cancellation_signal cancelB;
        asio::co_spawn(
            queue.executor(),
            [&]() -> Async<void> {
                try {
                    b = co_await gate.acquire();
                } catch (const CancellationError&) {
                    bCancelled = true;
                }
            },
            ImmediateCancellation{cancelB.slot()});
        queue.drain();
        c.start(queue, gate);

        cancelB.emit(asio::cancellation_type::terminal);
        gate.release(*a.ticket);
        queue.drain();
        EXPECT_EQ(bCancelled, !kept) << kept;
        EXPECT_EQ(b.has_value(), kept) << kept;
        EXPECT_EQ(gate.owner(), kept ? b : c.ticket) << kept;
        EXPECT_EQ(gate.waiting().size(), kept ? 1u : 0u) << kept;
        if (kept) {
            gate.release(*b);
            queue.drain();
            EXPECT_EQ(gate.owner(), c.ticket);
        }
        if (const auto owner = gate.owner())
            gate.release(*owner);
    }
}

// A waiter whose queue ends while it waits, or just as the gate reaches it, never keeps the gate:
// the next caller gets it.
TEST(AsyncGateTest, AWaiterWhoseQueueEndsPassesTheGateOn) {
    for (int round = 0; round < 300; ++round) {
        AsyncGate gate;
        MainQueue queue;
        Caller owner;
        owner.start(queue, gate);
        ASSERT_TRUE(owner.ticket);
        {
            Caller doomed;
            MainQueue gone; // goes first: the waiter's coroutine ends with its queue
            doomed.start(gone, gate);
            if (round % 2 == 1)
                gate.release(*owner.ticket); // the gate reaches the waiter, which never runs again
        }
        Caller next;
        next.start(queue, gate);
        if (round % 2 == 0)
            gate.release(*owner.ticket);
        ASSERT_TRUE(queue.runUntil([&] { return next.ticket.has_value(); })) << "round " << round;
        gate.release(*next.ticket);
    }
}

// Sections on many strands, each suspending inside, never overlap and run in arrival order.
TEST(AsyncGateTest, SectionsOnManyStrandsNeverOverlap) {
    AsyncGate gate;
    std::atomic<int> inside{0}, most{0}, done{0};
    std::mutex mutex;
    std::vector<AsyncGate::Ticket> order;
    constexpr int callers = 200;
    for (int i = 0; i < callers; ++i) {
        Runtime::spawn(Runtime::makeStrand(), [&]() -> Async<void> {
            auto ticket = co_await gate.acquire();
            most = std::max(most.load(), ++inside);
            {
                std::lock_guard lock(mutex);
                order.push_back(ticket);
            }
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            --inside;
            gate.release(ticket);
            ++done;
        });
    }
    ASSERT_TRUE(eventually([&] { return done == callers; }));
    EXPECT_EQ(most, 1);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_FALSE(gate.owner());
}
