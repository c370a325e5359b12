#pragma once
// What the injector, the host adapters and the handoff ask about the processes behind terminals. The
// production probe reads the process table; tests script their own.

#include "app/Sessions/ClaudeTerminalProcess.hpp"
#include "app/Sessions/ProcessTableRow.hpp"
#include "app/Sessions/TTYProcessRow.hpp"

#include <algorithm>
#include <cstdint>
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
    /// The agent process with this pid as `claudeProcesses` lists it; nothing when it is none. A look
    /// that knows the pid (the session registry names it) asks for this one process only.
    virtual std::optional<ClaudeTerminalProcess> claudeProcess(std::int32_t pid) const {
        for (auto& process : claudeProcesses())
            if (process.pid == pid)
                return std::move(process);
        return std::nullopt;
    }
    /// The processes on a terminal named "pts/N" (or "ttysN"); empty for any other name.
    virtual std::vector<TTYProcessRow> rows(std::string_view tty) const = 0;
    /// The rows of `tty` that tell whether `pid` leads the terminal's foreground, as `rows` lists them:
    /// the process's own and that of its foreground group's leader; empty when `pid` is not on `tty`.
    virtual std::vector<TTYProcessRow> foregroundRows(std::string_view tty, std::int32_t pid) const {
        const auto all = rows(tty);
        const auto own =
            std::find_if(all.begin(), all.end(), [&](const TTYProcessRow& r) { return r.pid == pid; });
        if (own == all.end())
            return {};
        std::vector<TTYProcessRow> kept;
        for (const auto& row : all)
            if (row.pid == pid || row.pid == own->tpgid)
                kept.push_back(row);
        return kept;
    }
    /// Every process; nothing when the table cannot be read.
    virtual std::optional<std::vector<ProcessTableRow>> processTable() const = 0;
};

} // namespace zentrova::app
