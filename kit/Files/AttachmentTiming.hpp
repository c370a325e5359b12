#pragma once
// The clock and the sleeper that a transfer's deadlines, retries and back-off run on: the boot-time
// clock and the system's timers in production (the caller's own, which must outlive the transfer), a
// manual clock and sleeper in tests (virtual time).

#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Sleeper.hpp"

namespace zentrova::kit {

struct AttachmentTiming {
    const platform::Clock* clock;
    platform::Sleeper* sleeper;
};

} // namespace zentrova::kit
