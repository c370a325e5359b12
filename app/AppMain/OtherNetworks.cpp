/*
 * Lists flock takers whose network differs from this process's, with the abstract socket names
 * seen through them. The last answer is reused while pids, prefix and age allow, until forget()
 * drops it.
 */
#include "app/AppMain/OtherNetworks.hpp"

#include "app/AppMain/LocksTable.hpp"
#include "platform/net/LocalSockets.hpp"
#include "platform/process/ProcessHandle.hpp"

#include <algorithm>
#include <map>
#include <unistd.h>

namespace zentrova::app {

using platform::LocalSockets;

const std::vector<OtherNetworks::Taker>& OtherNetworks::takers(const std::string& prefix) {
    std::vector<pid_t> pids;
    for (const auto& lock : LocksTable::flocks().value_or(std::vector<LocksTable::Flock>{}))
        pids.push_back(lock.pid);
    // Sorted and unique, so the comparison with seen_ ignores table order and a process with two
    // locks is looked at once.
    std::sort(pids.begin(), pids.end());
    pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
    const auto now = std::chrono::steady_clock::now();
    if (seen_ && *seen_ == pids && prefix_ == prefix && now - readAt_ < freshFor)
        return takers_;
    seen_ = pids;
    readAt_ = now;
    prefix_ = prefix;
    takers_.clear();
    const auto own = LocalSockets::networkOf(::getpid());
    // The empty list counts as a fresh answer too, as seen_ and readAt_ are already set.
    if (!own || !platform::ProcessHandle::procSpeaksOwnPids())
        return takers_;
    std::map<ino_t, std::vector<std::string>> tables;
    for (const pid_t pid : pids) {
        const auto network = pid == ::getpid() ? own : LocalSockets::networkOf(pid);
        if (!network || *network == *own)
            continue;
        // Names are read once per network: a second pid on it reuses the first one's.
        auto [read, fresh] = tables.try_emplace(*network);
        if (fresh)
            read->second = LocalSockets::abstractNamesSeenThrough(pid, prefix);
        if (!read->second.empty())
            takers_.push_back({pid, read->second});
    }
    return takers_;
}

void OtherNetworks::forget() {
    seen_.reset();
    takers_.clear();
}

} // namespace zentrova::app
