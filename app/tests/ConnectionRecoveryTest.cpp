// Connection recovery on a main queue the test pumps, with a fake path observer and virtual time: the
// offline poll, rechecks on usable updates, never two at once, stop and restart; and the rtnetlink
// observer's reading of link and route dumps.

#include "app/System/ConnectionRecovery.hpp"

#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <memory>
#include <thread>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono_literals;

namespace {

class FakePathObserver final : public NetworkPathObserving {
public:
    void start(Handler onChange) override {
        ++starts;
        handler = std::move(onChange);
        observing = true;
    }
    void stop() override { observing = false; }
    void report(bool usable) {
        if (observing)
            handler(usable);
    }
    Handler handler;
    int starts = 0;
    bool observing = false;
};

class ConnectionRecoveryTest : public ::testing::Test {
protected:
    // Cancelled tasks end at the queue's next turn.
    ~ConnectionRecoveryTest() override { queue.drain(); }
    std::shared_ptr<ConnectionRecovery> make(bool reportsOfflineChanges = false) {
        ConnectionRecovery::Configuration c;
        c.reportsOfflineChanges = reportsOfflineChanges;
        c.observer = observer;
        c.interval = 10s;
        c.isOffline = [this] {
            ++offlineAsked;
            return offline;
        };
        c.recheck = [this]() -> platform::Async<void> {
            ++rechecks;
            if (hold) {
                auto waiting = hold->wait();
                co_await std::move(waiting);
            }
        };
        c.sleeper = &sleeper;
        return ConnectionRecovery::make(queue.executor(), std::move(c));
    }
    void interval() {
        sleeper.advance(10s);
        ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return sleeper.sleeperCount() == 1; }));
        queue.drain();
    }

    platform::MainQueue queue;
    platform::ManualClock clock;
    platform::ManualSleeper sleeper{clock};
    std::shared_ptr<FakePathObserver> observer = std::make_shared<FakePathObserver>();
    bool offline = false;
    int offlineAsked = 0;
    int rechecks = 0;
    std::optional<platform::OneShotEvent> hold;
};

TEST_F(ConnectionRecoveryTest, ThePollRechecksOncePerIntervalOnlyWhileOffline) {
    auto recovery = make();
    recovery->start();
    queue.drain();
    EXPECT_EQ(rechecks, 0); // no check at the start
    interval();
    interval();
    EXPECT_EQ(rechecks, 0);
    offline = true;
    interval();
    interval();
    EXPECT_EQ(rechecks, 2);

    // A stop during the sleep ends the loop with no further recheck.
    recovery->stop();
    sleeper.advance(30s);
    queue.drain();
    EXPECT_EQ(rechecks, 2);
    EXPECT_EQ(sleeper.sleeperCount(), 0u);
}

TEST_F(ConnectionRecoveryTest, ThePollCountsEachIntervalFromTheEndOfItsRecheckAndAStopLetsItFinish) {
    offline = true;
    hold.emplace();
    auto recovery = make();
    recovery->start();
    ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return sleeper.sleeperCount() == 1; }));
    sleeper.advance(10s);
    ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return rechecks == 1; }));
    // The poll waits for its recheck and does not sleep meanwhile.
    sleeper.advance(30s);
    queue.drain();
    EXPECT_EQ(rechecks, 1);
    EXPECT_EQ(sleeper.sleeperCount(), 0u);
    hold->set();
    ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return sleeper.sleeperCount() == 1; }));
    hold.emplace();
    sleeper.advance(9s);
    queue.drain();
    EXPECT_EQ(rechecks, 1);
    sleeper.advance(1s);
    ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return rechecks == 2; }));

    // A stop during the poll's recheck lets it finish; the loop then ends.
    recovery->stop();
    EXPECT_TRUE(recovery->recheckInFlight());
    hold->set();
    ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return !recovery->recheckInFlight(); }));
    hold.reset();
    sleeper.advance(60s);
    queue.drain();
    EXPECT_EQ(rechecks, 2);
    EXPECT_EQ(sleeper.sleeperCount(), 0u);

    // Usable updates are not compared with the one before: two in a row, each after the last
    // recheck ended, give two rechecks.
    offline = false;
    recovery->start();
    observer->report(true);
    ASSERT_TRUE(
        zentrova::testing::eventually(queue, [&] { return rechecks == 3 && !recovery->recheckInFlight(); }));
    observer->report(true);
    ASSERT_TRUE(
        zentrova::testing::eventually(queue, [&] { return rechecks == 4 && !recovery->recheckInFlight(); }));
    recovery->stop();
}

TEST_F(ConnectionRecoveryTest, AnOwnerThatReportsChangesHasNoPollWhileOnline) {
    auto recovery = make(true);
    recovery->start();
    queue.drain();
    EXPECT_TRUE(recovery->pollIsParked());
    EXPECT_EQ(sleeper.sleeperCount(), 0u); // no timer while online
    sleeper.advance(60s);
    queue.drain();
    EXPECT_EQ(rechecks, 0);

    // Offline: one interval from the report, then once per interval.
    offline = true;
    recovery->offlineMayHaveChanged();
    ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return sleeper.sleeperCount() == 1; }));
    EXPECT_FALSE(recovery->pollIsParked());
    sleeper.advance(9s);
    queue.drain();
    EXPECT_EQ(rechecks, 0);
    sleeper.advance(1s);
    ASSERT_TRUE(
        zentrova::testing::eventually(queue, [&] { return rechecks == 1 && sleeper.sleeperCount() == 1; }));
    recovery->offlineMayHaveChanged(); // a report while the poll sleeps changes nothing
    interval();
    EXPECT_EQ(rechecks, 2);

    // Online again: the poll looks at its next wake-up and waits from then on.
    offline = false;
    sleeper.advance(10s);
    ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return recovery->pollIsParked(); }));
    EXPECT_EQ(rechecks, 2);
    EXPECT_EQ(sleeper.sleeperCount(), 0u);
    // Usable updates still recheck at once.
    observer->report(true);
    ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return rechecks == 3; }));

    // A stop or a release ends the waiting poll.
    recovery->stop();
    EXPECT_FALSE(recovery->pollIsParked());
    recovery->start();
    queue.drain();
    ASSERT_TRUE(recovery->pollIsParked());
    recovery.reset();
    offline = true;
    queue.drain();
    EXPECT_EQ(sleeper.sleeperCount(), 0u);
    EXPECT_EQ(rechecks, 3);
}

TEST_F(ConnectionRecoveryTest, UsableUpdatesRecheckAtOnceButNeverBesideARunningRecheck) {
    auto recovery = make();
    recovery->start();
    observer->report(false);
    queue.drain();
    EXPECT_EQ(rechecks, 0);
    EXPECT_EQ(offlineAsked, 0); // an unusable update never asks
    EXPECT_FALSE(recovery->networkReachable());

    hold.emplace();
    for (int i = 0; i < 3; ++i)
        observer->report(true);
    queue.drain();
    EXPECT_EQ(rechecks, 1);
    EXPECT_TRUE(recovery->recheckInFlight());

    // The poll, offline now, finds the recheck under way and drops its own.
    offline = true;
    sleeper.advance(10s);
    queue.drain();
    EXPECT_EQ(rechecks, 1);

    // A stop lets the running recheck finish; nothing runs later on the dropped attempts' account.
    recovery->stop();
    hold->set();
    ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return !recovery->recheckInFlight(); }));
    hold.reset();
    sleeper.advance(30s);
    queue.drain();
    EXPECT_EQ(rechecks, 1);

    // Started twice: one observation and one poll.
    recovery->start();
    recovery->start();
    queue.drain();
    EXPECT_EQ(observer->starts, 3);
    EXPECT_EQ(sleeper.sleeperCount(), 1u);
    observer->report(true);
    EXPECT_TRUE(zentrova::testing::eventually(queue, [&] { return rechecks == 2; }));
}

TEST_F(ConnectionRecoveryTest, AReleasedRecoveryIgnoresUpdatesAndEndsItsPoll) {
    auto recovery = make();
    recovery->start();
    auto handler = observer->handler;
    recovery.reset();
    handler(true);
    offline = true;
    sleeper.advance(10s);
    queue.drain();
    EXPECT_EQ(rechecks, 0);
    EXPECT_FALSE(observer->observing);
}

// rtnetlink messages as the kernel sends them.
std::string netlinkMessage(std::uint16_t type, const void* body, std::size_t size,
                           const std::string& attributes = {}) {
    nlmsghdr header{};
    header.nlmsg_type = type;
    header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(NLMSG_ALIGN(size) + attributes.size()));
    std::string out(reinterpret_cast<const char*>(&header), sizeof header);
    out.append(static_cast<const char*>(body), size);
    out.resize(NLMSG_HDRLEN + NLMSG_ALIGN(size), '\0');
    out += attributes;
    out.resize(NLMSG_ALIGN(out.size()), '\0');
    return out;
}

std::string attribute(std::uint16_t type, const std::string& payload) {
    rtattr header{};
    header.rta_type = type;
    header.rta_len = static_cast<std::uint16_t>(RTA_LENGTH(payload.size()));
    std::string out(reinterpret_cast<const char*>(&header), sizeof header);
    out += payload;
    out.resize(RTA_ALIGN(out.size()), '\0');
    return out;
}

std::string u32(std::uint32_t value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string link(int index, unsigned flags) {
    ifinfomsg info{};
    info.ifi_index = index;
    info.ifi_flags = flags;
    return netlinkMessage(RTM_NEWLINK, &info, sizeof info);
}

std::string route(std::uint8_t destinationLength, std::uint8_t table, const std::string& attributes,
                  std::uint8_t type = RTN_UNICAST) {
    rtmsg body{};
    body.rtm_family = AF_INET;
    body.rtm_dst_len = destinationLength;
    body.rtm_table = table;
    body.rtm_type = type;
    return netlinkMessage(RTM_NEWROUTE, &body, sizeof body, attributes);
}

std::string done() {
    int zero = 0;
    return netlinkMessage(NLMSG_DONE, &zero, sizeof zero);
}

TEST(NWPathObserverTest, UsableOnlyWithADefaultRouteThroughAnUpLinkThatIsNotTheLoopback) {
    const unsigned up = IFF_UP | IFF_RUNNING;
    const std::string links =
        link(1, up | IFF_LOOPBACK) + link(2, up) + link(3, IFF_UP) + link(4, up) + done();
    rtnexthop hop{};
    hop.rtnh_len = sizeof hop;
    hop.rtnh_ifindex = 4;
    const std::string multipath(reinterpret_cast<const char*>(&hop), sizeof hop);
    struct Case {
        const char* what;
        std::string routes;
        bool usable;
    };
    const Case cases[] = {
        {"default route through an up link", route(0, RT_TABLE_MAIN, attribute(RTA_OIF, u32(2))) + done(),
         true},
        {"through the loopback", route(0, RT_TABLE_MAIN, attribute(RTA_OIF, u32(1))), false},
        {"through a link that is up but not running", route(0, RT_TABLE_MAIN, attribute(RTA_OIF, u32(3))),
         false},
        {"through a link not listed", route(0, RT_TABLE_MAIN, attribute(RTA_OIF, u32(9))), false},
        {"only a subnet route", route(24, RT_TABLE_MAIN, attribute(RTA_OIF, u32(2))), false},
        {"a default route of another table", route(0, RT_TABLE_LOCAL, attribute(RTA_OIF, u32(2))), false},
        {"the main table named in an attribute",
         route(0, RT_TABLE_UNSPEC, attribute(RTA_TABLE, u32(RT_TABLE_MAIN)) + attribute(RTA_OIF, u32(2))),
         true},
        {"an unreachable default", route(0, RT_TABLE_MAIN, attribute(RTA_OIF, u32(2)), RTN_UNREACHABLE),
         false},
        {"a next hop of a multipath route", route(0, RT_TABLE_MAIN, attribute(RTA_MULTIPATH, multipath)),
         true},
        {"no routes", done(), false},
        {"a truncated message", route(0, RT_TABLE_MAIN, attribute(RTA_OIF, u32(2))).substr(0, 30), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NWPathObserver::usable(links, c.routes), c.usable) << c.what;
}

TEST(NWPathObserverTest, TheKernelsAnswerIsReportedAtTheStart) {
    NWPathObserver observer;
    std::atomic<int> reports{0};
    observer.start([&](bool) { ++reports; });
    EXPECT_TRUE(zentrova::testing::eventually([&] { return reports > 0; }));
    observer.stop();
}

TEST(NWPathObserverTest, StopWakesTheSleepingThreadAndEndsItEachTime) {
    // Kept on the heap and let go if a stop never returns: its thread would still be running.
    auto observer = std::make_unique<NWPathObserver>();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> reports{0};
        observer->start([&](bool) { ++reports; });
        // After the first report the thread sleeps on its socket: only the stop can wake it.
        ASSERT_TRUE(zentrova::testing::eventually([&] { return reports > 0; }));
        auto done = std::make_shared<std::promise<void>>();
        auto stopped = done->get_future();
        std::thread([self = observer.get(), done] {
            self->stop();
            done->set_value();
        }).detach();
        if (stopped.wait_for(30s) != std::future_status::ready) {
            (void)observer.release();
            FAIL() << "stop() never returned";
        }
    }
}

} // namespace
