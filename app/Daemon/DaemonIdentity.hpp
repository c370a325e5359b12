#pragma once
// What a running daemon must report to count as the right one.

#include "platform/Url.hpp"

#include <optional>
#include <string>

namespace zentrova::app {

struct DaemonIdentity {
    /// The relay server the daemon must use.
    platform::Url serverURL;
    /// The daemon version the application requires.
    std::string cliVersion;
    /// The machine id the daemon must report, when known.
    std::optional<std::string> machineID;

    friend bool operator==(const DaemonIdentity&, const DaemonIdentity&) = default;
};

} // namespace zentrova::app
