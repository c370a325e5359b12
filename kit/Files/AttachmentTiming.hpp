#pragma once
// The clock and the sleeper that a transfer's deadlines, retries and back-off run on: the boot-time
// clock and the system's timers in production, a manual clock and sleeper in tests (virtual time).

#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Sleeper.hpp"

namespace zentrova::kit {

struct AttachmentTiming {
    platform::Clock* clock;
    platform::Sleeper* sleeper;

    static AttachmentTiming system();
};

} // namespace zentrova::kit
