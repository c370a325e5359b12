#include "app/Sessions/SystemTerminalProcessProbe.hpp"

#include "app/Sessions/TerminalProcessParsing.hpp"
#include "platform/process/ProcessTable.hpp"

#include <algorithm>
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

std::optional<ClaudeTerminalProcess> SystemTerminalProcessProbe::claudeProcess(std::int32_t pid) const {
    auto entry = listing_->processEntry(pid);
    if (!entry)
        return std::nullopt;
    auto found = TerminalProcessParsing::claudeProcesses({std::move(*entry)});
    if (found.empty())
        return std::nullopt;
    found.front().cwd = listing_->workingDirectory(pid);
    return std::move(found.front());
}

std::vector<TTYProcessRow> SystemTerminalProcessProbe::foregroundRows(std::string_view tty,
                                                                      std::int32_t pid) const {
    if (!TerminalProcessParsing::isTerminalName(tty))
        return {};
    auto own = listing_->processEntry(pid);
    if (!own || own->tty != tty)
        return {};
    const std::int32_t leader = own->terminalForegroundGroup;
    std::vector<platform::ProcessEntry> entries{std::move(*own)};
    if (leader > 0 && leader != pid)
        if (auto found = listing_->processEntry(leader); found && found->tty == tty)
            entries.push_back(std::move(*found));
    // In pid order, as the table lists them.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return TerminalProcessParsing::ttyRows(entries, tty);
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
