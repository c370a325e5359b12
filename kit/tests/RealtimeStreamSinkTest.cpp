// The realtime client's fan-out: every stream gets what is yielded after it was made, in order; a
// stream that goes, or is assigned over, leaves the sink; finishing ends each stream after what it
// holds.

#include "kit/Realtime/RealtimeStreamSink.hpp"

#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using platform::Async;

/// Takes every value of `stream` until it ends.
std::vector<int> realtimeSinkDrain(platform::MainQueue& queue, RealtimeStream<int>& stream) {
    std::vector<int> values;
    bool ended = false;
    platform::Runtime::spawn(queue.executor(), [&]() -> Async<void> {
        while (auto value = co_await stream.next())
            values.push_back(*value);
        ended = true;
    });
    queue.drain();
    EXPECT_TRUE(ended);
    return values;
}

TEST(RealtimeStreamSinkTest, StreamsGetLaterValuesInOrderAndEndAfterThem) {
    platform::MainQueue queue;
    RealtimeStreamSink<int> sink;
    auto early = sink.makeStream();
    sink.yield(1);
    auto late = sink.makeStream();
    sink.yield(2);
    sink.yield(3);
    EXPECT_EQ(early.buffered(), 3u);
    sink.finishAll();
    sink.yield(4); // after the end: nobody gets it
    EXPECT_EQ(realtimeSinkDrain(queue, early), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(realtimeSinkDrain(queue, late), (std::vector<int>{2, 3}));
    EXPECT_EQ(sink.streamCount(), 0u);
}

TEST(RealtimeStreamSinkTest, MovedStreamsStayRegisteredOnceAndReplacedOnesLeave) {
    RealtimeStreamSink<int> sink;
    auto first = sink.makeStream();
    auto moved = std::move(first);
    EXPECT_EQ(sink.streamCount(), 1u);
    {
        auto second = sink.makeStream();
        EXPECT_EQ(sink.streamCount(), 2u);
        moved = std::move(second); // the stream `moved` held is let go
        EXPECT_EQ(sink.streamCount(), 1u);
    }
    EXPECT_EQ(sink.streamCount(), 1u) << "the moved-from stream unregisters nothing";
    sink.yield(7);
    EXPECT_EQ(moved.buffered(), 1u);
    { auto gone = sink.makeStream(); }
    EXPECT_EQ(sink.streamCount(), 1u);
}

} // namespace
} // namespace zentrova::kit
