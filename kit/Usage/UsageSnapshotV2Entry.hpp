#pragma once
// One machine's opened V2 usage snapshot with the key-value version it stands at.

#include "kit/Usage/UsageSnapshotV2.hpp"

#include <cstdint>
#include <string>

namespace zentrova::kit {

struct UsageSnapshotV2Entry {
    std::string machineId{};
    std::int64_t version = 0;
    /// Decoded and normalised.
    UsageSnapshotV2 snapshot{};

    friend bool operator==(const UsageSnapshotV2Entry&, const UsageSnapshotV2Entry&) = default;
};

} // namespace zentrova::kit
