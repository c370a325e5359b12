#pragma once
// A change of one machine's usage entry in either format: read or written, or deleted.

#include "kit/Usage/UsageSnapshotEntry.hpp"
#include "kit/Usage/UsageSnapshotV2Entry.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct UsageKeyChange {
    enum class Kind { updatedV1, updatedV2, removedV1, removedV2 };

    static UsageKeyChange updatedV1(UsageSnapshotEntry entry) {
        auto id = entry.machineId;
        return {Kind::updatedV1, std::move(id), std::move(entry), std::nullopt};
    }
    static UsageKeyChange updatedV2(UsageSnapshotV2Entry entry) {
        auto id = entry.machineId;
        return {Kind::updatedV2, std::move(id), std::nullopt, std::move(entry)};
    }
    static UsageKeyChange removedV1(std::string machineId) {
        return {Kind::removedV1, std::move(machineId), std::nullopt, std::nullopt};
    }
    static UsageKeyChange removedV2(std::string machineId) {
        return {Kind::removedV2, std::move(machineId), std::nullopt, std::nullopt};
    }

    Kind kind = Kind::updatedV2;
    std::string machineId;
    /// The entry of `updatedV1`.
    std::optional<UsageSnapshotEntry> v1;
    /// The entry of `updatedV2`.
    std::optional<UsageSnapshotV2Entry> v2;

    friend bool operator==(const UsageKeyChange&, const UsageKeyChange&) = default;
};

} // namespace zentrova::kit
