#include "app/Usage/UsagePacing.hpp"

#include "platform/power/MachineLoad.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace zentrova;
using namespace zentrova::app;

TEST(UsagePacingTest, Delays) {
    auto idle = UsageLoadSample{0.5, 8, false, false, false};
    auto load = [](double average) { return UsageLoadSample{average, 8, false, false, false}; };
    struct Case {
        double base, run;
        UsageLoadSample sample;
        double expected;
    };
    const std::vector<Case> cases{
        {300, 10, idle, 300},
        {300, 30, idle, 300},
        {300, 31, idle, 900},
        {300, 10, load(8), 300},
        {300, 10, load(8.5), 900},
        {300, 10, load(16), 900},
        {300, 10, load(16.5), 1800},
        {300, 10, load(NAN), 300},
        {300, 10, {0, 8, true, false, false}, 900},
        {300, 10, {0, 8, false, true, false}, 900},
        {300, 10, {0, 8, false, false, true}, 1800},
        {300, 10, {0, 8, true, false, true}, 1800},
        {1000, 60, idle, 1000},
        {1000, 60, {0, 8, false, false, true}, 1800},
        {2000, 60, {100, 8, true, true, true}, 2000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UsagePacing::nextDelay(c.base, c.run, c.sample), c.expected) << c.base << " " << c.run;
}

TEST(UsagePacingTest, MachineStateFromTheKernelsFiles) {
    zentrova::testing::TempDir dir;
    auto supplies = dir.path() / "power_supply";
    dir.write("power_supply/AC/type", "Mains\n");
    dir.write("power_supply/AC/online", "0\n");
    dir.write("power_supply/BAT0/type", "Battery\n");
    dir.write("power_supply/BAT0/status", "Discharging\n");
    EXPECT_TRUE(platform::MachineLoad::onBattery(supplies));
    dir.write("power_supply/AC/online", "1\n");
    EXPECT_FALSE(platform::MachineLoad::onBattery(supplies));
    EXPECT_FALSE(platform::MachineLoad::onBattery(dir.path() / "missing"));

    auto thermal = dir.path() / "thermal";
    dir.write("thermal/thermal_zone0/temp", "60000\n");
    dir.write("thermal/thermal_zone0/trip_point_0_type", "active\n");
    dir.write("thermal/thermal_zone0/trip_point_0_temp", "50000\n");
    dir.write("thermal/thermal_zone0/trip_point_1_type", "passive\n");
    dir.write("thermal/thermal_zone0/trip_point_1_temp", "85000\n");
    EXPECT_FALSE(platform::MachineLoad::thermalSerious(thermal)) << "an active (fan) trip is not serious";
    dir.write("thermal/thermal_zone0/temp", "85000\n");
    EXPECT_TRUE(platform::MachineLoad::thermalSerious(thermal));
    EXPECT_GE(platform::MachineLoad::coreCount(), 1);
    EXPECT_GE(UsageLoadSample::current().coreCount, 1);
}
