/*
 * Checks a gate that has one owner at a time and lets waiting coroutines through in order of
 * arrival. The callers run on a queue that the test drains by hand, so the state can be checked
 * between steps. An acquire ends either with an id, which the caller needs for its release, or
 * with a CancellationError.
 */
#include "kit/Realtime/RPCGate.hpp"

#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace zentrova::kit;
using namespace zentrova::platform;

namespace {

/// One caller of the gate on the test's queue: its id once admitted, or that it was cancelled.
struct Caller {
    std::optional<std::string> id;
    bool cancelled = false;
    TaskHandle handle;

    void start(MainQueue& queue, RPCGate& gate) {
        // The task writes to this object and uses the gate by reference, so both must stay in
        // place until it ends.
        handle = Runtime::spawn(queue.executor(), [this, &gate]() -> Async<void> {
            try {
                id = co_await gate.acquire();
            } catch (const CancellationError&) {
                cancelled = true;
            }
        });
        // Draining here lets the caller reach the gate before the next one starts, which fixes the
        // arrival order.
        queue.drain();
    }
};

} // namespace

TEST(RPCGateTest, OwnershipPassesInArrivalOrder) {
    MainQueue queue;
    RPCGate gate;
    Caller a, b, c;
    a.start(queue, gate);
    ASSERT_TRUE(a.id);
    EXPECT_EQ(gate.owner(), a.id);
    b.start(queue, gate);
    c.start(queue, gate);
    EXPECT_FALSE(b.id);
    EXPECT_EQ(gate.queuedIDs().size(), 2u);

    gate.release("not-the-owner");
    queue.drain();
    EXPECT_EQ(gate.owner(), a.id);

    gate.release(*a.id);
    queue.drain();
    ASSERT_TRUE(b.id);
    EXPECT_EQ(gate.owner(), b.id);
    EXPECT_FALSE(c.id);
    ASSERT_EQ(gate.queuedIDs().size(), 1u);

    gate.release(gate.queuedIDs()[0]); // a waiter releasing changes nothing
    queue.drain();
    EXPECT_EQ(gate.owner(), b.id);

    gate.release(*b.id);
    queue.drain();
    ASSERT_TRUE(c.id);
    gate.release(*c.id);
    EXPECT_FALSE(gate.owner());
    // The id is spent, so releasing it again has no effect.
    gate.release(*c.id);
    EXPECT_FALSE(gate.owner());
}

TEST(RPCGateTest, CancelledWaitersLeaveTheQueueAndTheOwnerStays) {
    MainQueue queue;
    RPCGate gate;
    Caller a, b, c;
    a.start(queue, gate);
    b.start(queue, gate);
    c.start(queue, gate);
    b.handle.cancel();
    ASSERT_TRUE(queue.runUntil([&] { return b.cancelled; }));
    EXPECT_FALSE(b.id);
    EXPECT_EQ(gate.owner(), a.id);
    EXPECT_EQ(gate.queuedIDs().size(), 1u);

    Caller d;
    d.start(queue, gate);
    // Only the waiters c and d are cancelled; a still owns the gate and has to release it.
    gate.cancelAll();
    queue.drain();
    EXPECT_TRUE(c.cancelled);
    EXPECT_TRUE(d.cancelled);
    EXPECT_EQ(gate.owner(), a.id);
    gate.release(*a.id);
    EXPECT_FALSE(gate.owner());
}

TEST(RPCGateTest, ATaskCancelledBeforeItQueuesNeverEntersTheQueue) {
    MainQueue queue;
    RPCGate gate;
    Caller a;
    a.start(queue, gate);
    Caller late;
    late.handle = Runtime::spawn(queue.executor(), [&]() -> Async<void> {
        // Needs the handle that spawn returns, so the body must not run before the drain below.
        late.handle.cancel(); // the task is cancelled while it runs, before it reaches the gate
        try {
            late.id = co_await gate.acquire();
        } catch (const CancellationError&) {
            late.cancelled = true;
        }
    });
    queue.drain();
    EXPECT_TRUE(late.cancelled);
    EXPECT_TRUE(gate.queuedIDs().empty());
    EXPECT_EQ(gate.owner(), a.id);
}
