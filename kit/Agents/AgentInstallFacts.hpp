#pragma once
// What the caller found out about the machine before an agent install is planned.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct AgentInstallFacts {
    bool hasNode = false;
    bool hasNpm = false;
    bool hasBrew = false;
    /// npm's global install prefix is writable by the user.
    bool npmPrefixWritable = false;
    /// Bytes free on the volume of the user's home (0 when it cannot be told).
    std::int64_t freeDiskBytes = 0;
    /// A host that a reachability probe failed to reach.
    std::optional<std::string> unreachableHost;
    /// The output of `node --version`, as printed.
    std::optional<std::string> nodeVersion;

    friend bool operator==(const AgentInstallFacts&, const AgentInstallFacts&) = default;
};

} // namespace zentrova::kit
