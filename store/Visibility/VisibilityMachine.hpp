#pragma once
// A computer the surfaces show.

#include "db/Models/VisibilityOverrideMode.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::store {

struct VisibilityMachine {
    std::string machineID;
    std::optional<std::string> displayName{};
    std::optional<std::int64_t> lastSeenMs{};
    bool isOnline = false;
    bool monitorOnly = false;
    bool hasPendingApproval = false;
    bool hasRunningSession = false;
    std::optional<db::VisibilityOverrideMode> overrideMode{};

    const std::string& id() const { return machineID; }
    const std::string& name() const { return displayName ? *displayName : machineID; }
    /// Folded away on the home page: nothing happens on it now.
    bool collapsesOffline() const { return !isOnline && !hasPendingApproval && !hasRunningSession; }

    friend bool operator==(const VisibilityMachine&, const VisibilityMachine&) = default;
};

} // namespace zentrova::store
