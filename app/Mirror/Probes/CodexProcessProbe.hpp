#pragma once
// Lists the working directories of the Codex CLI processes that run interactively on this computer,
// from the process table (argument vectors and working directories), so no child process is started
// and the probe never waits on one.

#include "app/Mirror/Probes/ClaudeProcessProbing.hpp"
#include "platform/process/ProcessTable.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

class CodexProcessProbe final : public ClaudeProcessProbing {
public:
    /// Codex subcommands that run without a person at the terminal.
    static constexpr std::array<std::string_view, 5> nonInteractiveSubcommands = {"app-server", "exec", "mcp",
                                                                                  "mcp-server", "proto"};

    /// `table` lists the processes (the application's shared reading of the table); without one the
    /// constructor throws `std::invalid_argument`.
    explicit CodexProcessProbe(std::shared_ptr<const platform::ProcessListing> table);

    /// Working directories of running interactive Codex processes, as the table gives them; empty
    /// when none runs or nothing can be read. (The name is the probing interface's, shared with the
    /// Claude Code probe.)
    std::set<std::string> claudeWorkingDirectories() const override;

    /// An interactive Codex command: the program's name is "codex", no later word is a
    /// non-interactive subcommand, and nothing names the relay runtime.
    static bool isInteractiveCodex(const std::vector<std::string>& arguments);
    /// The pids of the interactive Codex processes, in table order.
    static std::vector<std::int32_t> codexPIDs(const std::vector<platform::ProcessEntry>& processes);

private:
    std::shared_ptr<const platform::ProcessListing> table_;
};

} // namespace zentrova::app
