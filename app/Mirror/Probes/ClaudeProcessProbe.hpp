#pragma once
// Finds Claude Code processes in the process table and reads their working folders from it; no ps or
// lsof is run. The daemon's own processes (their command line names it) never count.

#include "app/Mirror/Probes/ClaudeProcessProbing.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace zentrova::platform {
class ProcessListing;
struct ProcessEntry;
} // namespace zentrova::platform

namespace zentrova::app {

class ClaudeProcessProbe final : public ClaudeProcessProbing {
public:
    /// Reads `listing` (the application's shared reading of the table); without one the constructor
    /// throws `std::invalid_argument`.
    explicit ClaudeProcessProbe(std::shared_ptr<const platform::ProcessListing> listing);

    std::set<std::string> claudeWorkingDirectories() const override;

    /// The Claude Code test of one process: its first argument or resolved executable is the claude
    /// binary, or its command line runs the Claude Code package; never the daemon's own process.
    static bool isClaudeProcess(const platform::ProcessEntry& process, std::string_view executable);

private:
    std::shared_ptr<const platform::ProcessListing> listing_;
};

} // namespace zentrova::app
