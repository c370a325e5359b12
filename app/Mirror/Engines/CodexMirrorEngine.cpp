/*
 * Supplies the Codex-specific parts that the shared engine core calls: the thread ids on disk, the
 * folders to watch, the cleanup of per-thread memory and the backfill of list hints. The backfill
 * picks quiet threads already mirrored to the relay, works out which count and reason are still to
 * be published, and sends them through the pass's writer, with presence carrying the metadata
 * update. Results go into the pass's state, while the prompt trackers, open turns and cached probe
 * live in the engine itself. Backfill and probing must run on the actor's strand, which they
 * assert.
 */
#include "app/Mirror/Engines/CodexMirrorEngine.hpp"

#include "domain/SessionListClassifier.hpp"
#include "kit/Models/TerminalMirrorInfo.hpp"

#include <algorithm>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

namespace {

// The captures belong to the returned callable and not to the coroutine frame, so the callable has
// to stay alive until the call it started has finished.
kit::MirrorSessionWriter::MetadataSender metadataSender(std::shared_ptr<MirrorPresence> presence,
                                                        std::string sessionId) {
    return [presence = std::move(presence), sessionId = std::move(sessionId)](
               std::int64_t expectedVersion, std::string sealed) -> Async<kit::RealtimeMetadataUpdate> {
        auto update = presence->updateMetadata(sessionId, expectedVersion, std::move(sealed));
        co_return co_await std::move(update);
    };
}

/// The user-message count an exec run's hints publish now, given what was published before.
std::optional<std::int64_t> countToPublish(const MirrorSessionState& entry, const std::string& reason) {
    if (!entry.userMessages)
        return std::nullopt;
    const std::int64_t messages = *entry.userMessages;
    // Nothing published yet, so any known count is news, even 0.
    if (!entry.hintedCount)
        return messages;
    if (*entry.hintedCount == 0 && messages >= 1)
        return messages;
    // A second prompt matters only while the background reason is an inferred one. Other changes
    // are not sent: a published 3 stays as it is when the count reaches 7.
    if (*entry.hintedCount == 1 && messages >= 2 &&
        domain::SessionListClassifier::isInferredBackground(reason))
        return messages;
    return std::nullopt;
}

} // namespace

// The cast moves only the Shared base out of collaborators. Scanner, probe and windowDays are
// untouched by it and can still be moved into the members below.
CodexMirrorEngine::CodexMirrorEngine(Collaborators collaborators, platform::Executor executor)
    : MirrorEngineCore(static_cast<Shared&&>(collaborators), MirrorAgent::codex(),
                       std::string(kit::TerminalMirrorInfo::codexAgent), std::move(executor))
    , scanner_(std::move(collaborators.scanner))
    , probe_(std::move(collaborators.probe))
    , windowDays_(std::move(collaborators.windowDays)) {}

CodexMirrorEngine::~CodexMirrorEngine() = default;

int CodexMirrorEngine::windowDaysFromDefault(std::optional<std::int64_t> stored) {
    if (!stored || *stored <= 0)
        return 30;
    // The limit is applied in 64 bits before the conversion, so a very large stored value cannot
    // overflow int: 400 and five billion both give 365.
    return int(std::min<std::int64_t>(*stored, 365));
}

std::vector<std::string> CodexMirrorEngine::sessionIdsOnDisk() const {
    return scanner_.threadIdsOnDisk();
}

std::vector<std::pair<std::filesystem::path, int>> CodexMirrorEngine::watchedFolders() const {
    // sessions/<year>/<month>/<day>/rollout-….jsonl; archived rollouts lie flat.
    std::vector<std::pair<std::filesystem::path, int>> folders{{scanner_.sessionsDirectory, 3}};
    if (scanner_.archivedDirectory)
        folders.emplace_back(*scanner_.archivedDirectory, 0);
    return folders;
}

void CodexMirrorEngine::forgetRunMemory() {
    promptTrackers_.clear();
}

// Drops the memory of threads that are not in kept, so both maps stay bounded by the threads still
// tracked.
void CodexMirrorEngine::prune(const std::set<std::string>& kept) {
    std::erase_if(openTurns_, [&](const auto& item) { return !kept.count(item.first); });
    std::erase_if(promptTrackers_, [&](const auto& item) { return !kept.count(item.first); });
}

// Returns the directories of the last probe while it is less than 10 s old: a probe at 0 s serves
// a call at 9 s, and a call at 10 s probes again. Without a probe the result is an empty set,
// which is cached in the same way.
std::set<std::string> CodexMirrorEngine::probeDirectories(WallTime now) {
    assertOnStrand();
    if (cachedProbe_ && now - cachedProbe_->at < probeReuse)
        return cachedProbe_->directories;
    std::set<std::string> directories;
    if (probe_)
        directories = probe_->claudeWorkingDirectories();
    cachedProbe_ = ProbeResult{now, directories};
    return directories;
}

Async<void> CodexMirrorEngine::backfill(Pass& pass) {
    assertOnStrand();
    std::vector<std::string> selected;
    for (const auto& [thread, entry] : pass.state.sessions)
        if (entry.quiet == true && !entry.managed && entry.peltoSessionId && !entry.hintedBackground)
            selected.push_back(thread);
    if (selected.size() > std::size_t(backfillBudget))
        selected.resize(std::size_t(backfillBudget));
    for (const auto& thread : selected) {
        MirrorSessionState entry = pass.state.sessions[thread];
        // A quiet thread without a recorded reason is taken to be an exec run.
        if (!entry.background)
            entry.background = std::string(execBackground);
        const std::string reason = *entry.background;
        const std::optional<std::int64_t> count = countToPublish(entry, reason);
        const bool sendReason = !entry.hintedBackground || *entry.hintedBackground != reason;
        if (count || sendReason) {
            kit::MirrorListHints hints;
            hints.userMessageCount = count;
            if (sendReason)
                hints.backgroundReason = reason;
            const std::string sessionId = *entry.peltoSessionId;
            try {
                auto applying = pass.writer.applyHints(
                    descriptor(thread, pass.account.context, entry.path.value_or(""), ""), hints,
                    s_.clock->now(), metadataSender(s_.presence, sessionId));
                co_await std::move(applying);
                // An unchanged document means the relay holds these hints already.
                if (count)
                    entry.hintedCount = count;
                if (sendReason)
                    entry.hintedBackground = reason;
            } catch (...) {
                // Tried again on a later pass.
            }
        }
        // Stored after a failure too, which keeps the background reason chosen above.
        pass.state.sessions[thread] = std::move(entry);
    }
}

} // namespace zentrova::app
