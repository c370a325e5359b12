#include "platform/power/LogindWakeNotice.hpp"
#include "platform/power/PowerProfilesSource.hpp"
#include "platform/power/UPowerSource.hpp"
#include "platform/tests/PrivateBus.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>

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
