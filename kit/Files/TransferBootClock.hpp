#pragma once
// The transfers' boot-time clock lives in the platform runtime, where the domain can use it too.

#include "platform/runtime/TransferBootClock.hpp"

namespace zentrova::kit {

using platform::TransferBootClock;

} // namespace zentrova::kit
