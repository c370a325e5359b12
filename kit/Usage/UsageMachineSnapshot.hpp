#pragma once
// One machine's usage as the multi-machine book hands it out: always in V2 form.

#include "kit/Usage/UsageSnapshotOrigin.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"

#include <cstdint>
#include <string>

namespace zentrova::kit {

struct UsageMachineSnapshot {
    std::string machineId{};
    UsageSnapshotOrigin origin = UsageSnapshotOrigin::v2;
    /// The version of the entry the snapshot came from.
    std::int64_t version = 0;
    UsageSnapshotV2 snapshot{};

    friend bool operator==(const UsageMachineSnapshot&, const UsageMachineSnapshot&) = default;
};

} // namespace zentrova::kit
