#include "app/Inject/Handoff/SystemHandoffProcessInspector.hpp"

#include "app/Sessions/TerminalProcessParsing.hpp"
#include "platform/process/ProcessSnapshotCache.hpp"

#include <algorithm>

namespace zentrova::app {

std::vector<HandoffTabProcess> SystemHandoffProcessInspector::processes(std::string_view tty) const {
    if (!TerminalProcessParsing::isTerminalName(tty, false))
        return {};
    return processes(platform::ProcessSnapshotCache::shared()->snapshot(), tty);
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
