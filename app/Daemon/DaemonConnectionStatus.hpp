#pragma once
// The daemon's answer to the status request: who it is and whether its relay connection is up.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app {

struct DaemonConnectionStatus {
    std::string machineId;
    std::string cliVersion;
    std::string serverUrl;
    /// The daemon's relay connection is up.
    bool connected = false;
    std::optional<std::int32_t> pid;

    /// The reply body read strictly: the four fields required with their JSON kinds, "pid" optional and
    /// within 32 bits. Nothing otherwise.
    static std::optional<DaemonConnectionStatus> decode(std::string_view body);

    friend bool operator==(const DaemonConnectionStatus&, const DaemonConnectionStatus&) = default;
};

} // namespace zentrova::app
