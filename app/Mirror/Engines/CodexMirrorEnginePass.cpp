// The discovery pass of CodexMirrorEngine: finds the rollouts of the window, syncs each, then lets the
// engine core end the threads that left the window, backfill list hints of exec runs, prune, save and
// report.

#include "app/Mirror/Engines/CodexMirrorEngine.hpp"
#include "app/Mirror/Engines/MirrorRelayCopies.hpp"

#include <algorithm>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

namespace {

bool worthStoring(const MirrorSessionState& entry) {
    return entry.managed || entry.peltoSessionId || entry.offset != 0;
}

/// The newest non-archived thread of each working directory, by the candidates' order.
std::map<std::string, std::string> newestByDirectory(const std::vector<CodexRolloutCandidate>& candidates,
                                                     const MirrorState& state) {
    std::map<std::string, std::string> newest;
    for (const auto& candidate : candidates) {
        const auto stored = state.sessions.find(candidate.threadId);
        if (candidate.archived || stored == state.sessions.end() || stored->second.managed ||
            !stored->second.path)
            continue;
        newest.try_emplace(*stored->second.path, candidate.threadId);
    }
    return newest;
}

} // namespace

Async<bool> CodexMirrorEngine::syncAll(Pass& pass) {
    assertOnStrand();
    if (pass.state.codexRev != stateRevision) {
        std::erase_if(pass.state.sessions,
                      [](const auto& item) { return item.second.managed && !item.second.peltoSessionId; });
        MirrorState revised = pass.state;
        stamp(revised);
        saveQuietly(pass.store, std::move(revised));
        pass.state.codexRev = stateRevision;
    }

    const WallTime now = pass.now;
    const auto candidates = scanner_.candidates(now, windowDays_ ? windowDays_() : 30, candidateLimit);
    for (const auto& candidate : candidates)
        pass.candidateIds.insert(candidate.threadId);
    const auto newest = newestByDirectory(candidates, pass.state);
    std::set<std::string> processDirectories;
    const bool probe =
        std::any_of(candidates.begin(), candidates.end(), [&](const CodexRolloutCandidate& candidate) {
            const auto stored = pass.state.sessions.find(candidate.threadId);
            return stored != pass.state.sessions.end() && MirrorRelayCopies::isRunning(stored->second) &&
                   now - candidate.modified > probeAge;
        });
    if (probe)
        processDirectories = probeDirectories(now);

    pass.lastCheckpoint = s_.clock->now();
    for (const auto& candidate : candidates) {
        if (!stillOn(pass))
            co_return false;
        MirrorSessionState entry = entryOf(pass, candidate.threadId);
        if (entry.managed || (!entry.peltoSessionId && pass.started >= newMirrorsPerPass))
            continue;
        const auto found = entry.path ? newest.find(*entry.path) : newest.end();
        const bool isNewest = found != newest.end() && found->second == candidate.threadId;
        auto syncing = sync(candidate, entry, pass.settings, pass.account.context, pass.writer, now,
                            processDirectories, isNewest);
        if (!co_await settle(pass, std::move(syncing), entry))
            co_return false;

        // Unchanged entries cause no checkpoint.
        const auto current = pass.state.sessions.find(candidate.threadId);
        const bool keep = worthStoring(entry);
        const bool changed = keep ? (current == pass.state.sessions.end() || !(current->second == entry))
                                  : current != pass.state.sessions.end();
        if (!changed)
            continue;
        if (keep)
            pass.state.sessions[candidate.threadId] = entry;
        else
            pass.state.sessions.erase(candidate.threadId);
        checkpoint(pass);
    }

    co_return true;
}

} // namespace zentrova::app
