/*
 * Pairs the shared boot clock with the shared system sleeper, by pointer.
 */
#include "kit/Files/AttachmentTiming.hpp"

#include "kit/Files/TransferBootClock.hpp"

namespace zentrova::kit {

AttachmentTiming AttachmentTiming::system() {
    return {&TransferBootClock::shared(), &platform::SystemSleeper::shared()};
}

} // namespace zentrova::kit
