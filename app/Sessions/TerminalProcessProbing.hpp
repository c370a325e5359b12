#pragma once
// What the injector, the host adapters and the handoff ask about the processes behind terminals. The
// production probe reads the process table; tests script their own.

#include "app/Sessions/ClaudeTerminalProcess.hpp"
#include "app/Sessions/ProcessTableRow.hpp"
#include "app/Sessions/TTYProcessRow.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace zentrova::app {

class TerminalProcessProbing {
public:
    virtual ~TerminalProcessProbing() = default;

    virtual bool isTerminalAppRunning() const = 0;
    virtual bool isITermRunning() const = 0;
    /// The agent processes on terminals, each with its working directory when it can be read.
    virtual std::vector<ClaudeTerminalProcess> claudeProcesses() const = 0;
    /// The processes on a terminal named "pts/N" (or "ttysN"); empty for any other name.
    virtual std::vector<TTYProcessRow> rows(std::string_view tty) const = 0;
    /// Every process; nothing when the table cannot be read.
    virtual std::optional<std::vector<ProcessTableRow>> processTable() const = 0;
};

} // namespace zentrova::app
