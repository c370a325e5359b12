// The engine's passes: the full pass over the transcripts of the last day and the one-second fast
// pass over running mirrored sessions whose transcript grew. Neither throws: every failure ends in the
// state, the status or the problem text.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Localization/AppResources.hpp"
#include "app/Mirror/Engines/MirrorRelayCopies.hpp"
#include "app/Mirror/Engines/TerminalMirrorEngine.hpp"
#include "app/Sessions/MirrorStateStore.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/Log.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <algorithm>
#include <sys/stat.h>

namespace zentrova::app {

using platform::Async;

namespace {

const platform::Logger& mirrorLog() {
    static const platform::Logger logger(platform::logSubsystem, "mirror");
    return logger;
}

constexpr std::chrono::seconds window{86400};
constexpr std::chrono::seconds checkpointEvery{5};
constexpr std::chrono::seconds probeAge{45};

void saveIgnoringFailure(const MirrorStateStore& store, const MirrorState& state) {
    try {
        store.save(state);
    } catch (...) {
        // A missed save costs only re-reading; the next pass saves its progress again.
    }
}

std::string keyIdOf(const std::string& claudeId, const MirrorSessionState& session) {
    return session.shared.value_or(false) ? kit::MirrorSessionWriter::nativeKeyId(std::nullopt, claudeId)
                                          : claudeId;
}

} // namespace

void TerminalMirrorEngine::applyHandOffs(MirrorState& state) const {
    for (const auto& [id, session] : handOffs_) {
        state.sessions[id] = session;
    }
}

Async<void> TerminalMirrorEngine::tickOnStrand() {
    assertOnStrand();
    if (polling_) {
        co_return;
    }
    polling_ = true;
    heldAtGate_ = false;
    const auto generation = generation_;
    handOffs_.clear();

    auto settings = config_.settings ? config_.settings() : TerminalMirrorSettings{};
    status_.enabled = settings.enabled;
    if (!settings.enabled) {
        reportStatus();
        polling_ = false;
        co_return;
    }
    const auto creds = credentials(std::nullopt);
    if (!creds) {
        setProblem(AppResources::tr("等待绑定账号和后台服务"));
        polling_ = false;
        co_return;
    }
    const auto store = storeFor(creds->context);
    const auto writer = config_.writerFactory(creds->context, creds->keySeed);
    auto state = store.load();
    const auto reference = now();

    const auto candidates = config_.scanner.candidates(reference, window, candidateLimit);
    std::set<std::string> candidateIds;
    std::map<std::string, const TerminalSessionCandidate*> newestOfFolder;
    for (const auto& candidate : candidates) {
        candidateIds.insert(candidate.claudeSessionId);
        auto& newest = newestOfFolder[candidate.projectDirectoryName];
        if (newest == nullptr || candidate.modified > newest->modified) {
            newest = &candidate;
        }
    }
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
        registryRunning_ = config_.registry->runningSessionIds();
        registryStatuses_ = config_.registry->sessionStatuses();
    } else {
        registryRunning_.reset();
        registryStatuses_.reset();
    }
    {
        auto refresh = refreshDaemonOwned(reference);
        co_await std::move(refresh);
    }
    for (const auto& candidate : candidates) {
        knownCandidates_[candidate.claudeSessionId] = candidate;
    }
    std::set<std::string> processDirectories;
    if (needsProbe && !registryRunning_) {
        processDirectories = probeDirectories(reference);
    }
    std::map<std::string, std::string> knownFirstUuids;
    for (const auto& [id, session] : state.sessions) {
        if (session.firstUuid) {
            knownFirstUuids[*session.firstUuid] = id;
        }
    }

    std::set<std::string> projects;
    std::size_t active = 0;
    std::optional<std::string> passError;
    auto lastCheckpoint = now();

    for (const auto& candidate : candidates) {
        settings = config_.settings ? config_.settings() : TerminalMirrorSettings{};
        if (!settings.enabled || generation_ != generation) {
            polling_ = false;
            co_return;
        }
        const auto& id = candidate.claudeSessionId;
        MirrorSessionState entry;
        if (const auto found = state.sessions.find(id); found != state.sessions.end()) {
            entry = found->second;
        }
        if (entry.managed || (!entry.peltoSessionId && active >= activeLimit)) {
            continue;
        }
        std::exception_ptr failure;
        try {
            const bool newest = newestOfFolder[candidate.projectDirectoryName] == &candidate;
            auto step = sync(candidate, entry, settings, creds->context, writer, reference,
                             processDirectories, knownFirstUuids, newest);
            co_await std::move(step);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (MirrorRelayCopies::relayForgot(failure)) {
                entry = MirrorSessionState();
            } else {
                passError = MirrorEngineSteps::describe(failure);
            }
        }
        if (generation_ != generation) {
            polling_ = false;
            co_return;
        }
        if (const auto handed = handOffs_.find(id); handed != handOffs_.end()) {
            // The daemon took the session over while its sync ran; the hand-off's record wins.
            entry = handed->second;
        }
        if (entry.path) {
            projects.insert(*entry.path);
        }
        if (!entry.managed) {
            if (entry.peltoSessionId) {
                detectCrash(id, *entry.peltoSessionId);
                if (!entry.ended) {
                    auto liveStep = processLive(id, *entry.peltoSessionId, entry.path);
                    co_await std::move(liveStep);
                }
                ++active;
            } else if (entry.offset != 0) {
                ++active;
            } else {
                state.sessions.erase(id);
                continue;
            }
        }
        state.sessions[id] = entry;
        if (now() - lastCheckpoint >= checkpointEvery) {
            auto copy = state;
            applyHandOffs(copy);
            saveIgnoringFailure(store, copy);
            lastCheckpoint = now();
        }
    }

    // Sessions whose transcript left the window.
    std::vector<std::string> vanished;
    for (const auto& [id, session] : state.sessions) {
        if (!candidateIds.contains(id)) {
            vanished.push_back(id);
        }
    }
    for (const auto& id : vanished) {
        auto found = state.sessions.find(id);
        if (found == state.sessions.end()) {
            continue;
        }
        if (found->second.managed) {
            state.sessions.erase(found);
            continue;
        }
        if (!found->second.peltoSessionId || found->second.ended) {
            continue;
        }
        MirrorSessionState entry = found->second;
        const auto keyId = keyIdOf(id, entry);
        if (const auto tracker = subagents_.find(id); tracker != subagents_.end()) {
            auto drained = tracker->second;
            subagents_.erase(tracker);
            const auto stops = drained.drainStops(std::nullopt);
            if (!stops.empty()) {
                std::vector<kit::MirrorOutgoingMessage> messages;
                const auto base = kit::MirrorSessionWriter::localId(id, entry.nextLine);
                for (std::size_t k = 0; k < stops.size(); ++k) {
                    kit::MirrorOutgoingMessage message;
                    message.localId = base + "-end" + std::to_string(k);
                    message.record.assign(stops[k].begin(), stops[k].end());
                    messages.push_back(std::move(message));
                }
                try {
                    auto sent = writer.append(std::move(messages), *entry.peltoSessionId,
                                              creds->context.machineId, keyId);
                    co_await std::move(sent);
                } catch (...) {
                    // The archive below still ends the session; only its subagents' ends are missing.
                    mirrorLog().error("sending the end of a session's subagent runs failed");
                }
            }
        }
        std::exception_ptr failure;
        try {
            auto archived = writer.api()->archiveMirrorSession(*entry.peltoSessionId);
            co_await std::move(archived);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && MirrorRelayCopies::relayForgot(failure)) {
            // Nothing runs on the relay any more: the entry forgets the copy it no longer has.
            entry.peltoSessionId.reset();
            entry.ended = false;
        } else if (failure) {
            passError = MirrorEngineSteps::describe(failure);
            continue;
        } else {
            entry.ended = true;
        }
        state.sessions[id] = entry;
        quietTicks_.erase(id);
    }

    if (generation_ != generation) {
        polling_ = false;
        co_return;
    }
    {
        auto backfill = backfillHints(state, writer, creds->context, backfillBudget);
        co_await std::move(backfill);
    }
    if (generation_ != generation) {
        polling_ = false;
        co_return;
    }
    std::set<std::string> keeping;
    for (const auto& [id, session] : state.sessions) {
        (void)session;
        keeping.insert(id);
    }
    pruneEphemerals(keeping, candidateIds);
    MirrorEngineSteps::capState(state, maxTracked);
    applyHandOffs(state);
    saveIgnoringFailure(store, state);

    int mirrored = 0;
    int running = 0;
    for (const auto& [id, session] : state.sessions) {
        (void)id;
        if (session.peltoSessionId && !session.managed) {
            ++mirrored;
            if (!session.ended) {
                ++running;
            }
        }
    }
    status_.mirroredCount = mirrored;
    status_.runningCount = running;
    status_.knownProjects.assign(projects.begin(), projects.end());
    if (passError) {
        ++consecutiveFailures_;
        setProblem(*passError);
    } else {
        consecutiveFailures_ = 0;
        lastProblem_.reset();
        status_.errorMessage.reset();
        status_.lastSyncAt = reference;
        reportStatus();
    }
    polling_ = false;
}

Async<void> TerminalMirrorEngine::fastTickOnStrand() {
    assertOnStrand();
    if (polling_) {
        co_return;
    }
    const auto generation = generation_;
    const auto settings = config_.settings ? config_.settings() : TerminalMirrorSettings{};
    if (!settings.enabled || !registryRunning_ || registryRunning_->empty()) {
        co_return;
    }
    const auto creds = credentials(std::nullopt);
    if (!creds) {
        co_return;
    }
    const auto store = storeFor(creds->context);
    polling_ = true;
    handOffs_.clear();
    if (config_.registry) {
        registryStatuses_ = config_.registry->sessionStatuses();
    }
    auto state = store.load();
    const auto writer = config_.writerFactory(creds->context, creds->keySeed);
    const auto reference = now();
    {
        auto refresh = refreshDaemonOwned(reference);
        co_await std::move(refresh);
    }
    bool changed = false;
    std::vector<std::string> ids;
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
        if (::stat(known->second.fileURL.c_str(), &info) == 0 &&
            std::uint64_t(info.st_size) > stored.offset) {
            auto candidate = known->second;
            candidate.size = std::uint64_t(info.st_size);
            candidate.modified = Time(std::chrono::duration_cast<Time::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
            knownCandidates_[id] = candidate;
            MirrorSessionState entry = stored;
            bool synced = false;
            try {
                auto step = sync(candidate, entry, settings, creds->context, writer, reference, {}, {}, true);
                co_await std::move(step);
                synced = true;
            } catch (...) {
                synced = false;
            }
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
            auto liveStep = processLive(id, *stored.peltoSessionId, stored.path);
            co_await std::move(liveStep);
        }
    }
    if (changed && generation_ == generation) {
        applyHandOffs(state);
        saveIgnoringFailure(store, state);
    }
    polling_ = false;
}

} // namespace zentrova::app
