#include "platform/power/LogindWakeNotice.hpp"
#include "platform/power/PowerProfilesSource.hpp"
#include "platform/power/SystemBusLoop.hpp"
#include "platform/power/UPowerSource.hpp"
#include "platform/tests/PrivateBus.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

using namespace zentrova::platform;
using namespace zentrova::platform::testing;
using namespace std::chrono;

namespace {

class PowerBusSourcesIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address().empty())
            << "dbus-daemon could not be started; scripts/install-deps installs it";
    }
    PrivateBus bus;
};

constexpr const char* busLoopPath = "/org/example/BusLoop";
constexpr const char* busLoopInterface = "org.example.BusLoop";

/// A listener counting "Ping" signals on the loop under test; `ended` once its loop returned.
struct BusLoopListener {
    std::mutex mutex;
    std::condition_variable changed;
    int pings = 0;
    int ended = 0;
    SystemBusThread thread;

    static int onPing(sd_bus_message*, void* userdata, sd_bus_error*) {
        auto& self = *static_cast<BusLoopListener*>(userdata);
        std::lock_guard guard(self.mutex);
        ++self.pings;
        self.changed.notify_all();
        return 0;
    }

    bool start() {
        return thread.start([this](std::promise<bool>& subscribed) {
            sd_bus* bus = nullptr;
            if (sd_bus_open_system(&bus) < 0 ||
                sd_bus_match_signal(bus, nullptr, nullptr, busLoopPath, busLoopInterface, "Ping", onPing,
                                    this) < 0) {
                if (bus != nullptr)
                    sd_bus_flush_close_unref(bus);
                subscribed.set_value(false);
                return;
            }
            subscribed.set_value(true);
            processSystemBusUntil(bus, thread.stopping());
            sd_bus_flush_close_unref(bus);
            std::lock_guard guard(mutex);
            ++ended;
            changed.notify_all();
        });
    }

    bool waitFor(const std::function<bool()>& done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, done);
    }
};

} // namespace

TEST_F(PowerBusSourcesIntegrationTest, BatteryAndPowerProfileComeFromTheirDaemons) {
    // Nobody on the bus: nothing known, low-power mode off.
    EXPECT_FALSE(UPowerSource::onBattery());
    EXPECT_FALSE(PowerProfilesSource::activeProfile());
    EXPECT_FALSE(PowerProfilesSource::lowPowerMode());

    StandInService upower(UPowerSource::service);
    upower.set(UPowerSource::path, UPowerSource::interface, "OnBattery", {'b', true, {}});
    ASSERT_TRUE(upower.start());
    EXPECT_EQ(UPowerSource::onBattery(), true);

    // The older name of the profiles daemon answers when the current one does not.
    StandInService legacy(PowerProfilesSource::legacyService);
    legacy.set(PowerProfilesSource::legacyPath, PowerProfilesSource::legacyService, "ActiveProfile",
               {'s', false, "power-saver"});
    ASSERT_TRUE(legacy.start());
    EXPECT_EQ(PowerProfilesSource::activeProfile(), "power-saver");
    EXPECT_TRUE(PowerProfilesSource::lowPowerMode());

    StandInService profiles(PowerProfilesSource::service);
    profiles.set(PowerProfilesSource::path, PowerProfilesSource::service, "ActiveProfile",
                 {'s', false, "balanced"});
    ASSERT_TRUE(profiles.start());
    EXPECT_EQ(PowerProfilesSource::activeProfile(), "balanced");
    EXPECT_FALSE(PowerProfilesSource::lowPowerMode());

    // A property of another type is not taken.
    upower.stop();
    StandInService wrongType(UPowerSource::service);
    wrongType.set(UPowerSource::path, UPowerSource::interface, "OnBattery", {'s', false, "yes"});
    ASSERT_TRUE(wrongType.start());
    EXPECT_FALSE(UPowerSource::onBattery());
}

TEST_F(PowerBusSourcesIntegrationTest, OnlyTheLoginManagersWakeSignalIsAWake) {
    std::mutex mutex;
    std::condition_variable changed;
    int wakes = 0;
    LogindWakeNotice notice([&] {
        std::lock_guard guard(mutex);
        ++wakes;
        changed.notify_all();
    });
    StandInService impostor("org.example.Impostor");
    ASSERT_TRUE(impostor.start());
    StandInService logind(LogindWakeNotice::service);
    ASSERT_TRUE(logind.start());
    ASSERT_TRUE(notice.start());

    // Going to sleep and a signal from another sender are not wakes; waking is.
    ASSERT_TRUE(logind.emit(LogindWakeNotice::path, LogindWakeNotice::interface, "PrepareForSleep", 1));
    ASSERT_TRUE(impostor.emit(LogindWakeNotice::path, LogindWakeNotice::interface, "PrepareForSleep", 0));
    ASSERT_TRUE(logind.emit(LogindWakeNotice::path, LogindWakeNotice::interface, "PrepareForSleep", 0));
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return wakes >= 1; }));
    lock.unlock();
    std::this_thread::sleep_for(300ms);
    lock.lock();
    EXPECT_EQ(wakes, 1);
    lock.unlock();
    notice.stop();
}

TEST_F(PowerBusSourcesIntegrationTest, TheListenersLoopSleepsUntilASignalOrAStop) {
    // The loop has no time-out of its own: signals must still reach it and a stop must wake it; a
    // stopped thread starts again.
    StandInService sender("org.example.BusLoopSender");
    ASSERT_TRUE(sender.start());
    // Kept on the heap and let go if a stop never returns: its thread would still be running.
    auto listener = std::make_unique<BusLoopListener>();

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(listener->start());
        ASSERT_TRUE(sender.emit(busLoopPath, busLoopInterface, "Ping", 1));
        ASSERT_TRUE(listener->waitFor([&] { return listener->pings == round; }));
        // The loop is asleep on its socket now: only the stop can wake it.
        auto done = std::make_shared<std::promise<void>>();
        auto stopped = done->get_future();
        std::thread([self = listener.get(), done] {
            self->thread.stop();
            done->set_value();
        }).detach();
        if (stopped.wait_for(30s) != std::future_status::ready) {
            (void)listener.release();
            FAIL() << "stop() never returned";
        }
        EXPECT_EQ(listener->ended, round);
    }
}
