#include "app/Sessions/SystemTerminalProcessProbe.hpp"

#include "app/Sessions/TerminalProcessParsing.hpp"
#include "platform/process/ProcessTable.hpp"

#include <stdexcept>

namespace zentrova::app {

SystemTerminalProcessProbe::SystemTerminalProcessProbe(
    std::shared_ptr<const platform::ProcessListing> listing)
    : listing_(std::move(listing)) {
    if (!listing_)
        throw std::invalid_argument("SystemTerminalProcessProbe needs a process listing");
}

std::vector<ClaudeTerminalProcess> SystemTerminalProcessProbe::claudeProcesses() const {
    auto processes = TerminalProcessParsing::claudeProcesses(listing_->snapshot());
    for (auto& process : processes)
        process.cwd = listing_->workingDirectory(process.pid);
    return processes;
}

std::vector<TTYProcessRow> SystemTerminalProcessProbe::rows(std::string_view tty) const {
    if (!TerminalProcessParsing::isTerminalName(tty))
        return {};
    return TerminalProcessParsing::ttyRows(listing_->snapshot(), tty);
}

std::optional<std::vector<ProcessTableRow>> SystemTerminalProcessProbe::processTable() const {
    auto entries = listing_->snapshot();
    if (entries.empty())
        return std::nullopt;
    return TerminalProcessParsing::processTable(entries);
}

} // namespace zentrova::app
