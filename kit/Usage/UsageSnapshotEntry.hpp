#pragma once
// One machine's opened usage snapshot with the key-value version it stands at.

#include "kit/Usage/UsageSnapshot.hpp"

#include <cstdint>
#include <string>

namespace zentrova::kit {

struct UsageSnapshotEntry {
    std::string machineId;
    std::int64_t version = 0;
    UsageSnapshot snapshot;

    friend bool operator==(const UsageSnapshotEntry&, const UsageSnapshotEntry&) = default;
};

} // namespace zentrova::kit
