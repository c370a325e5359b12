#pragma once
// The outcome and the failure of renaming a computer from the phone.

#include "platform/Error.hpp"

namespace zentrova::kit {

enum class MachineRenameOutcome {
    /// The new name reached the relay.
    synced,
    /// The new name stays on the device and is pushed later.
    queued
};

/// The computer to rename is not known. Carries nothing; every value is equal.
class MachineRenameError : public Error {
public:
    MachineRenameError()
        : Error("machineNotFound") {}
    bool operator==(const MachineRenameError&) const { return true; }
};

} // namespace zentrova::kit
