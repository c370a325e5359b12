/*
 * Reads the machine's state into one sample, from which UsagePacing::nextDelay derives the
 * collector's wait. The kernel's battery reading is taken even when the power daemon answers,
 * because value_or evaluates its argument first.
 */
#include "app/Usage/UsageLoadSample.hpp"

#include "platform/power/MachineLoad.hpp"
#include "platform/power/PowerProfilesSource.hpp"
#include "platform/power/UPowerSource.hpp"

namespace zentrova::app {

UsageLoadSample UsageLoadSample::current() {
    UsageLoadSample sample;
    sample.loadAverage = platform::MachineLoad::loadAverage();
    sample.coreCount = platform::MachineLoad::coreCount();
    // The power daemon knows best; without it the kernel's supplies decide.
    sample.onBattery = platform::UPowerSource::onBattery().value_or(platform::MachineLoad::onBattery());
    sample.lowPowerMode = platform::PowerProfilesSource::lowPowerMode();
    sample.thermalSerious = platform::MachineLoad::thermalSerious();
    return sample;
}

} // namespace zentrova::app
