#pragma once
// The process probe over /proc: no child process is started, so a stalled mount or a hung tool can
// never hold up the caller. The desktop terminals of the other platform never run here.

#include "app/Sessions/TerminalProcessProbing.hpp"

#include <memory>

namespace zentrova::platform {
class ProcessListing;
}

namespace zentrova::app {

class SystemTerminalProcessProbe final : public TerminalProcessProbing {
public:
    /// Reads `listing`: the application's shared reading of the table, so the looks of one moment walk
    /// /proc once (a test's table, or /proc read afresh at every look). Without one the constructor
    /// throws `std::invalid_argument`.
    explicit SystemTerminalProcessProbe(std::shared_ptr<const platform::ProcessListing> listing);

    bool isTerminalAppRunning() const override { return false; }
    bool isITermRunning() const override { return false; }
    std::vector<ClaudeTerminalProcess> claudeProcesses() const override;
    /// Reads that one process, not the table.
    std::optional<ClaudeTerminalProcess> claudeProcess(std::int32_t pid) const override;
    std::vector<TTYProcessRow> rows(std::string_view tty) const override;
    /// Reads the process and its foreground group's leader, not the table.
    std::vector<TTYProcessRow> foregroundRows(std::string_view tty, std::int32_t pid) const override;
    std::optional<std::vector<ProcessTableRow>> processTable() const override;

private:
    std::shared_ptr<const platform::ProcessListing> listing_;
};

} // namespace zentrova::app
