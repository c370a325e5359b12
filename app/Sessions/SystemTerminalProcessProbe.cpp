#include "app/Sessions/SystemTerminalProcessProbe.hpp"

#include "app/Sessions/TerminalProcessParsing.hpp"
#include "platform/process/ProcessTable.hpp"

namespace zentrova::app {

std::vector<ClaudeTerminalProcess> SystemTerminalProcessProbe::claudeProcesses() const {
    auto processes = TerminalProcessParsing::claudeProcesses(platform::ProcessTable::snapshot());
    for (auto& process : processes)
        process.cwd = platform::ProcessTable::workingDirectory(process.pid);
    return processes;
}

std::vector<TTYProcessRow> SystemTerminalProcessProbe::rows(std::string_view tty) const {
    if (!TerminalProcessParsing::isTerminalName(tty))
        return {};
    return TerminalProcessParsing::ttyRows(platform::ProcessTable::snapshot(), tty);
}

std::optional<std::vector<ProcessTableRow>> SystemTerminalProcessProbe::processTable() const {
    auto entries = platform::ProcessTable::snapshot();
    if (entries.empty())
        return std::nullopt;
    return TerminalProcessParsing::processTable(entries);
}

} // namespace zentrova::app
