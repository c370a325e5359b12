#pragma once
// What the caller found out about the machine before an agent install is planned.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

/// The hosts that package-manager installs download from. They belong to the machine's npm and
/// Homebrew set-up, so the program carries none built in: the installer finds them out with the other
/// facts, from what those tools report. An unset host leaves a plan's `networkHost` empty (nothing to
/// probe).
struct AgentDownloadHosts {
    std::string npmRegistry;
    std::string homebrewFormulae;
    /// Where a script install without a readable address comes from.
    std::string sourceFallback = "github.com";

    friend bool operator==(const AgentDownloadHosts&, const AgentDownloadHosts&) = default;
};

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
    /// Where the plan's install downloads from (its `networkHost`).
    AgentDownloadHosts downloadHosts;

    friend bool operator==(const AgentInstallFacts&, const AgentInstallFacts&) = default;
};

} // namespace zentrova::kit
