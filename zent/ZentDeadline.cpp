/*
 * Points `ZentTiming` at the shared boot-time clock and system sleeper, owning neither.
 */
#include "zent/ZentDeadline.hpp"

#include "platform/runtime/TransferBootClock.hpp"

namespace zentrova::zent {

ZentTiming ZentTiming::system() {
    return {&platform::TransferBootClock::shared(), &platform::SystemSleeper::shared()};
}

} // namespace zentrova::zent
