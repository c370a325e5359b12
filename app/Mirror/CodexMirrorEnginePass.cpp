// The discovery pass of CodexMirrorEngine: finds the rollouts of the window, syncs each, ends the
// threads that left the window, backfills list hints of exec runs, prunes per-thread memory, saves
// the state and publishes the status.

#include "app/Localization/AppResources.hpp"
#include "app/Mirror/CodexMirrorEngine.hpp"
#include "app/Mirror/MirrorRelayCopies.hpp"
#include "app/Mirror/TerminalMirrorEngine.hpp"
#include "domain/Localization/ZVLocalizer.hpp"
#include "kit/API/PeltoAPIError.hpp"

#include <algorithm>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

namespace {

/// Sets a flag for the duration of a pass; a plain class, so it is safe in a coroutine frame.
class PollingFlag {
public:
    explicit PollingFlag(bool& flag)
        : flag_(flag) {
        flag_ = true;
    }
    PollingFlag(const PollingFlag&) = delete;
    PollingFlag& operator=(const PollingFlag&) = delete;
    ~PollingFlag() { flag_ = false; }

private:
    bool& flag_;
};

bool isHttp404(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const kit::PeltoAPIError& e) {
        return e.code == kit::PeltoAPIError::Code::http && e.status == 404;
    } catch (...) {
        return false;
    }
}

bool worthStoring(const MirrorSessionState& entry) {
    return entry.managed || entry.peltoSessionId || entry.offset != 0;
}

} // namespace

Async<void> CodexMirrorEngine::pass() {
    assertOnStrand();
    if (polling_)
        co_return;
    PollingFlag polling(polling_);
    const std::uint64_t startGeneration = generation_;

    TerminalMirrorSettings settings = c_.settings ? c_.settings() : TerminalMirrorSettings{};
    status_.enabled = settings.enabled;
    if (!settings.enabled) {
        publishStatus();
        co_return;
    }
    const auto account = credentials(std::nullopt);
    if (!account) {
        const auto bundle = AppResources::bundle();
        setProblem(domain::ZVLocalizer::string("等待绑定账号和后台服务", bundle.get(),
                                               domain::ZVLanguage::resolved()));
        co_return;
    }
    const MirrorStateStore stateStore = store(account->context);
    MirrorState state = stateStore.load();
    const kit::MirrorSessionWriter writer = c_.writerFactory(account->context, account->keySeed);

    if (state.codexRev != stateRevision) {
        std::erase_if(state.sessions,
                      [](const auto& item) { return item.second.managed && !item.second.peltoSessionId; });
        state.codexRev = stateRevision;
        writeCheckpoint(stateStore, state);
    }

    const WallTime now = c_.clock->now();
    notifier_.markLive(now);
    const auto candidates = c_.scanner.candidates(now, c_.windowDays(), candidateLimit);
    std::set<std::string> candidateIds;
    for (const auto& candidate : candidates)
        candidateIds.insert(candidate.threadId);

    std::optional<std::string> passError;
    std::set<std::string> knownProjects;
    if (!candidates.empty()) {
        std::map<std::string, std::string> newestByDirectory;
        for (const auto& candidate : candidates) {
            const auto stored = state.sessions.find(candidate.threadId);
            if (candidate.archived || stored == state.sessions.end() || stored->second.managed ||
                !stored->second.path)
                continue;
            newestByDirectory.try_emplace(*stored->second.path, candidate.threadId);
        }
        std::set<std::string> processDirectories;
        const bool probe =
            std::any_of(candidates.begin(), candidates.end(), [&](const CodexRolloutCandidate& candidate) {
                const auto stored = state.sessions.find(candidate.threadId);
                return stored != state.sessions.end() && !stored->second.managed &&
                       stored->second.peltoSessionId && !stored->second.ended &&
                       now - candidate.modified > probeAge;
            });
        if (probe)
            processDirectories = probeDirectories(now);

        WallTime lastCheckpoint = c_.clock->now();
        int newMirrors = 0;
        for (const auto& candidate : candidates) {
            settings = c_.settings ? c_.settings() : TerminalMirrorSettings{};
            if (!settings.enabled || generation_ != startGeneration)
                co_return;
            const auto stored = state.sessions.find(candidate.threadId);
            MirrorSessionState entry = stored != state.sessions.end() ? stored->second : MirrorSessionState{};
            if (entry.managed)
                continue;
            if (!entry.peltoSessionId && newMirrors >= newMirrorsPerPass)
                continue;
            const bool newest = entry.path && newestByDirectory.count(*entry.path) > 0 &&
                                newestByDirectory[*entry.path] == candidate.threadId;
            const bool hadRelaySession = entry.peltoSessionId.has_value();
            std::exception_ptr failure;
            try {
                auto syncing = sync(candidate, entry, settings, account->context, writer, now,
                                    processDirectories, newest);
                co_await std::move(syncing);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                if (isHttp404(failure))
                    entry = MirrorSessionState{};
                else
                    passError = TerminalMirrorEngine::describe(failure);
            }
            if (generation_ != startGeneration)
                co_return;
            if (!hadRelaySession && entry.peltoSessionId)
                ++newMirrors;
            if (entry.path)
                knownProjects.insert(*entry.path);

            const auto current = state.sessions.find(candidate.threadId);
            const bool keep = worthStoring(entry);
            const bool changed = keep ? (current == state.sessions.end() || !(current->second == entry))
                                      : current != state.sessions.end();
            if (!changed)
                continue;
            if (keep)
                state.sessions[candidate.threadId] = entry;
            else
                state.sessions.erase(candidate.threadId);
            if (c_.clock->now() - lastCheckpoint >= checkpointInterval) {
                writeCheckpoint(stateStore, state);
                lastCheckpoint = c_.clock->now();
            }
        }
    }

    {
        auto ending = MirrorRelayCopies::endVanished(
            writer, state, candidateIds, quietTicks_,
            [this, startGeneration] { return generation_ == startGeneration; }, passError);
        if (!co_await std::move(ending))
            co_return;
    }

    if (generation_ != startGeneration)
        co_return;
    {
        auto backfill = backfillBackground(state, writer, account->context, backfillBudget);
        co_await std::move(backfill);
    }
    if (generation_ != startGeneration)
        co_return;

    std::set<std::string> kept;
    for (const auto& [thread, entry] : state.sessions)
        kept.insert(thread);
    const auto prune = [&kept](auto& map) {
        std::erase_if(map, [&](const auto& item) { return !kept.count(item.first); });
    };
    prune(quietTicks_);
    prune(lastAlive_);
    prune(openTurns_);
    prune(promptTrackers_);
    notifier_.prune(kept);
    TerminalMirrorEngine::capState(state, maxTracked);
    state.version = MirrorState::currentVersion;
    state.codexRev = stateRevision;
    try {
        stateStore.save(state);
    } catch (...) {
    }

    status_.mirroredCount = 0;
    status_.runningCount = 0;
    for (const auto& [thread, entry] : state.sessions) {
        if (entry.peltoSessionId && !entry.managed) {
            ++status_.mirroredCount;
            if (!entry.ended)
                ++status_.runningCount;
        }
    }
    status_.knownProjects.assign(knownProjects.begin(), knownProjects.end());
    if (passError) {
        ++consecutiveFailures_;
        setProblem(*passError);
    } else {
        consecutiveFailures_ = 0;
        lastProblem_.reset();
        status_.errorMessage.reset();
        status_.lastSyncAt = now;
        publishStatus();
    }
}

} // namespace zentrova::app
