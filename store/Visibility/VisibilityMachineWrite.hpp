#pragma once
// One computer as a device learned it, for the machine table.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::store {

struct VisibilityMachineWrite {
    std::string machineID;
    std::optional<std::string> host{};
    std::optional<std::string> nickname{};
    std::optional<std::string> homeDir{};
    std::optional<std::string> platform{};
    /// The server's last heartbeat.
    std::optional<std::int64_t> lastSeenMs{};
    bool confirmedByServer = false;
    bool monitorOnly = false;

    friend bool operator==(const VisibilityMachineWrite&, const VisibilityMachineWrite&) = default;
};

} // namespace zentrova::store
