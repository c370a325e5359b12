// The engine's passes: what the full pass does between the core's opening and closing (the
// transcripts of the last day, the registry's and the daemon's word on which sessions run and which
// the daemon owns, each candidate's sync and live state) and the one-second fast pass over running
// mirrored sessions whose transcript grew. Neither throws: every failure ends in the state, the
// status or the problem text.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Mirror/Engines/TerminalMirrorEngine.hpp"

#include <algorithm>
#include <sys/stat.h>

namespace zentrova::app {

using platform::Async;

namespace {

// How far back the scanner looks for transcripts.
constexpr std::chrono::seconds window{86400};
// A transcript changed within this time does not by itself call for a process probe.
constexpr std::chrono::seconds probeAge{45};

void saveIgnoringFailure(const MirrorStateStore& store, const MirrorState& state) {
    try {
        store.save(state);
    } catch (...) {
        // A missed save costs only re-reading; the next pass saves its progress again.
    }
}

// An unset shared flag counts as not shared, so the key id is then the claude id itself.
std::string keyIdOf(const std::string& claudeId, const MirrorSessionState& session) {
    return session.shared.value_or(false) ? kit::MirrorSessionWriter::nativeKeyId(std::nullopt, claudeId)
                                          : claudeId;
}

} // namespace

// Puts the hand-offs made during this pass over the pass's own copy of the state. Without it,
// saving that copy would wipe the managed flag markHandedOff had just stored, and the session
// would be mirrored again.
void TerminalMirrorEngine::stamp(MirrorState& state) const {
    for (const auto& [id, session] : handOffs_) {
        state.sessions[id] = session;
    }
}

void TerminalMirrorEngine::passBegins() {
    if (heldAtGate_) {
        // The last pass left a new session at the daemon gate, which may open before this pass reaches
        // it: the daemon that has just claimed may run that session itself, so the ownership answer
        // cached while the gate was shut is not used to admit it.
        ownedCache_.reset();
    }
    heldAtGate_ = false;
    // The table covers only hand-offs made from here on; earlier ones come in with the loaded
    // state.
    handOffs_.clear();
}

// Syncs the candidates one by one into pass.state. False means the pass was cut short, by stillOn
// or by settle; the remaining candidates are then skipped, and knownCandidates_ is not trimmed.
Async<bool> TerminalMirrorEngine::syncAll(Pass& pass) {
    assertOnStrand();
    const auto reference = pass.now;
    auto& state = pass.state;

    const auto candidates = config_.scanner.candidates(reference, window, candidateLimit);
    // The pointers refer into `candidates`, which must stay unchanged for the rest of the pass. Of
    // two transcripts with the same time, the first one found stays the newest.
    std::map<std::string, const TerminalSessionCandidate*> newestOfFolder;
    for (const auto& candidate : candidates) {
        pass.candidateIds.insert(candidate.claudeSessionId);
        auto& newest = newestOfFolder[candidate.projectDirectoryName];
        if (newest == nullptr || candidate.modified > newest->modified) {
            newest = &candidate;
        }
    }
    // Probing processes pays off only if some unmanaged candidate has been quiet for more than 45
    // s and is either new or still mirrored. One such candidate is enough, so the search stops
    // there.
    bool needsProbe = false;
    for (const auto& candidate : candidates) {
        const auto entry = state.sessions.find(candidate.claudeSessionId);
        const bool known = entry != state.sessions.end();
        if (known && entry->second.managed) {
            continue;
        }
        if (reference - candidate.modified <= probeAge) {
            continue;
        }
        if (!known || (entry->second.peltoSessionId && !entry->second.ended)) {
            needsProbe = true;
            break;
        }
    }
    if (config_.registry) {
        // This snapshot also serves later fast passes, which renew the statuses but not the set of
        // running sessions.
        registryRunning_ = config_.registry->runningSessionIds();
        registryStatuses_ = config_.registry->sessionStatuses();
    } else {
        registryRunning_.reset();
        registryStatuses_.reset();
    }
    {
        // Must finish before the loop, since processLive and detectCrash go by the ownership sets
        // it fills.
        auto refresh = refreshDaemonOwned(reference);
        co_await std::move(refresh);
    }
    for (const auto& candidate : candidates) {
        knownCandidates_[candidate.claudeSessionId] = candidate;
    }
    std::set<std::string> processDirectories;
    // The registry's list of running sessions makes the probe unnecessary.
    if (needsProbe && !registryRunning_) {
        processDirectories = probeDirectories(reference);
    }
    std::map<std::string, std::string> knownFirstUuids;
    for (const auto& [id, session] : state.sessions) {
        if (session.firstUuid) {
            // If two sessions share a first uuid, the one visited later takes the entry.
            knownFirstUuids[*session.firstUuid] = id;
        }
    }

    std::size_t active = 0;
    pass.lastCheckpoint = now();
    for (const auto& candidate : candidates) {
        // Asked again for each candidate, because mirroring can be switched off while an earlier
        // sync is awaited.
        if (!stillOn(pass)) {
            co_return false;
        }
        const auto& id = candidate.claudeSessionId;
        // A working copy: it reaches the state only below, so a pass that stops in settle does not
        // store it.
        MirrorSessionState entry = entryOf(pass, id);
        // The limit holds back only sessions without a relay id. Once the slots are taken,
        // sessions that are already mirrored still sync, and the skipped ones keep their stored
        // entry.
        if (entry.managed || (!entry.peltoSessionId && active >= activeLimit)) {
            continue;
        }
        const bool newest = newestOfFolder[candidate.projectDirectoryName] == &candidate;
        auto syncing = sync(candidate, entry, pass.settings, pass.account.context, pass.writer, reference,
                            processDirectories, knownFirstUuids, newest);
        if (!co_await settle(pass, std::move(syncing), entry)) {
            co_return false;
        }
        if (const auto handed = handOffs_.find(id); handed != handOffs_.end()) {
            // The daemon took the session over while its sync ran; the hand-off's record wins.
            entry = handed->second;
        }
        if (!entry.managed) {
            if (entry.peltoSessionId) {
                // Judges by the busy memory of earlier passes, so it runs before processLive takes
                // in the present state, which may clear that memory.
                detectCrash(id, *entry.peltoSessionId);
                if (!entry.ended) {
                    auto liveStep = processLive(id, *entry.peltoSessionId, entry.path);
                    co_await std::move(liveStep);
                }
                ++active;
            } else if (entry.offset != 0) {
                // Read in part but not yet on the relay: the entry is kept for its offset and
                // takes a slot.
                ++active;
            } else {
                // Nothing was read and nothing relayed, so an entry would only fill up the state.
                state.sessions.erase(id);
                continue;
            }
        }
        // Stored before the checkpoint, so that pass.state already contains this session's
        // progress.
        state.sessions[id] = entry;
        checkpoint(pass);
    }
    // The fast passes look only at the sessions of the latest candidates.
    std::erase_if(knownCandidates_,
                  [&](const auto& item) { return !pass.candidateIds.contains(item.first); });
    co_return true;
}

// Needs an entry with a relay id, which is read without a test. It runs ahead of the end because
// the stop records still have to go into the open session.
Async<void> TerminalMirrorEngine::beforeVanishedEnds(Pass& pass, const std::string& id,
                                                     const MirrorSessionState& entry) {
    auto flushed = flushSubagentStops(pass.writer, id, keyIdOf(id, entry), *entry.peltoSessionId,
                                      entry.nextLine, pass.account.context.machineId);
    co_await std::move(flushed);
}

Async<void> TerminalMirrorEngine::backfill(Pass& pass) {
    auto backfilling = backfillHints(pass.state, pass.writer, pass.account.context, backfillBudget);
    co_await std::move(backfilling);
}

// Works from what the last full pass left behind, registryRunning_ and knownCandidates_, so it
// does not discover new sessions. Without a registry it has nothing to do.
Async<void> TerminalMirrorEngine::fastTickOnStrand() {
    assertOnStrand();
    if (polling_) {
        co_return;
    }
    // A changed generation after an await means this tick is outdated: the loop then stops and
    // nothing is saved.
    const auto generation = generation_;
    const auto settings = s_.settings ? s_.settings() : TerminalMirrorSettings{};
    if (!settings.enabled || !registryRunning_ || registryRunning_->empty()) {
        co_return;
    }
    const auto creds = credentials(std::nullopt);
    if (!creds) {
        co_return;
    }
    const auto stateStore = store(creds->context);
    // No await lies between the test of polling_ and this line, so on the strand no second pass
    // can slip in. The early returns above come before it and have no flag to clear.
    polling_ = true;
    // Cleared before the state is loaded, with no await in between, so a hand-off is either in the
    // loaded state or recorded here afterwards.
    handOffs_.clear();
    if (config_.registry) {
        registryStatuses_ = config_.registry->sessionStatuses();
    }
    auto state = stateStore.load();
    const auto writer = s_.writerFactory(creds->context, creds->keySeed);
    const auto reference = now();
    {
        auto refresh = refreshDaemonOwned(reference);
        co_await std::move(refresh);
    }
    bool changed = false;
    std::vector<std::string> ids;
    // The loop walks a copy of the ids and looks each one up again, so its writes to
    // state.sessions cannot disturb the walk.
    for (const auto& [id, session] : state.sessions) {
        (void)session;
        ids.push_back(id);
    }
    for (const auto& id : ids) {
        if (generation_ != generation) {
            break;
        }
        const auto found = state.sessions.find(id);
        if (found == state.sessions.end()) {
            continue;
        }
        const auto& stored = found->second;
        if (!stored.peltoSessionId || stored.ended || stored.managed || !registryRunning_->contains(id)) {
            continue;
        }
        const auto known = knownCandidates_.find(id);
        if (known == knownCandidates_.end()) {
            continue;
        }
        struct stat info {};
        // With an offset of 4096, a file of 5000 bytes is synced, while one of 4096 bytes has
        // nothing new. A file that shrank or cannot be read by stat also goes to the live step
        // alone.
        if (::stat(known->second.fileURL.c_str(), &info) == 0 &&
            std::uint64_t(info.st_size) > stored.offset) {
            auto candidate = known->second;
            candidate.size = std::uint64_t(info.st_size);
            // Seconds and nanoseconds are joined first and then cut to the resolution of Time.
            candidate.modified = Time(std::chrono::duration_cast<Time::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
            knownCandidates_[id] = candidate;
            // Synced on a copy, so a failure halfway leaves the stored offset alone and the next
            // tick reads the same bytes again.
            MirrorSessionState entry = stored;
            bool synced = false;
            try {
                auto step = sync(candidate, entry, settings, creds->context, writer, reference, {}, {}, true);
                co_await std::move(step);
                synced = true;
            } catch (...) {
                synced = false;
            }
            // Tested again because the generation may have changed during the sync; its result is
            // then dropped.
            if (synced && generation_ == generation) {
                if (const auto handed = handOffs_.find(id); handed != handOffs_.end()) {
                    entry = handed->second;
                }
                state.sessions[id] = entry;
                changed = true;
                if (entry.peltoSessionId) {
                    auto liveStep = processLive(id, *entry.peltoSessionId, entry.path);
                    co_await std::move(liveStep);
                }
            }
        } else if (stored.peltoSessionId) {
            // A session can start waiting or go idle without its transcript growing, so the live
            // state is looked at even with no new bytes.
            auto liveStep = processLive(id, *stored.peltoSessionId, stored.path);
            co_await std::move(liveStep);
        }
    }
    if (changed && generation_ == generation) {
        // Done last, as a hand-off may concern a session the loop had already passed.
        stamp(state);
        saveIgnoringFailure(stateStore, state);
    }
    polling_ = false;
}

} // namespace zentrova::app
