#pragma once
// The clock of transfer deadlines: monotonic time that keeps running while the machine sleeps
// (CLOCK_BOOTTIME), so a budget spent partly in suspend is not silently extended. Wall time is the
// system's.

#include "platform/runtime/Clock.hpp"

namespace zentrova::kit {

class TransferBootClock final : public platform::Clock {
public:
    WallTime now() const override;
    MonotonicTime monotonicNow() const override;
    static TransferBootClock& shared();
};

} // namespace zentrova::kit
