/*
 * Checks how the wait before the next usage run grows with the last run's length and the machine's
 * state, and how that state is read from directory trees. The delay is a plain function of its
 * arguments, so a table covers its limits. The machine readers take the directory as an argument,
 * so the second test can build small trees in a temporary folder and rewrite one file between two
 * reads.
 */
#include "app/Usage/UsagePacing.hpp"

#include "platform/power/MachineLoad.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono_literals;

TEST(UsagePacingTest, Delays) {
    auto idle = UsageLoadSample{0.5, 8, false, false, false};
    auto load = [](double average) { return UsageLoadSample{average, 8, false, false, false}; };
    struct Case {
        std::chrono::seconds base;
        std::chrono::milliseconds run;
        UsageLoadSample sample;
        std::chrono::seconds expected;
    };
    // The limits belong to the lower step: a 30 s run keeps 300 s and 30001 ms gives 900 s; a load
    // of 8 on 8 cores keeps 300 s, 16 gives 900 s and 16.5 gives 1800 s. A NaN load counts as no
    // load. A step never shortens the base: 1000 s stays 1000 s where the step is 900 s, and 2000
    // s outlasts even 1800 s.
    const std::vector<Case> cases{
        {300s, 10s, idle, 300s},
        {300s, 30s, idle, 300s},
        {300s, 30001ms, idle, 900s},
        {300s, 31s, idle, 900s},
        {300s, 10s, load(8), 300s},
        {300s, 10s, load(8.5), 900s},
        {300s, 10s, load(16), 900s},
        {300s, 10s, load(16.5), 1800s},
        {300s, 10s, load(NAN), 300s},
        {300s, 10s, {0, 8, true, false, false}, 900s},
        {300s, 10s, {0, 8, false, true, false}, 900s},
        {300s, 10s, {0, 8, false, false, true}, 1800s},
        {300s, 10s, {0, 8, true, false, true}, 1800s},
        {1000s, 60s, idle, 1000s},
        {1000s, 60s, {0, 8, false, false, true}, 1800s},
        {2000s, 60s, {100, 8, true, true, true}, 2000s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UsagePacing::nextDelay(c.base, c.run, c.sample), c.expected)
            << c.base.count() << " s, run " << c.run.count() << " ms";
}

TEST(UsagePacingTest, MachineStateFromTheKernelsFiles) {
    zentrova::testing::TempDir dir;
    auto supplies = dir.path() / "power_supply";
    dir.write("power_supply/AC/type", "Mains\n");
    dir.write("power_supply/AC/online", "0\n");
    dir.write("power_supply/BAT0/type", "Battery\n");
    dir.write("power_supply/BAT0/status", "Discharging\n");
    EXPECT_TRUE(platform::MachineLoad::onBattery(supplies));
    // The battery still says it is discharging, so the mains supply being online decides.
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
    // Now equal to the passive trip point, which is enough to count.
    dir.write("thermal/thermal_zone0/temp", "85000\n");
    EXPECT_TRUE(platform::MachineLoad::thermalSerious(thermal));
    EXPECT_GE(platform::MachineLoad::coreCount(), 1);
    EXPECT_GE(UsageLoadSample::current().coreCount, 1);
}
