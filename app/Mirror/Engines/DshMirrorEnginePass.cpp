// The discovery pass of DshMirrorEngine: lists the session files, syncs those that need work within
// the pass's limits, then lets the engine core archive sessions whose files are gone, backfill list
// hints, prune, cap, save and report.

#include "app/Mirror/Engines/DshMirrorEngine.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

namespace {

/// Whether a pass syncs a session now: a finished, idle one and a never-mirrored one beyond the pass's
/// limits, or consumed whole without anything to mirror, wait.
bool needsSync(const MirrorSessionState& entry, const DshSessionCandidate& candidate, int tracked,
               int started, DshMirrorEngine::WallTime now) {
    if (entry.peltoSessionId)
        return !(entry.ended && entry.offset >= candidate.size &&
                 now - candidate.modified > DshMirrorEngine::quietAge);
    if (tracked >= DshMirrorEngine::trackedLimit || started >= DshMirrorEngine::newMirrorsPerPass)
        return false;
    return entry.offset == 0 || entry.offset < candidate.size;
}

} // namespace

Async<bool> DshMirrorEngine::syncAll(Pass& pass) {
    assertOnStrand();
    candidates_ = scanner_.candidates(pass.now, std::nullopt, candidateLimit);
    for (const auto& candidate : candidates_)
        pass.candidateIds.insert(candidate.sessionId);
    pass.lastCheckpoint = s_.clock->now();

    int tracked = 0;
    for (const auto& candidate : candidates_) {
        if (!stillOn(pass))
            co_return false;
        MirrorSessionState entry = entryOf(pass, candidate.sessionId);
        if (entry.managed)
            continue;
        if (!needsSync(entry, candidate, tracked, pass.started, pass.now)) {
            if (entry.peltoSessionId) {
                // Finished and idle: nothing to read, yet still tracked.
                if (entry.path)
                    pass.knownProjects.insert(*entry.path);
                ++tracked;
            }
            continue;
        }
        auto syncing = sync(candidate, entry, pass.settings, pass.account.context, pass.writer, pass.now);
        if (!co_await settle(pass, std::move(syncing), entry))
            co_return false;
        if (!entry.managed && !entry.peltoSessionId && entry.offset == 0) {
            pass.state.sessions.erase(candidate.sessionId);
        } else {
            pass.state.sessions[candidate.sessionId] = entry;
            if (!entry.managed)
                ++tracked;
        }
        checkpoint(pass);
    }

    co_return true;
}

} // namespace zentrova::app
