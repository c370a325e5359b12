#include "app/Sessions/ProcessTableInspector.hpp"

#include "platform/process/ProcessTable.hpp"

#include <cstdio>
#include <ctime>

namespace zentrova::app {

std::string ProcessTableInspector::lstart(std::chrono::system_clock::time_point time) {
    static constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    if (::gmtime_r(&seconds, &parts) == nullptr) {
        return {};
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s %s %2d %02d:%02d:%02d %d", weekdays[parts.tm_wday % 7],
                  months[parts.tm_mon % 12], parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  parts.tm_year + 1900);
    return buffer;
}

std::map<std::int32_t, ProcessTableInspector::Info>
ProcessTableInspector::infos(const std::vector<std::int32_t>& pids) const {
    std::map<std::int32_t, Info> out;
    for (const auto pid : pids) {
        if (pid <= 0) {
            continue;
        }
        const auto entry = platform::ProcessTable::entry(pid);
        if (!entry) {
            continue;
        }
        const auto started = platform::ProcessTable::startTime(*entry);
        if (!started) {
            continue;
        }
        Info info;
        if (auto exe = platform::ProcessTable::executable(pid)) {
            info.comm = std::move(*exe);
        } else if (!entry->arguments.empty()) {
            info.comm = entry->arguments.front();
        }
        info.start = lstart(*started);
        out[pid] = std::move(info);
    }
    return out;
}

} // namespace zentrova::app
