/*
 * Exercises a channel that carries strings from senders to a consuming coroutine. The consumer
 * runs on a main queue and moves only while the test runs that queue, so a value sent by the test
 * is looked for after the next drain. Copies of the channel share one state, which lets the
 * consumer and the producer threads each hold their own. The consumer's loop ends when the channel
 * is finished and its buffer is used up.
 */
#include "platform/runtime/AsyncChannel.hpp"

#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace zentrova::platform;

namespace {

/// Takes values until the channel ends, recording each.
TaskHandle channelConsumer(MainQueue& queue, AsyncChannel<std::string> channel,
                           std::vector<std::string>& seen, bool& ended) {
    // The channel is captured by value but seen and ended by reference, so both must outlive the
    // consumer's last run.
    return Runtime::spawn(queue.executor(), [channel, &seen, &ended]() -> Async<void> {
        while (auto value = co_await channel.next())
            seen.push_back(*value);
        ended = true;
    });
}

} // namespace

TEST(AsyncChannelTest, ValuesArriveInOrderBeforeAndAfterTheConsumerWaits) {
    MainQueue queue;
    AsyncChannel<std::string> channel;
    EXPECT_TRUE(channel.send("early"));
    std::vector<std::string> seen;
    bool ended = false;
    // The returned handle is dropped here and the consumer still runs on, so letting go of a
    // handle does not cancel its task.
    channelConsumer(queue, channel, seen, ended);
    queue.drain();
    EXPECT_EQ(seen, (std::vector<std::string>{"early"}));
    channel.send("a");
    channel.send("b");
    queue.drain();
    EXPECT_EQ(seen, (std::vector<std::string>{"early", "a", "b"}));
    EXPECT_FALSE(ended);

    // Finishing keeps what is buffered; later sends are refused.
    channel.send("last");
    channel.finish();
    EXPECT_FALSE(channel.send("refused"));
    queue.drain();
    EXPECT_EQ(seen.back(), "last");
    EXPECT_TRUE(ended);
}

TEST(AsyncChannelTest, CloseDropsTheBufferAndACancelledConsumerLosesNothing) {
    MainQueue queue;
    AsyncChannel<std::string> channel;
    std::atomic<bool> cancelled{false};
    auto waiting = Runtime::spawn(queue.executor(), [channel, &cancelled]() -> Async<void> {
        try {
            (void)co_await channel.next();
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    // This drain brings the consumer to its wait inside next, so the cancellation below reaches a
    // consumer that is already waiting.
    queue.drain();
    waiting.cancel();
    ASSERT_TRUE(queue.runUntil([&] { return cancelled.load(); }));
    channel.send("kept");
    std::vector<std::string> seen;
    bool ended = false;
    channelConsumer(queue, channel, seen, ended);
    queue.drain();
    EXPECT_EQ(seen, (std::vector<std::string>{"kept"}));

    channel.send("dropped");
    // No drain comes between the send and the close, so the consumer has had no turn to take the
    // value. Finish would have left it readable.
    channel.close();
    EXPECT_EQ(channel.buffered(), 0u);
    EXPECT_TRUE(channel.isFinished());
}

TEST(AsyncChannelTest, ProducersOnOtherThreadsLoseNoValue) {
    MainQueue queue;
    AsyncChannel<std::string> channel;
    std::vector<std::string> seen;
    bool ended = false;
    channelConsumer(queue, channel, seen, ended);
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([channel, p] {
            for (int i = 0; i < 500; ++i)
                channel.send(std::to_string(p) + ":" + std::to_string(i));
        });
    for (auto& t : producers)
        t.join();
    // Finishing has to wait for the joins, because a send after it is refused and the count would
    // fall short of 4 times 500.
    channel.finish();
    ASSERT_TRUE(queue.runUntil([&] { return ended; }));
    EXPECT_EQ(seen.size(), 2000u);
    // Each producer's values keep their order.
    std::vector<int> last(4, -1);
    for (const auto& value : seen) {
        // A value reads like "2:17": one digit for the producer, then the number from index 2.
        // Starting last at -1 makes 0 the first number expected.
        const int p = value[0] - '0';
        const int i = std::stoi(value.substr(2));
        EXPECT_EQ(i, last[p] + 1);
        last[p] = i;
    }
}
