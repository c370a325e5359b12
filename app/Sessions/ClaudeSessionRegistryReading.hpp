#pragma once
// Read access to Claude Code's session registry. Nothing from an operation means the registry cannot
// be read, which callers tell apart from a registry in which no session runs (empty answers).

#include "app/Sessions/ClaudeLiveStatus.hpp"
#include "app/Sessions/ClaudeRegistryEntry.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::app {

class ClaudeSessionRegistryReading {
public:
    virtual ~ClaudeSessionRegistryReading() = default;
    /// Sessions whose registry entry belongs to a live Claude Code process.
    virtual std::optional<std::set<std::string>> runningSessionIds() = 0;
    /// The live state each session reports, without checking its process.
    virtual std::optional<std::map<std::string, ClaudeLiveStatus>> sessionStatuses() = 0;
    /// Entries of live Claude Code processes, in listing order.
    virtual std::optional<std::vector<ClaudeRegistryEntry>> validatedEntries() = 0;
};

} // namespace zentrova::app
