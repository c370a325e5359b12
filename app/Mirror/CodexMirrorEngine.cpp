/*
 * Runs the controlling side of the Codex mirror: starting and stopping its loop, finding the
 * account, loading and saving the mirror state, and reporting status. The public operations go
 * through isolated, so the loop handle, status, caches and trackers are touched on the actor's
 * strand. Operations that end or purge sessions first stop the loop, then load the stored state,
 * let MirrorRelayCopies work on it through a writer, store what is left and publish the status.
 * The helpers below them assume they are already on the strand.
 */
#include "app/Mirror/CodexMirrorEngine.hpp"

#include "app/Mirror/CodexRolloutConverter.hpp"
#include "app/Mirror/MirrorAgent.hpp"
#include "app/Mirror/MirrorPassLoop.hpp"
#include "app/Mirror/MirrorRelayCopies.hpp"
#include "app/Mirror/TerminalMirrorEngine.hpp"
#include "domain/SessionListClassifier.hpp"
#include "kit/Mirror/TerminalMirrorInfo.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <algorithm>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

namespace {

// The returned sender owns the presence and the session id. Its coroutine reads them from the
// closure, not from its own frame, so the sender has to stay alive until that coroutine has
// finished.
kit::MirrorSessionWriter::MetadataSender metadataSender(std::shared_ptr<MirrorPresence> presence,
                                                        std::string sessionId) {
    return [presence = std::move(presence), sessionId = std::move(sessionId)](
               std::int64_t expectedVersion, std::string sealed) -> Async<kit::RealtimeMetadataUpdate> {
        auto update = presence->updateMetadata(sessionId, expectedVersion, std::move(sealed));
        co_return co_await std::move(update);
    };
}

} // namespace

// The engine has to be owned by a shared_ptr from the beginning, because start takes a weak
// pointer to it with weak_from_this.
std::shared_ptr<CodexMirrorEngine> CodexMirrorEngine::make(Collaborators collaborators,
                                                           std::optional<platform::Executor> executor) {
    return std::shared_ptr<CodexMirrorEngine>(
        new CodexMirrorEngine(std::move(collaborators), std::move(executor)));
}

CodexMirrorEngine::CodexMirrorEngine(Collaborators collaborators, std::optional<platform::Executor> executor)
    : platform::Actor(executor.value_or(platform::Runtime::pool()))
    , c_(std::move(collaborators))
    , notifier_(MirrorAgent::codex(), c_.limiter) {
    // The shared clock and, below, the shared sleeper are wrapped with a deleter that does
    // nothing, since the engine does not own them.
    if (!c_.clock)
        c_.clock =
            std::shared_ptr<platform::Clock>(&platform::SystemClock::shared(), [](platform::Clock*) {});
    if (!c_.sleeper)
        c_.sleeper =
            std::shared_ptr<platform::Sleeper>(&platform::SystemSleeper::shared(), [](platform::Sleeper*) {});
    if (!c_.windowDays)
        c_.windowDays = [] { return 30; };
}

// Can run while the loop's task still exists, because that task was given only a weak pointer to
// the engine.
CodexMirrorEngine::~CodexMirrorEngine() {
    loop_.cancel();
}

// A missing, zero or negative setting means 30 days, and larger ones stop at 365: 7 stays 7, 400
// becomes 365. The cap is applied before the narrowing to int, so a huge stored value cannot
// overflow.
int CodexMirrorEngine::windowDaysFromDefault(std::optional<std::int64_t> stored) {
    if (!stored || *stored <= 0)
        return 30;
    return int(std::min<std::int64_t>(*stored, 365));
}

// Without failures the wait is 10 seconds while something runs and 30 otherwise. Failures double
// it from 10: one gives 20, two 40, three 80, and four would give 160 but are held at 120. The
// exponent is capped at 6 so that a long run of failures cannot shift too far.
std::chrono::seconds CodexMirrorEngine::nextWait(int consecutiveFailures, int runningCount) {
    if (consecutiveFailures <= 0)
        return std::chrono::seconds(runningCount > 0 ? 10 : 30);
    const int exponent = std::min(consecutiveFailures, 6);
    return std::chrono::seconds(std::min<std::int64_t>(10LL << exponent, 120));
}

// --- public operations ---

Async<void> CodexMirrorEngine::start(std::chrono::milliseconds initialDelay) {
    return isolated([this, initialDelay]() -> Async<void> {
        assertOnStrand();
        // Cancels an earlier loop first, so calling start twice does not leave the first one
        // running uncancelled.
        loop_.cancel();
        // A strong pointer here would let the loop keep the engine alive, and the destructor that
        // cancels it would not run.
        std::weak_ptr<CodexMirrorEngine> weak = weak_from_this();
        loop_ = platform::Runtime::spawn(
            strand(), [weak, initialDelay] { return MirrorPassLoop::run(weak, initialDelay); });
        co_return;
    });
}

Async<void> CodexMirrorEngine::stop() {
    return isolated([this]() -> Async<void> {
        stopOnStrand();
        co_return;
    });
}

Async<void> CodexMirrorEngine::tick() {
    return isolated([this]() -> Async<void> { co_await pass(); });
}

Async<TerminalMirrorStatus> CodexMirrorEngine::status() {
    return isolated<TerminalMirrorStatus>([this]() -> Async<TerminalMirrorStatus> { co_return status_; });
}

// Answers from the stored state of the current account, not from status_. Without usable
// credentials the list is empty.
Async<std::vector<std::string>> CodexMirrorEngine::runningPeltoSessionIds() {
    return isolated<std::vector<std::string>>([this]() -> Async<std::vector<std::string>> {
        assertOnStrand();
        std::vector<std::string> ids;
        const auto account = credentials(std::nullopt);
        if (!account)
            co_return ids;
        const MirrorState state = store(account->context).load();
        for (const auto& [thread, entry] : state.sessions)
            if (MirrorRelayCopies::isRunning(entry))
                ids.push_back(*entry.peltoSessionId);
        co_return ids;
    });
}

Async<void> CodexMirrorEngine::stopAndEndRunning() {
    return isolated([this]() -> Async<void> {
        assertOnStrand();
        // The loop is cancelled before the state is loaded and stays stopped even when no account
        // is found. In that case the status is left as it was.
        stopOnStrand();
        const auto account = credentials(std::nullopt);
        if (!account)
            co_return;
        const MirrorStateStore stateStore = store(account->context);
        MirrorState state = stateStore.load();
        const kit::MirrorSessionWriter writer = c_.writerFactory(account->context, account->keySeed);
        co_await MirrorRelayCopies::archiveRunning(writer, state);
        state.version = MirrorState::currentVersion;
        // A failed save is swallowed, so the status below still goes to disabled with nothing
        // running.
        try {
            stateStore.save(state);
        } catch (...) {
        }
        status_.enabled = false;
        status_.runningCount = 0;
        publishStatus();
    });
}

// A given context takes precedence over the current one, so a purge can be aimed at a particular
// account. Without usable credentials the result is a default one, though the loop has been
// stopped by then.
Async<MirrorPurgeResult> CodexMirrorEngine::purgeAll(std::optional<UsageAccountContext> context) {
    return isolated<MirrorPurgeResult>([this, context = std::move(context)]() -> Async<MirrorPurgeResult> {
        assertOnStrand();
        stopOnStrand();
        const auto account = credentials(context);
        if (!account)
            co_return MirrorPurgeResult{};
        const MirrorStateStore stateStore = store(account->context);
        MirrorState state = stateStore.load();
        const kit::MirrorSessionWriter writer = c_.writerFactory(account->context, account->keySeed);

        MirrorPurgeResult result = co_await MirrorRelayCopies::purge(writer, account->context.machineId,
                                                                     state, c_.scanner.threadIdsOnDisk());
        // Sessions still in the state after the purge are saved, so their records are not lost and
        // a later purge can find them. Only an empty state removes the stored one.
        if (!state.sessions.empty()) {
            try {
                stateStore.save(state);
            } catch (...) {
            }
        } else {
            try {
                stateStore.remove();
            } catch (...) {
            }
        }
        // Counted from what the purge left behind, so sessions it could not drop still show in the
        // status.
        status_.mirroredCount = MirrorRelayCopies::mirroredCount(state);
        status_.runningCount = 0;
        publishStatus();
        co_return result;
    });
}

// --- strand helpers ---

std::optional<CodexMirrorEngine::Account>
CodexMirrorEngine::credentials(const std::optional<UsageAccountContext>& override) const {
    // The override wins, and the provider is asked only without one. An empty machine id or the
    // lack of both keys gives nothing, which callers treat as having no account.
    std::optional<UsageAccountContext> context = override;
    if (!context && c_.context)
        context = c_.context();
    if (!context || context->machineId.empty())
        return std::nullopt;
    // The machine key is preferred; the master secret serves as the seed only when there is no
    // machine key.
    const auto& seed = context->machineKey ? context->machineKey : context->masterSecret;
    if (!seed)
        return std::nullopt;
    Account account{*context, *seed};
    return account;
}

// Built anew for each operation from the account's public key and server, so a change of account
// leads to a different store instead of reusing the earlier one.
MirrorStateStore CodexMirrorEngine::store(const UsageAccountContext& context) const {
    MirrorStateStore stateStore;
    stateStore.directory = c_.stateDirectory;
    stateStore.accountKey = context.contentPublicKey;
    stateStore.serverURL = context.serverURL.string();
    return stateStore;
}

// Needs the strand. Besides cancelling the loop it discards the notifier and the prompt trackers,
// so a later start does not inherit what they had gathered. generation_ goes up with each stop, so
// a number noted before a stop no longer matches afterwards.
void CodexMirrorEngine::stopOnStrand() {
    assertOnStrand();
    notifier_ = MirrorTurnNotifier(MirrorAgent::codex(), c_.limiter);
    promptTrackers_.clear();
    ++generation_;
    loop_.cancel();
    loop_ = platform::TaskHandle();
}

void CodexMirrorEngine::publishStatus() {
    if (c_.onStatus)
        c_.onStatus(status_);
}

void CodexMirrorEngine::setProblem(const std::string& text) {
    assertOnStrand();
    status_.errorMessage = text;
    // onProblem is called only when the text differs from the last one, while the status is
    // published each time. The same problem twice in a row gives one report and two status
    // updates.
    if (!lastProblem_ || *lastProblem_ != text) {
        lastProblem_ = text;
        if (c_.onProblem)
            c_.onProblem(text);
    }
    publishStatus();
}

std::set<std::string> CodexMirrorEngine::probeDirectories(WallTime now) {
    assertOnStrand();
    // A result younger than probeReuse is returned without probing again. An empty set is cached
    // as well, so finding nothing does not cause a probe on each call.
    if (cachedProbe_ && now - cachedProbe_->at < probeReuse)
        return cachedProbe_->directories;
    std::set<std::string> directories;
    if (c_.probe)
        directories = c_.probe->claudeWorkingDirectories();
    cachedProbe_ = ProbeResult{now, directories};
    return directories;
}

kit::MirrorSessionDescriptor CodexMirrorEngine::descriptor(const std::string& threadId,
                                                           const UsageAccountContext& context,
                                                           const std::string& path, std::string name) const {
    kit::MirrorSessionDescriptor d;
    // The thread id travels in the field named for Claude sessions; flavor and agent below are
    // what mark the session as a Codex one.
    d.claudeSessionId = threadId;
    d.machineId = context.machineId;
    d.host = c_.hostName;
    d.path = path;
    d.name = std::move(name);
    d.os = std::string(kit::MirrorSessionDescriptor::linuxOS);
    d.runningSource = "heuristic";
    d.flavor = "codex";
    d.isMirror = true;
    d.agent = std::string(kit::TerminalMirrorInfo::codexAgent);
    d.shared = false;
    return d;
}

void CodexMirrorEngine::writeCheckpoint(const MirrorStateStore& stateStore, const MirrorState& state) const {
    try {
        // The revision marks go on a copy, so the state of the pass in progress is left unchanged.
        MirrorState copy = state;
        copy.version = MirrorState::currentVersion;
        copy.codexRev = stateRevision;
        stateStore.save(copy);
    } catch (...) {
        // A missed checkpoint costs only re-reading; the pass saves again at its end.
    }
}

// Sends list hints for quiet, unmanaged sessions that have a relay session but no recorded
// background reason. At most budget sessions are handled per call; the others still qualify next
// time.
Async<void> CodexMirrorEngine::backfillBackground(MirrorState& state, const kit::MirrorSessionWriter& writer,
                                                  const UsageAccountContext& context, int budget) {
    assertOnStrand();
    if (!c_.presence)
        co_return;
    std::vector<std::string> selected;
    for (const auto& [thread, entry] : state.sessions)
        if (entry.quiet == true && !entry.managed && entry.peltoSessionId && !entry.hintedBackground)
            selected.push_back(thread);
    // A negative budget is raised to zero before the conversion; as an unsigned size, -1 would
    // become a huge limit and let everything through.
    if (selected.size() > std::size_t(std::max(budget, 0)))
        selected.resize(std::size_t(std::max(budget, 0)));
    for (const auto& thread : selected) {
        // Worked on as a copy and put back at the end of the round. A default reason filled in
        // here is therefore kept even when the sending fails.
        MirrorSessionState entry = state.sessions[thread];
        if (!entry.background)
            entry.background = std::string(execBackground);
        const std::string reason = *entry.background;
        std::optional<std::int64_t> count;
        if (entry.userMessages) {
            const std::int64_t messages = *entry.userMessages;
            // A count is sent the first time, when it rises from 0, or when it goes from 1 to at
            // least 2 and the reason is an inferred one. So 0 followed by 3 sends 3, while 2
            // followed by 5 sends nothing.
            if (!entry.hintedCount)
                count = messages;
            else if (*entry.hintedCount == 0 && messages >= 1)
                count = messages;
            else if (*entry.hintedCount == 1 && messages >= 2 &&
                     domain::SessionListClassifier::isInferredBackground(reason))
                count = messages;
        }
        const bool sendReason = !entry.hintedBackground || *entry.hintedBackground != reason;
        if (count || sendReason) {
            kit::MirrorListHints hints;
            hints.userMessageCount = count;
            if (sendReason)
                hints.backgroundReason = reason;
            const std::string sessionId = *entry.peltoSessionId;
            try {
                auto applying =
                    writer.applyHints(descriptor(thread, context, entry.path.value_or(""), ""), hints,
                                      c_.clock->now(), metadataSender(c_.presence, sessionId));
                co_await std::move(applying);
                // An unchanged document means the relay holds these hints already.
                if (count)
                    entry.hintedCount = count;
                // Recorded only after the update has returned. This takes the session out of the
                // selection above; after an exception it stays unset and the session is selected
                // again.
                if (sendReason)
                    entry.hintedBackground = reason;
            } catch (...) {
                // Tried again on a later pass.
            }
        }
        state.sessions[thread] = std::move(entry);
    }
}

} // namespace zentrova::app
