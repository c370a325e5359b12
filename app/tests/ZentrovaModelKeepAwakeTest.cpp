// Keeping the computer awake while agents work, in virtual time: the model's switch and its defaults
// key, the poll that runs only while the daemon is up, the grace period after the last session, the
// release at once when the daemon stops or the switch goes off, the lock refused by the login
// manager's stand-in and a release the system refuses. The daemon's session list comes from a local
// control server named in the data home's state file.

#include "app/Localization/AppResources.hpp"
#include "app/System/KeepAwakeController.hpp"
#include "app/System/SleepAssertion.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"
#include "testing/Eventually.hpp"
#include "testing/FakeLogind.hpp"
#include "testing/LocalHttpServer.hpp"

#include <gtest/gtest.h>

#include <mutex>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using namespace std::chrono_literals;

namespace {

class RecordingAssertion final : public SleepAsserting {
public:
    std::optional<std::string> setActive(bool active) override {
        std::lock_guard lock(mutex);
        calls.push_back(active);
        if (!active && refuseRelease)
            return "refused";
        return std::nullopt;
    }
    std::vector<bool> recorded() {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::mutex mutex;
    std::vector<bool> calls;
    bool refuseRelease = false;
};

const std::string oneSession = R"({"children":[{"peltoSessionId":"s1"}]})";
const std::string noSession = R"({"children":[]})";

/// A model whose daemon reports sessions through `server`, with `assertion` as its sleep lock.
struct KeepAwakeWorld {
    explicit KeepAwakeWorld(std::shared_ptr<SleepAsserting> lock)
        : world(nullptr, *platform::Url::parse("http://127.0.0.1:1"),
                [lock](ZentrovaModelParts& p) { p.sleepAssertion = lock; }) {
        server.route("/list", {200, noSession});
        world.put("daemon.state.json",
                  R"({"httpPort":)" + std::to_string(server.port()) + R"(,"controlToken":"t"})");
        // The construction's refresh asks the daemon too; the polls are counted after it.
        EXPECT_TRUE(eventually([&] { return !model().isRefreshing(); }));
        base = lists();
    }
    ZentrovaModel& model() { return *world.model; }
    bool eventually(const std::function<bool()>& condition) {
        return zentrova::testing::eventually(ModelWorld::queue(), condition);
    }
    /// The daemon's session lists asked for since the construction.
    std::size_t lists() {
        std::size_t count = 0;
        for (const auto& line : server.requests())
            count += line == "POST /list";
        return count - base;
    }
    /// The poll has asked the daemon `count` times and sleeps again.
    bool polled(std::size_t count) {
        return eventually([&] { return lists() == count && world.sleeper->sleeperCount() == 1; });
    }
    /// One more poll, 5 s on.
    bool nextPoll() {
        const auto before = lists();
        world.sleeper->advance(5s);
        return polled(before + 1);
    }
    void daemonUp() {
        world.onMain([&] { model().handleDaemonState(DaemonState::running(4242)); });
    }

    zentrova::testing::LocalHttpServer server;
    ModelWorld world;
    std::size_t base = 0;
};

TEST(ZentrovaModelKeepAwakeTest, HeldWhileASessionRunsAndReleasedAfterTheGracePeriod) {
    auto lock = std::make_shared<RecordingAssertion>();
    KeepAwakeWorld w(lock);
    // No daemon, no poll and no controller.
    EXPECT_EQ(w.model().keepAwake().peek(), nullptr);

    // The daemon up with no session: the poll runs and holds nothing.
    w.daemonUp();
    ASSERT_TRUE(w.polled(1));
    EXPECT_FALSE(w.model().isKeepingAwake().peek());
    EXPECT_EQ(w.model().activeSessionCount().peek(), 0);

    w.server.route("/list", {200, oneSession});
    ASSERT_TRUE(w.nextPoll());
    ASSERT_TRUE(w.eventually([&] { return w.model().isKeepingAwake().peek(); }));
    EXPECT_EQ(w.model().activeSessionCount().peek(), 1);

    // The session ends: held for 120 s after the last poll that saw it, released by the first poll
    // at least that late.
    w.server.route("/list", {200, noSession});
    for (int poll = 1; poll < 24; ++poll) {
        ASSERT_TRUE(w.nextPoll());
        ASSERT_TRUE(w.model().isKeepingAwake().peek()) << "poll " << poll;
    }
    ASSERT_TRUE(w.nextPoll());
    EXPECT_FALSE(w.model().isKeepingAwake().peek());
    EXPECT_EQ(lock->recorded().back(), false);

    // Held again, then the daemon stops: released at once and the poll ends.
    w.server.route("/list", {200, oneSession});
    ASSERT_TRUE(w.nextPoll());
    ASSERT_TRUE(w.eventually([&] { return w.model().isKeepingAwake().peek(); }));
    w.world.onMain([&] { w.model().handleDaemonState(DaemonState::stopped()); });
    EXPECT_FALSE(w.model().isKeepingAwake().peek());
    EXPECT_FALSE(w.model().keepAwake().peek()->isPolling());
}

TEST(ZentrovaModelKeepAwakeTest, TheSwitchReleasesAtOnceAndComesBackWithItsDefaultsKey) {
    auto lock = std::make_shared<RecordingAssertion>();
    KeepAwakeWorld w(lock);
    w.server.route("/list", {200, oneSession});
    w.daemonUp();
    ASSERT_TRUE(w.eventually([&] { return w.model().isKeepingAwake().peek(); }));

    w.world.onMain([&] { w.model().toggleSleep(); });
    EXPECT_FALSE(w.model().preventSleep().peek());
    EXPECT_EQ(w.world.defaults->value("preventSleepWhileWorking"), platform::DefaultsValue(false));
    EXPECT_FALSE(w.model().isKeepingAwake().peek());
    EXPECT_FALSE(w.model().keepAwake().peek()->isPolling());

    // Back on with the daemon up: polling again, the first decision at once.
    w.world.onMain([&] { w.model().toggleSleep(); });
    EXPECT_EQ(w.world.defaults->value("preventSleepWhileWorking"), platform::DefaultsValue(true));
    EXPECT_TRUE(w.model().keepAwake().peek()->isPolling());
    ASSERT_TRUE(w.eventually([&] { return w.model().isKeepingAwake().peek(); }));

    // A release the system refuses leaves the state and says so.
    lock->refuseRelease = true;
    w.world.onMain([&] { w.model().toggleSleep(); });
    EXPECT_TRUE(w.model().isKeepingAwake().peek());
    EXPECT_EQ(w.model().errorMessage().peek(), AppResources::tr("无法释放防休眠 assertion。"));
}

TEST(ZentrovaModelKeepAwakeTest, TheDaemonsSessionsHoldTheLoginManagersLockAndARefusalIsShown) {
    zentrova::testing::FakeLogind logind;
    KeepAwakeWorld w(std::make_shared<SleepAssertion>());
    w.server.route("/list", {200, oneSession});
    w.daemonUp();
    ASSERT_TRUE(w.eventually([&] { return w.model().isKeepingAwake().peek(); }));
    EXPECT_EQ(logind.nextEvent(), "inhibit block idle:sleep Zentrova: Zentrova: agent session running");
    w.world.onMain([&] { w.model().handleDaemonState(DaemonState::stopped()); });
    EXPECT_EQ(logind.nextEvent(), "release block idle:sleep");
    EXPECT_FALSE(w.model().isKeepingAwake().peek());

    logind.command("refuse");
    w.daemonUp();
    ASSERT_TRUE(w.eventually([&] { return w.model().errorMessage().peek().has_value(); }));
    EXPECT_EQ(w.model().errorMessage().peek(), AppResources::tr("无法创建防休眠 assertion。"));
    EXPECT_FALSE(w.model().isKeepingAwake().peek());
    w.world.onMain([&] { w.model().handleDaemonState(DaemonState::stopped()); });
}

} // namespace
