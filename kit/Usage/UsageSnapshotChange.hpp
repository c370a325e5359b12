#pragma once
// A change of one machine's published usage: a new or rewritten snapshot, or its removal.

#include "kit/Usage/UsageSnapshotEntry.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct UsageSnapshotChange {
    enum class Kind { updated, removed };

    static UsageSnapshotChange updated(UsageSnapshotEntry entry) {
        auto machineId = entry.machineId;
        return {Kind::updated, std::move(machineId), std::move(entry)};
    }
    static UsageSnapshotChange removed(std::string machineId) {
        return {Kind::removed, std::move(machineId), std::nullopt};
    }

    Kind kind = Kind::updated;
    std::string machineId;
    /// The new entry of `updated`.
    std::optional<UsageSnapshotEntry> entry;

    friend bool operator==(const UsageSnapshotChange&, const UsageSnapshotChange&) = default;
};

} // namespace zentrova::kit
