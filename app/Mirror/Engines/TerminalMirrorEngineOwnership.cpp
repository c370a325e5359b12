// Which sessions the daemon owns (refreshed at most every 10 s of pass time), the trimming of the
// engine's per-session memory, and the cached process probe.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Mirror/Engines/TerminalMirrorEngine.hpp"
#include "platform/process/ProcessTable.hpp"

namespace zentrova::app {

using platform::Async;

namespace {
// Shared by the ownership cache and the process probe cache.
constexpr std::chrono::seconds refreshEvery{10};
}

// Sets both ownership sets, from the cache or by asking again. The cache is written last, after
// both awaits, so a failed refresh does not leave a half-filled answer in it.
Async<void> TerminalMirrorEngine::refreshDaemonOwned(Time reference) {
    assertOnStrand();
    // Age is measured in pass time. An answer from 100 s serves a pass at 109 s, while one at 110
    // s asks again.
    if (ownedCache_ && reference - ownedCache_->at < refreshEvery) {
        daemonOwnedIDs_ = ownedCache_->prompts;
        daemonOwnedClaudeIds_ = ownedCache_->claude;
        co_return;
    }
    if (config_.daemonOwned) {
        auto asked = config_.daemonOwned();
        daemonOwnedIDs_ = co_await std::move(asked);
    } else {
        daemonOwnedIDs_.clear();
    }
    // Stays empty without a registry, and daemonOwnedClaudeIds then answers with an empty set.
    std::optional<std::vector<ClaudeRegistryEntry>> entries;
    if (config_.registry) {
        entries = config_.registry->validatedEntries();
    }
    auto owned = daemonOwnedClaudeIds(entries, config_.daemonListing, config_.parentPids);
    daemonOwnedClaudeIds_ = co_await std::move(owned);
    OwnedCache cache;
    cache.at = reference;
    cache.prompts = daemonOwnedIDs_;
    cache.claude = daemonOwnedClaudeIds_;
    ownedCache_ = cache;
}

// A registry entry belongs to the daemon when its own pid or its parent's pid is among those the
// daemon lists. If the daemon lists 400, an entry with pid 412 and parent 400 is owned. Without
// entries, a listing or a usable daemon pid, the set is empty.
Async<std::set<std::string>>
TerminalMirrorEngine::daemonOwnedClaudeIds(std::optional<std::vector<ClaudeRegistryEntry>> entries,
                                           std::shared_ptr<PeltoDaemonListing> listing,
                                           ParentPids parentPids) {
    std::set<std::string> owned;
    if (!entries || entries->empty() || !listing) {
        co_return owned;
    }
    auto asked = listing->sessions();
    const auto sessions = co_await std::move(asked);
    std::set<std::int32_t> daemonPids;
    for (const auto& session : sessions) {
        // A pid that does not fit 32 bits names no process here.
        if (session.pid > 0 && session.pid <= std::numeric_limits<std::int32_t>::max()) {
            daemonPids.insert(std::int32_t(session.pid));
        }
    }
    if (daemonPids.empty()) {
        co_return owned;
    }
    std::set<std::int32_t> entryPids;
    for (const auto& entry : *entries) {
        entryPids.insert(entry.pid);
    }
    // A configured lookup takes the place of the process table.
    const auto parents = parentPids ? parentPids(entryPids) : TerminalMirrorEngine::parentPids(entryPids);
    for (const auto& entry : *entries) {
        const auto parent = parents.find(entry.pid);
        // 0 stands for an unknown parent and cannot match, because daemonPids holds only positive
        // pids.
        const std::int32_t parentPid = parent == parents.end() ? 0 : parent->second;
        if (daemonPids.contains(entry.pid) || daemonPids.contains(parentPid)) {
            owned.insert(entry.sessionId);
        }
    }
    co_return owned;
}

// A pid without a process table entry is left out of the result instead of being mapped to 0.
std::map<std::int32_t, std::int32_t> TerminalMirrorEngine::parentPids(const std::set<std::int32_t>& pids) {
    std::map<std::int32_t, std::int32_t> parents;
    for (const auto pid : pids) {
        if (pid <= 0) {
            continue;
        }
        if (const auto entry = platform::ProcessTable::entry(pid)) {
            parents[pid] = entry->parentPid;
        }
    }
    return parents;
}

// Drops the entries of sessions outside `kept` from these four tables. keyVerified_ and
// takeoverBlocked_ are not touched here, so their memory outlasts the trimming.
void TerminalMirrorEngine::prune(const std::set<std::string>& kept) {
    // Generic because the tables hold different value types; each only has to be keyed by the
    // claude id.
    const auto forget = [&kept](auto& table) {
        std::erase_if(table, [&](const auto& item) { return !kept.contains(item.first); });
    };
    forget(live_);
    forget(titles_);
    forget(subagents_);
    forget(pendingSlashes_);
}

std::set<std::string> TerminalMirrorEngine::probeDirectories(Time at) {
    if (cachedProbe_ && at - cachedProbe_->at < refreshEvery) {
        return cachedProbe_->directories;
    }
    ProbeCache cache;
    cache.at = at;
    // Without a probe the empty set is cached too.
    cache.directories = config_.probe ? config_.probe->claudeWorkingDirectories() : std::set<std::string>{};
    cachedProbe_ = cache;
    return cache.directories;
}

} // namespace zentrova::app
