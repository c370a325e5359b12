// The discovery pass of DshMirrorEngine: lists the session files, syncs those that need work within
// the pass's limits, archives sessions whose files are gone, backfills list hints, prunes per-session
// memory, caps and saves the state and publishes the status.

#include "app/Localization/AppResources.hpp"
#include "app/Mirror/DshMirrorEngine.hpp"
#include "app/Mirror/DshSessionConverter.hpp"
#include "app/Mirror/MirrorHintsPublisher.hpp"
#include "app/Mirror/MirrorRelayCopies.hpp"
#include "app/Mirror/ZstdDecoder.hpp"
#include "domain/Localization/ZVLocalizer.hpp"
#include "kit/API/PeltoAPIError.hpp"

#include <algorithm>
#include <set>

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
    // The destructor clears the flag on each way out of the pass: an early co_return, an exception
    // or the normal end. Without it, one failed pass would leave the flag set and turn every later
    // pass away.
    ~PollingFlag() { flag_ = false; }

private:
    bool& flag_;
};

// The error is rethrown locally because an exception_ptr can only be inspected by catching it.
// Anything other than a PeltoAPIError with code http and status 404 gives false, and nothing
// escapes to the caller.
bool isHttp404(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const kit::PeltoAPIError& e) {
        return e.code == kit::PeltoAPIError::Code::http && e.status == 404;
    } catch (...) {
        return false;
    }
}

} // namespace

// Works on a local copy of the stored state and writes it back at checkpoints and at the end. The
// strand can run other work whenever the pass is suspended, so generation_ is noted at the start
// and compared after the waits. A changed value makes the pass leave without saving its copy over
// newer state.
Async<void> DshMirrorEngine::pass() {
    assertOnStrand();
    if (polling_)
        co_return;
    // There is no suspension between the check above and this line, so two passes on the strand
    // cannot both get through.
    PollingFlag polling(polling_);
    const std::uint64_t startGeneration = generation_;

    TerminalMirrorSettings settings = c_.settings ? c_.settings() : TerminalMirrorSettings{};
    status_.enabled = switchedOn(settings);
    if (!status_.enabled) {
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

    // One reading of the clock serves as the reference for all file ages in this pass, including
    // those measured in sync. Checkpoints read the clock afresh because they measure how long the
    // pass has been running.
    const WallTime now = c_.clock->now();
    notifier_.markLive(now);
    const auto candidates = c_.scanner.candidates(now, std::nullopt, candidateLimit);
    std::set<std::string> candidateIds;
    for (const auto& candidate : candidates)
        candidateIds.insert(candidate.sessionId);
    WallTime lastSave = c_.clock->now();

    std::optional<std::string> failure;
    std::set<std::string> knownProjects;
    int tracked = 0;
    int started = 0;
    for (const auto& candidate : candidates) {
        // Settings are read again for each session, so switching the mirror off takes effect
        // between two sessions and not only at the next pass.
        settings = c_.settings ? c_.settings() : TerminalMirrorSettings{};
        if (!switchedOn(settings) || generation_ != startGeneration)
            co_return;
        const auto stored = state.sessions.find(candidate.sessionId);
        // The sync changes this copy, not the map, so the lines after it decide whether the entry
        // is stored, replaced or erased.
        MirrorSessionState entry = stored != state.sessions.end() ? stored->second : MirrorSessionState{};
        if (entry.managed)
            continue;
        const bool hadRelaySession = entry.peltoSessionId.has_value();
        if (hadRelaySession) {
            // All three conditions are needed. An ended session with offset 5000 in a 5000 byte
            // file last changed 46 s ago is skipped; at 45 s, or with 5001 bytes, it is synced
            // again. Skipped sessions still count towards trackedLimit.
            if (entry.ended && entry.offset >= candidate.size && now - candidate.modified > quietAge) {
                // Finished and idle: nothing to read.
                if (entry.path)
                    knownProjects.insert(*entry.path);
                ++tracked;
                continue;
            }
        } else {
            // These limits hold back only sessions that have no relay session yet. Those already
            // mirrored are synced even when there are more than trackedLimit of them, so a full
            // list never freezes a running session.
            if (tracked >= trackedLimit || started >= newMirrorsPerPass)
                continue;
            if (entry.offset != 0 && entry.offset >= candidate.size)
                continue; // consumed whole without anything to mirror; waits for the file to grow
        }

        // An error is kept here and handled after the catch block, so that one failing session
        // does not keep the rest from being synced.
        std::exception_ptr error;
        try {
            auto syncing = sync(candidate, entry, settings, account->context, writer, now);
            co_await std::move(syncing);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            // The empty entry has no relay id and offset 0, so it is erased below and a later pass
            // treats the session as new. For other errors the entry is stored with whatever
            // progress the sync had made, and the last message becomes the problem of the whole
            // pass.
            if (isHttp404(error))
                entry = MirrorSessionState{}; // the relay session is gone: start over later
            else
                failure = TerminalMirrorEngine::describe(error);
        }
        if (generation_ != startGeneration)
            co_return;
        // Only a sync that really produced a relay session uses up the allowance. Sessions found
        // to be managed, or not ready yet, leave it for the candidates after them.
        if (!hadRelaySession && entry.peltoSessionId)
            ++started;
        if (entry.path)
            knownProjects.insert(*entry.path);
        // An entry without relay session, offset or managed mark holds nothing worth keeping.
        // Managed entries do stay, because the mark lets the next pass skip the session without
        // opening its file.
        if (!entry.managed && !entry.peltoSessionId && entry.offset == 0) {
            state.sessions.erase(candidate.sessionId);
        } else {
            state.sessions[candidate.sessionId] = entry;
            if (!entry.managed)
                ++tracked;
        }
        // Saving along the way limits how much a long first pass has to repeat if the process ends
        // before the final save.
        if (c_.clock->now() - lastSave >= checkpointInterval) {
            save(stateStore, state);
            lastSave = c_.clock->now();
        }
    }

    // Sessions whose files are gone.
    {
        // The callback lets the helper notice a change of generation between its own requests. A
        // false result ends the pass before the backfill and the final save.
        auto ending = MirrorRelayCopies::endVanished(
            writer, state, candidateIds, quietTicks_,
            [this, startGeneration] { return generation_ == startGeneration; }, failure);
        if (!co_await std::move(ending))
            co_return;
    }
    if (generation_ != startGeneration)
        co_return;
    {
        auto backfill = backfillHints(state, writer, account->context, candidates, backfillBudget);
        co_await std::move(backfill);
    }
    if (generation_ != startGeneration)
        co_return;

    // Per-session memory is kept only for ids that still have a state entry, otherwise these maps
    // would grow with every session ever seen.
    std::set<std::string> kept;
    for (const auto& [session, entry] : state.sessions)
        kept.insert(session);
    const auto prune = [&kept](auto& map) {
        std::erase_if(map, [&](const auto& item) { return !kept.count(item.first); });
    };
    prune(quietTicks_);
    prune(lastAlive_);
    notifier_.prune(kept);
    TerminalMirrorEngine::capState(state, maxTracked);
    save(stateStore, state);

    // Both counts are rebuilt from the state on each pass. With three mirrored sessions of which
    // one has ended, mirroredCount is 3 and runningCount is 2.
    status_.mirroredCount = 0;
    status_.runningCount = 0;
    for (const auto& [session, entry] : state.sessions) {
        if (entry.peltoSessionId && !entry.managed) {
            ++status_.mirroredCount;
            if (!entry.ended)
                ++status_.runningCount;
        }
    }
    status_.knownProjects.assign(knownProjects.begin(), knownProjects.end());
    // A pass counts as one failure however many sessions failed in it. lastSyncAt then keeps the
    // time of the last pass without errors.
    if (failure) {
        ++consecutiveFailures_;
        setProblem(*failure);
    } else {
        consecutiveFailures_ = 0;
        lastProblem_.reset();
        status_.errorMessage.reset();
        status_.lastSyncAt = now;
        publishStatus();
    }
}

// Fills in prompt counts for mirrored sessions that have neither a known nor a published count, a
// few per pass because each one means reading a whole session file.
Async<void> DshMirrorEngine::backfillHints(MirrorState& state, const kit::MirrorSessionWriter& writer,
                                           const UsageAccountContext& context,
                                           const std::vector<DshSessionCandidate>& candidates, int budget) {
    assertOnStrand();
    if (!c_.presence)
        co_return;
    // The pointers refer to elements of the caller's vector, which must stay unchanged until this
    // coroutine has finished.
    std::map<std::string, const DshSessionCandidate*> byId;
    for (const auto& candidate : candidates)
        byId.try_emplace(candidate.sessionId, &candidate);
    std::vector<std::string> selected;
    for (const auto& [session, entry] : state.sessions) // the map keeps ids in ascending order
        if (entry.peltoSessionId && !entry.managed && !entry.hintedCount && !entry.userMessages)
            selected.push_back(session);
    // A negative budget is raised to 0 first; converted directly to size_t it would become a huge
    // limit.
    if (selected.size() > std::size_t(std::max(budget, 0)))
        selected.resize(std::size_t(std::max(budget, 0)));
    for (const auto& session : selected) {
        MirrorSessionState entry = state.sessions[session];
        const auto found = byId.find(session);
        if (found == byId.end()) {
            // The selection above asks only whether hintedCount has a value, so -1 is enough to
            // take the session out for good.
            entry.hintedCount = -1; // never selected again
            state.sessions[session] = std::move(entry);
            continue;
        }
        const DshSessionCandidate& candidate = *found->second;
        // Frame by frame, keeping only the count and the first prompt: memory stays that of one
        // frame however long the session is.
        const auto summary = DshSessionConverter::promptSummary(candidate.fileURL, session);
        // A count of 0 is also a value, so a session without prompts is not selected again either.
        // The entry goes back into the state only after publishing has returned.
        entry.userMessages = summary.count;
        // Only an ended session can be called a single run, since a running one may still receive
        // a second prompt. A reason that is already set is kept.
        if (!entry.background && entry.ended && summary.count == 1)
            entry.background = std::string(singleRun);
        const std::string relayId = *entry.peltoSessionId;
        auto publishing = MirrorHintsPublisher::publish(
            entry, relayId, descriptor(session, context, entry.path.value_or(""), ""), summary.first,
            candidate.created, c_.presence, writer, c_.clock->now());
        co_await std::move(publishing);
        state.sessions[session] = std::move(entry);
    }
}

} // namespace zentrova::app
