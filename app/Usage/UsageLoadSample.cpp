#include "app/Usage/UsageLoadSample.hpp"

#include "platform/power/MachineLoad.hpp"

namespace zentrova::app {

UsageLoadSample UsageLoadSample::current() {
    UsageLoadSample sample;
    sample.loadAverage = platform::MachineLoad::loadAverage();
    sample.coreCount = platform::MachineLoad::coreCount();
    sample.onBattery = platform::MachineLoad::onBattery();
    sample.thermalSerious = platform::MachineLoad::thermalSerious();
    return sample;
}

} // namespace zentrova::app
