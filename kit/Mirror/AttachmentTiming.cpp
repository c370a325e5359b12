/*
 * Builds the timing from the shared boot clock and the shared system sleeper.
 */
#include "kit/Mirror/AttachmentTiming.hpp"

#include "kit/Mirror/TransferBootClock.hpp"

namespace zentrova::kit {

AttachmentTiming AttachmentTiming::system() {
    return {&TransferBootClock::shared(), &platform::SystemSleeper::shared()};
}

} // namespace zentrova::kit
