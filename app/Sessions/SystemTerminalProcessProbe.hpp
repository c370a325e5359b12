#pragma once
// The process probe over /proc: no child process is started, so a stalled mount or a hung tool can
// never hold up the caller. The desktop terminals of the other platform never run here.

#include "app/Sessions/TerminalProcessProbing.hpp"

namespace zentrova::app {

class SystemTerminalProcessProbe final : public TerminalProcessProbing {
public:
    bool isTerminalAppRunning() const override { return false; }
    bool isITermRunning() const override { return false; }
    std::vector<ClaudeTerminalProcess> claudeProcesses() const override;
    std::vector<TTYProcessRow> rows(std::string_view tty) const override;
    std::optional<std::vector<ProcessTableRow>> processTable() const override;
};

} // namespace zentrova::app
