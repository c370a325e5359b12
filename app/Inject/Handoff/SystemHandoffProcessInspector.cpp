#include "app/Inject/Handoff/SystemHandoffProcessInspector.hpp"

#include "app/Sessions/TerminalProcessParsing.hpp"
#include "platform/process/ProcessTable.hpp"

#include <algorithm>
#include <stdexcept>

namespace zentrova::app {

SystemHandoffProcessInspector::SystemHandoffProcessInspector(
    std::shared_ptr<const platform::ProcessListing> listing)
    : listing_(std::move(listing)) {
    if (!listing_)
        throw std::invalid_argument("the hand-off's process inspector needs a process listing");
}

std::vector<HandoffTabProcess> SystemHandoffProcessInspector::processes(std::string_view tty) const {
    if (!TerminalProcessParsing::isTerminalName(tty, false))
        return {};
    return processes(listing_->snapshot(), tty);
}

std::vector<HandoffTabProcess>
SystemHandoffProcessInspector::processes(const std::vector<platform::ProcessEntry>& entries,
                                         std::string_view tty) {
    std::vector<HandoffTabProcess> out;
    if (!TerminalProcessParsing::isTerminalName(tty, false))
        return out;
    for (const auto& entry : entries)
        if (entry.tty == tty && !entry.arguments.empty())
            out.push_back({entry.pid, entry.commandLine()});
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return out;
}

} // namespace zentrova::app
