#pragma once
// The boot-time clock of deadlines: monotonic time that keeps running while the machine sleeps
// (CLOCK_BOOTTIME), so a budget spent partly in suspend is not silently extended. Wall time is the
// system's. Transfers and the assistant's remote calls measure their budgets with it.

#include "platform/runtime/Clock.hpp"

namespace zentrova::platform {

class TransferBootClock final : public Clock {
public:
    WallTime now() const override;
    MonotonicTime monotonicNow() const override;
    static TransferBootClock& shared();
};

} // namespace zentrova::platform
