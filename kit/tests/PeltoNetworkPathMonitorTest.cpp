// The sync engine's network path monitor over scripted platform monitors: which reading sequences call
// back, a stop that forgets, one platform monitor per start, the expensive flag and a replaced
// callback; and over the system monitor in a network namespace of the test's own, whose default route
// the test takes away and gives back.

#include "kit/Sync/PeltoNetworkPathMonitor.hpp"

#include "platform/net/SystemNetworkPathMonitor.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/Eventually.hpp"
#include "testing/FakeNetworkPathMonitor.hpp"
#include "testing/NetworkNamespace.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace zentrova::kit {
namespace {

using platform::Async;

/// A monitor whose callbacks run on a queue the test drains, so "no callback" is seen, not awaited.
struct PathMonitorRig {
    // Members are built in the order written, and monitor takes a reference to calls, the factory
    // of monitors and the executor of queue. It therefore has to stay last; it is also destroyed
    // first, while the things it uses still exist.
    platform::MainQueue queue;
    testing::FakeNetworkPathMonitors monitors;
    std::atomic<int> calls{0};
    PeltoNetworkPathMonitor monitor{counting(calls), monitors.factory(), queue.executor()};

    // The callback keeps a reference to the counter, so the counter must outlive any monitor that
    // can still call it. Static, so that tests without a rig, or with a second counter, can use it
    // too.
    static PeltoNetworkPathMonitor::Callback counting(std::atomic<int>& counter) {
        return [&counter]() -> Async<void> {
            ++counter;
            co_return;
        };
    }
    // Returns the total since the rig was built, not the calls for these readings alone. The queue
    // is drained before the counter is read, since a callback that is due waits there until then.
    int callsAfter(std::initializer_list<bool> readings) {
        for (bool usable : readings)
            EXPECT_TRUE(monitors.deliver(usable));
        queue.drain();
        return calls.load();
    }
};

// A call needs a false followed by a true. In {false, false, true, true} only the middle step is
// such a pair, so it gives 1; {false, true, false, true} holds two of them and gives 2.
TEST(PeltoNetworkPathMonitorTest, OnlyAReturnFromAnOutageCallsBack) {
    struct Case {
        std::vector<bool> readings;
        int calls;
    };
    const Case cases[] = {
        {{true}, 0},
        {{false}, 0},
        {{true, true}, 0},
        {{false, true}, 1},
        {{true, false, true}, 1},
        {{false, false, true, true}, 1},
        {{false, true, false, true}, 2},
        {{true, false, false}, 0},
    };
    for (const auto& c : cases) {
        // Each case needs a rig of its own: the last reading and the counter carry over otherwise,
        // and the {true, true} after {false} would count as a return.
        PathMonitorRig rig;
        rig.monitor.start();
        // The whole sequence is delivered before the queue runs once, so the case that expects 2
        // also shows that two pending callbacks are not merged into one.
        for (bool usable : c.readings)
            ASSERT_TRUE(rig.monitors.deliver(usable));
        rig.queue.drain();
        EXPECT_EQ(rig.calls.load(), c.calls) << ::testing::PrintToString(c.readings);
    }
}

TEST(PeltoNetworkPathMonitorTest, AStopForgetsTheLastReadingAndAStartMakesOneMonitor) {
    PathMonitorRig rig;
    rig.monitor.start();
    // A start while already running changes nothing: still one platform monitor, itself started
    // once.
    rig.monitor.start();
    EXPECT_EQ(rig.monitors.made(), 1u);
    EXPECT_EQ(rig.monitors.latest()->starts(), 1);
    // Leaves an outage as the last reading. Had the stop below kept it, the first usable reading
    // after the restart would look like a return and call back.
    EXPECT_EQ(rig.callsAfter({true, false}), 0);

    const auto first = rig.monitors.latest();
    rig.monitor.stop();
    EXPECT_TRUE(first->cancelled());
    EXPECT_FALSE(rig.monitors.deliver(true)) << "a stopped monitor takes no readings";
    rig.monitor.stop(); // twice is harmless

    rig.monitor.start();
    EXPECT_EQ(rig.monitors.made(), 2u);
    // Down before the stop, usable after the start: the first reading only records.
    EXPECT_EQ(rig.callsAfter({true}), 0);
    // The total goes from 0 to 1, so the restarted monitor still notices an outage that begins and
    // ends after its first reading.
    EXPECT_EQ(rig.callsAfter({false, true}), 1);
}

// The flag is expensive or constrained, whatever usable says: {false, true, false} still sets it.
// It is read straight after each delivery with no drain between, so it must change with the
// reading and not with a queued task.
TEST(PeltoNetworkPathMonitorTest, ExpensiveOrConstrainedFollowsTheLastReadingAndOutlivesAStop) {
    PathMonitorRig rig;
    EXPECT_FALSE(rig.monitor.isExpensiveOrConstrained());
    rig.monitor.start();
    struct Case {
        bool usable, expensive, constrained, flag;
    };
    // One rig serves the whole table, so order matters: the plain readings in between show that
    // the flag clears again, and the last row leaves it set, so the check after the stop can tell
    // a kept value from the initial false.
    const Case cases[] = {
        {true, true, false, true}, {true, false, false, false}, {true, false, true, true},
        {false, true, true, true}, {true, false, false, false}, {false, true, false, true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(rig.monitors.deliver(c.usable, c.expensive, c.constrained));
        EXPECT_EQ(rig.monitor.isExpensiveOrConstrained(), c.flag) << c.usable << c.expensive << c.constrained;
    }
    rig.monitor.stop();
    EXPECT_TRUE(rig.monitor.isExpensiveOrConstrained());
}

// The handler is swapped between the outage and the return. The swap must keep the recorded
// outage, or the new handler would not be called, and the old counter must stay at 0.
TEST(PeltoNetworkPathMonitorTest, TheCallbackInPlaceWhenTheNetworkReturnsIsTheOneCalled) {
    PathMonitorRig rig;
    rig.monitor.start();
    EXPECT_EQ(rig.callsAfter({false}), 0);
    std::atomic<int> replaced{0};
    rig.monitor.setHandler(PathMonitorRig::counting(replaced));
    EXPECT_EQ(rig.callsAfter({true}), 0);
    EXPECT_EQ(replaced.load(), 1);
}

TEST(PeltoNetworkPathMonitorTest, NoReadingReachesAMonitorThatIsGone) {
    platform::MainQueue queue;
    testing::FakeNetworkPathMonitors monitors;
    std::atomic<int> calls{0};
    {
        // The inner scope destroys the monitor while the queue, the fakes and the counter live on.
        // The outage delivered in it means that a later usable reading would call back if it still
        // got through.
        PeltoNetworkPathMonitor monitor(PathMonitorRig::counting(calls), monitors.factory(),
                                        queue.executor());
        monitor.start();
        ASSERT_TRUE(monitors.deliver(false));
    }
    EXPECT_TRUE(monitors.latest()->cancelled());
    EXPECT_FALSE(monitors.deliver(true));
    queue.drain();
    EXPECT_EQ(calls.load(), 0);
}

TEST(PeltoNetworkPathMonitorTest, AMonitorWithoutItsPlatformMonitorsOrExecutorIsNotBuilt) {
    platform::MainQueue queue;
    testing::FakeNetworkPathMonitors monitors;
    std::atomic<int> calls{0};
    // Each of the two constructions leaves out just one dependency, the factory here and the
    // executor below, so neither refusal can hide behind the other.
    EXPECT_THROW(PeltoNetworkPathMonitor(PathMonitorRig::counting(calls), {}, queue.executor()),
                 std::invalid_argument);
    EXPECT_THROW(PeltoNetworkPathMonitor(PathMonitorRig::counting(calls), monitors.factory(), {}),
                 std::invalid_argument);
}

/// Wraps the system monitor and keeps every reading it passes on.
class ReadingsSeen {
public:
    // The factory and the monitors it makes point back to this object, which must therefore
    // outlive them; the test declares it before the monitor under test.
    PeltoNetworkPathMonitor::MonitorFactory factory() {
        return [this] { return std::make_unique<Recording>(*this); };
    }
    // Empty until the first reading, and an empty optional equals neither true nor false, so a
    // wait for either value cannot end before a reading has come.
    std::optional<bool> last() const {
        std::lock_guard lock(mutex_);
        return readings_.empty() ? std::nullopt : std::optional<bool>(readings_.back());
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return readings_.size();
    }

private:
    class Recording final : public platform::NetworkPathMonitor {
    public:
        explicit Recording(ReadingsSeen& seen)
            : seen_(seen) {}
        // Records the reading first and then hands it on. The inner block releases the lock before
        // the handler runs, so the handler is free to take as long as it needs or to lead back to
        // last() or count().
        void start(Handler onUpdate) override {
            inner_.start([this, onUpdate = std::move(onUpdate)](const platform::NetworkPath& path) {
                {
                    std::lock_guard lock(seen_.mutex_);
                    seen_.readings_.push_back(path.usable);
                }
                onUpdate(path);
            });
        }
        void cancel() override { inner_.cancel(); }

    private:
        ReadingsSeen& seen_;
        platform::SystemNetworkPathMonitor inner_;
    };

    mutable std::mutex mutex_;
    std::vector<bool> readings_;
};

TEST(PeltoNetworkPathMonitorIntegrationTest, TheDefaultRouteGoneAndBackCallsBackOnce) {
    testing::NetworkNamespace network;
    // Creating the link doubles as a check that the machine allows it; where it does not, the test
    // is skipped and not failed.
    if (!network.isolated() || !network.ip("link add zp0 type veth peer name zp1"))
        GTEST_SKIP() << "no network namespace with veth links here";
    // A veth link carries traffic only when both ends are up. The address must come before the
    // default route, because the kernel refuses a gateway it has no on-link route to.
    ASSERT_TRUE(network.ip("link set zp0 up"));
    ASSERT_TRUE(network.ip("link set zp1 up"));
    ASSERT_TRUE(network.ip("addr add 10.78.0.1/24 dev zp0"));
    ASSERT_TRUE(network.ip("route add default via 10.78.0.2 dev zp0"));

    platform::MainQueue queue;
    ReadingsSeen seen;
    std::atomic<int> calls{0};
    PeltoNetworkPathMonitor monitor(PathMonitorRig::counting(calls), seen.factory(), queue.executor());
    // Started inside the namespace, so the watcher's thread reads its routes.
    network.run([&] { monitor.start(); });
    ASSERT_TRUE(testing::eventually(queue, [&] { return seen.last() == true; }));
    queue.drain();
    EXPECT_EQ(calls.load(), 0) << "the first reading only records";

    ASSERT_TRUE(network.ip("route del default"));
    ASSERT_TRUE(testing::eventually(queue, [&] { return seen.last() == false; }));
    EXPECT_EQ(calls.load(), 0);
    ASSERT_TRUE(network.ip("route add default via 10.78.0.2 dev zp0"));
    // Waits for at least one call only. Whether there was exactly one is checked further down,
    // after later readings have had their chance to add another.
    ASSERT_TRUE(testing::eventually(queue, [&] { return calls.load() >= 1; }));
    // A change brings several readings of one state (the route and its neighbour); one call for them.
    const auto readings = seen.count();
    // A second address leaves the default route as it is but brings a further reading of the same
    // usable state. Once that reading is counted and the queue drained, an extra call would show.
    ASSERT_TRUE(network.ip("addr add 10.78.1.1/24 dev zp0"));
    ASSERT_TRUE(testing::eventually(queue, [&] { return seen.count() > readings; }));
    queue.drain();
    EXPECT_EQ(calls.load(), 1);
    network.run([&] { monitor.stop(); });
    EXPECT_FALSE(monitor.isExpensiveOrConstrained()) << "no NetworkManager here: nothing is metered";
}

} // namespace
} // namespace zentrova::kit
