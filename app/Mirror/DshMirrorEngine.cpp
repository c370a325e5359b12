/*
 * Runs the mirroring of dsh sessions as an actor: a cancellable loop makes the passes, while the
 * other operations take their turn on the same strand. Operations that touch relay copies resolve
 * an account first, then load that account's stored state, let MirrorRelayCopies work on it
 * through a writer, and store what is left. The stopping operations halt the loop before they look
 * for an account, so the engine is stopped even when there is none. Status changes go out through
 * an optional callback.
 */
#include "app/Mirror/DshMirrorEngine.hpp"

#include "app/Mirror/CodexMirrorEngine.hpp"
#include "app/Mirror/MirrorAgent.hpp"
#include "app/Mirror/MirrorPassLoop.hpp"
#include "app/Mirror/MirrorRelayCopies.hpp"
#include "kit/Mirror/TerminalMirrorInfo.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <algorithm>
#include <set>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

namespace {} // namespace

std::shared_ptr<DshMirrorEngine> DshMirrorEngine::make(Collaborators collaborators,
                                                       std::optional<platform::Executor> executor) {
    return std::shared_ptr<DshMirrorEngine>(
        new DshMirrorEngine(std::move(collaborators), std::move(executor)));
}

// The notifier and the directory probe read from c_ because the parameter has already been moved
// from, so c_ has to be declared before both members. Defaults are filled in afterwards.
DshMirrorEngine::DshMirrorEngine(Collaborators collaborators, std::optional<platform::Executor> executor)
    : platform::Actor(executor.value_or(platform::Runtime::pool()))
    , c_(std::move(collaborators))
    , notifier_(MirrorAgent::dsh(), c_.limiter)
    , backgroundDirs_(c_.backgroundProbe, std::chrono::seconds(15)) {
    // The default clock and sleeper are shared objects this engine does not own, so the pointers
    // carry a deleter that does nothing; an ordinary one would delete the shared object along with
    // the engine.
    if (!c_.clock)
        c_.clock =
            std::shared_ptr<platform::Clock>(&platform::SystemClock::shared(), [](platform::Clock*) {});
    if (!c_.sleeper)
        c_.sleeper =
            std::shared_ptr<platform::Sleeper>(&platform::SystemSleeper::shared(), [](platform::Sleeper*) {});
    // switchedOn calls this function without testing it, so an empty one is replaced here and
    // counts as on.
    if (!c_.dshEnabled)
        c_.dshEnabled = [] { return true; };
}

DshMirrorEngine::~DshMirrorEngine() {
    loop_.cancel();
}

// --- public operations ---

Async<void> DshMirrorEngine::start(std::chrono::milliseconds initialDelay) {
    return isolated([this, initialDelay]() -> Async<void> {
        assertOnStrand();
        // Cancelling the previous loop first lets start be called again without two loops making
        // passes side by side.
        loop_.cancel();
        // The task gets a weak pointer because the engine holds the task's handle; a strong one
        // would let the loop keep its own engine alive. This needs an engine owned by a
        // shared_ptr, which make provides.
        std::weak_ptr<DshMirrorEngine> weak = weak_from_this();
        loop_ = platform::Runtime::spawn(
            strand(), [weak, initialDelay] { return MirrorPassLoop::run(weak, initialDelay); });
        co_return;
    });
}

Async<void> DshMirrorEngine::stop() {
    return isolated([this]() -> Async<void> {
        stopOnStrand();
        co_return;
    });
}

Async<void> DshMirrorEngine::tick() {
    return isolated([this]() -> Async<void> { co_await pass(); });
}

Async<TerminalMirrorStatus> DshMirrorEngine::status() {
    return isolated<TerminalMirrorStatus>([this]() -> Async<TerminalMirrorStatus> { co_return status_; });
}

Async<std::vector<std::string>> DshMirrorEngine::runningPeltoSessionIds() {
    return isolated<std::vector<std::string>>([this]() -> Async<std::vector<std::string>> {
        assertOnStrand();
        std::vector<std::string> ids;
        const auto account = credentials(std::nullopt);
        if (!account)
            co_return ids;
        // The answer comes from the stored state, not from status_, and is empty without an
        // account. The dereference below relies on isRunning accepting only entries that have a
        // peltoSessionId.
        const MirrorState state = store(account->context).load();
        for (const auto& [session, entry] : state.sessions)
            if (MirrorRelayCopies::isRunning(entry))
                ids.push_back(*entry.peltoSessionId);
        co_return ids;
    });
}

Async<void> DshMirrorEngine::stopAndEndRunning() {
    return isolated([this]() -> Async<void> {
        assertOnStrand();
        // The loop is stopped before the state is loaded, so that it starts no further pass while
        // the running sessions are archived. Without an account nothing is archived and the status
        // stays as it was.
        stopOnStrand();
        const auto account = credentials(std::nullopt);
        if (!account)
            co_return;
        const MirrorStateStore stateStore = store(account->context);
        MirrorState state = stateStore.load();
        const kit::MirrorSessionWriter writer = c_.writerFactory(account->context, account->keySeed);
        co_await MirrorRelayCopies::archiveRunning(writer, state);
        save(stateStore, state);
        status_.enabled = false;
        status_.runningCount = 0;
        publishStatus();
    });
}

Async<MirrorPurgeResult> DshMirrorEngine::purgeAll(std::optional<UsageAccountContext> context) {
    return isolated<MirrorPurgeResult>([this, context = std::move(context)]() -> Async<MirrorPurgeResult> {
        assertOnStrand();
        stopOnStrand();
        // A context given by the caller replaces the engine's own provider, so the state and the
        // relay copies of that particular account are purged. Without usable credentials a default
        // result is returned, with the loop already stopped.
        const auto account = credentials(context);
        if (!account)
            co_return MirrorPurgeResult{};
        const MirrorStateStore stateStore = store(account->context);
        MirrorState state = stateStore.load();
        const kit::MirrorSessionWriter writer = c_.writerFactory(account->context, account->keySeed);

        MirrorPurgeResult result = co_await MirrorRelayCopies::purge(writer, account->context.machineId,
                                                                     state, c_.scanner.allSessionIds());
        // Sessions still in the state after the purge are stored again, so a later call can load
        // them; an empty state has its stored form removed instead. A failed removal does not
        // alter the result returned.
        if (!state.sessions.empty()) {
            save(stateStore, state);
        } else {
            try {
                stateStore.remove();
            } catch (...) {
            }
        }
        status_.mirroredCount = MirrorRelayCopies::mirroredCount(state);
        status_.runningCount = 0;
        publishStatus();
        co_return result;
    });
}

// --- strand helpers ---

std::optional<DshMirrorEngine::Account>
DshMirrorEngine::credentials(const std::optional<UsageAccountContext>& override) const {
    std::optional<UsageAccountContext> context = override;
    if (!context && c_.context)
        context = c_.context();
    if (!context || context->machineId.empty())
        return std::nullopt;
    // The machine key wins when the context has one, and the master secret is the fallback. With
    // neither, no account is returned, just as with an empty machine id.
    const auto& seed = context->machineKey ? context->machineKey : context->masterSecret;
    if (!seed)
        return std::nullopt;
    return Account{*context, *seed};
}

// Directory, content public key and server address all go into the store, so callers must build
// the store and the writer from the same context to keep state and relay copies matched.
MirrorStateStore DshMirrorEngine::store(const UsageAccountContext& context) const {
    MirrorStateStore stateStore;
    stateStore.directory = c_.stateDirectory;
    stateStore.accountKey = context.contentPublicKey;
    stateStore.serverURL = context.serverURL.string();
    return stateStore;
}

bool DshMirrorEngine::switchedOn(const TerminalMirrorSettings& settings) const {
    return settings.enabled && c_.dshEnabled();
}

void DshMirrorEngine::save(const MirrorStateStore& stateStore, const MirrorState& state) {
    try {
        // The state is copied because it arrives const, and each save stamps the current version
        // whatever version was loaded.
        MirrorState copy = state;
        copy.version = MirrorState::currentVersion;
        stateStore.save(copy);
    } catch (...) {
        // A missed save costs only re-reading; progress is saved again by the next pass.
    }
}

void DshMirrorEngine::stopOnStrand() {
    assertOnStrand();
    // A fresh notifier drops whatever the old one had gathered. The generation rises by one with
    // each stop, so a number remembered from before, say 4, no longer matches the 5 held now.
    notifier_ = MirrorTurnNotifier(MirrorAgent::dsh(), c_.limiter);
    ++generation_;
    loop_.cancel();
    loop_ = platform::TaskHandle();
}

void DshMirrorEngine::publishStatus() {
    if (c_.onStatus)
        c_.onStatus(status_);
}

void DshMirrorEngine::setProblem(const std::string& text) {
    assertOnStrand();
    status_.errorMessage = text;
    // Only a text that differs from the last one reported reaches onProblem, while the status is
    // published on each call. For A, A, B that makes two problem reports and three status
    // publications.
    if (!lastProblem_ || *lastProblem_ != text) {
        lastProblem_ = text;
        if (c_.onProblem)
            c_.onProblem(text);
    }
    publishStatus();
}

kit::MirrorSessionDescriptor DshMirrorEngine::descriptor(const std::string& sessionId,
                                                         const UsageAccountContext& context,
                                                         const std::string& path, std::string name) const {
    kit::MirrorSessionDescriptor d;
    // The dsh session id travels in claudeSessionId, so flavor and agent are what mark the session
    // as a dsh one.
    d.claudeSessionId = sessionId;
    d.machineId = context.machineId;
    d.host = c_.hostName;
    d.path = path;
    d.name = std::move(name);
    d.os = std::string(kit::MirrorSessionDescriptor::linuxOS);
    d.runningSource = "heuristic";
    d.flavor = "dsh";
    d.isMirror = true;
    d.agent = std::string(kit::TerminalMirrorInfo::dshAgent);
    d.shared = false;
    return d;
}

} // namespace zentrova::app
