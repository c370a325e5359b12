#include "app/Mirror/Engines/MirrorEngineCore.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/Mirror/Engines/MirrorLoopSignals.hpp"
#include "app/Mirror/Engines/MirrorRelayCopies.hpp"
#include "app/Sessions/MirrorReplyTracker.hpp"
#include "domain/Localization/ZVLocalizer.hpp"
#include "platform/Log.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/watch/FolderWatch.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <stdexcept>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

namespace {

const platform::Logger& mirrorLog() {
    static const platform::Logger logger(platform::logSubsystem, "mirror");
    return logger;
}

Async<void> sendDetached(std::shared_ptr<const MirrorPushSending> push, MirrorPushEvent event) {
    try {
        auto sending = push->send(std::move(event));
        co_await std::move(sending);
    } catch (...) {
        // A push is best effort; its outcome is never the sync's business.
    }
}

MirrorSessionState freshWithPath(const std::string& path) {
    MirrorSessionState fresh;
    fresh.path = path;
    return fresh;
}

} // namespace

MirrorEngineCore::MirrorEngineCore(Shared shared, MirrorAgent agent, std::string markerAgent,
                                   platform::Executor executor)
    : platform::Actor(executor)
    , s_(std::move(shared))
    , executor_(std::move(executor))
    , agent_(std::move(agent))
    , markerAgent_(std::move(markerAgent))
    , notifier_(agent_, s_.limiter) {
    if (!s_.clock)
        throw std::invalid_argument("MirrorEngineCore needs a clock");
    if (!s_.sleeper)
        throw std::invalid_argument("MirrorEngineCore needs a sleeper");
}

MirrorEngineCore::~MirrorEngineCore() {
    loop_.cancel();
}

std::chrono::seconds MirrorEngineCore::nextWait(int consecutiveFailures, int runningCount) {
    if (consecutiveFailures <= 0)
        return std::chrono::seconds(runningCount > 0 ? 10 : 30);
    const int exponent = std::min(consecutiveFailures, 6);
    return std::chrono::seconds(std::min<std::int64_t>(10LL << exponent, 120));
}

// --- the loop ---

Async<void> MirrorEngineCore::start(std::chrono::milliseconds initialDelay) {
    return isolated([this, initialDelay]() -> Async<void> {
        assertOnStrand();
        startedAt_ = s_.clock->now();
        loop_.cancel();
        wake_ = std::make_shared<MirrorLoopWake>();
        std::erase_if(loopEnds_, [](const platform::OneShotEvent& end) { return end.isSet(); });
        platform::OneShotEvent end;
        loopEnds_.push_back(end);
        std::weak_ptr<MirrorEngineCore> weak = weak_from_this();
        loop_ = platform::Runtime::spawn(
            strand(), [weak, wake = wake_, initialDelay] { return runLoop(weak, wake, initialDelay); },
            [end](std::exception_ptr) { end.set(); });
        if (s_.watchFolders && !watch_) {
            watch_ = platform::FolderWatch::start(watchedFolders(), [weak, strand = strand()] {
                boost::asio::post(strand, [weak] {
                    if (auto self = weak.lock(); self && self->wake_)
                        self->wake_->note();
                });
            });
        }
        co_return;
    });
}

Async<void> MirrorEngineCore::runLoop(std::weak_ptr<MirrorEngineCore> weak,
                                      std::shared_ptr<MirrorLoopWake> wake,
                                      std::chrono::milliseconds initialDelay) {
    std::shared_ptr<platform::Sleeper> sleeper;
    std::shared_ptr<const platform::Clock> clock;
    {
        auto self = weak.lock();
        if (!self)
            co_return;
        sleeper = self->s_.sleeper;
        clock = self->s_.clock;
    }
    if (initialDelay > std::chrono::milliseconds::zero()) {
        try {
            auto sleep = sleeper->sleep(initialDelay);
            co_await std::move(sleep);
        } catch (...) {
            // Cut short: the first pass only runs sooner, and an engine gone ends the loop below.
        }
    }
    for (;;) {
        try {
            auto check = platform::throwIfCancelled();
            co_await std::move(check);
        } catch (...) {
            co_return;
        }
        std::chrono::seconds wait{30};
        bool failing = false;
        platform::Clock::MonotonicTime began;
        {
            auto self = weak.lock();
            if (!self)
                co_return;
            if (self->watch_)
                self->watch_->refresh();
            wake->rearm();
            began = clock->monotonicNow();
            auto passing = self->pass();
            co_await std::move(passing);
            if (self->pacesItself()) {
                auto pacing = self->pace(wake, began);
                if (!co_await std::move(pacing))
                    co_return;
                continue;
            }
            failing = self->consecutiveFailures_ > 0;
            wait = nextWait(self->consecutiveFailures_, self->status_.runningCount);
        }
        if (failing) {
            // Backing off: changes wait for the pacing too, so a failing relay is not asked more often.
            try {
                auto sleep = sleeper->sleep(wait);
                co_await std::move(sleep);
            } catch (...) {
                // A back-off cut short only brings the next pass forward.
            }
            continue;
        }
        // The pacing is the floor: a change cuts the wait short, yet passes that changes start keep
        // their spacing.
        bool slept = false;
        try {
            auto sleeping = MirrorLoopWake::sleep(wake, *sleeper, wait);
            slept = co_await std::move(sleeping);
        } catch (...) {
            // Counts as woken early: the spacing below still holds.
        }
        if (slept || !wake->changed())
            continue;
        const auto since = clock->monotonicNow() - began;
        if (since < MirrorLoopWake::spacing) {
            try {
                auto spacing = sleeper->sleep(MirrorLoopWake::spacing - since);
                co_await std::move(spacing);
            } catch (...) {
                // Spacing cut short only brings the next pass forward.
            }
        }
    }
}

void MirrorEngineCore::noteChange() {
    boost::asio::post(strand(), [weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->wake_)
            self->wake_->note();
    });
}

Async<void> MirrorEngineCore::stop() {
    return isolated([this]() -> Async<void> {
        stopOnStrand();
        auto ended = waitForLoopEnds(loopEnds_);
        co_await std::move(ended);
    });
}

void MirrorEngineCore::stopOnStrand() {
    assertOnStrand();
    notifier_ = MirrorTurnNotifier(agent_, s_.limiter);
    forgetRunMemory();
    ++generation_;
    loop_.cancel();
    loop_ = platform::TaskHandle();
    watch_.reset();
}

// --- what an engine may change ---

Async<bool> MirrorEngineCore::pace(std::shared_ptr<MirrorLoopWake> wake,
                                   platform::Clock::MonotonicTime began) {
    (void)wake;
    (void)began;
    co_return true;
}

Async<void> MirrorEngineCore::beforeVanishedEnds(Pass& pass, const std::string& id,
                                                 const MirrorSessionState& entry) {
    (void)pass;
    (void)id;
    (void)entry;
    co_return;
}

Async<void> MirrorEngineCore::endRunning(const Account& account, const kit::MirrorSessionWriter& writer,
                                         MirrorState& state) {
    (void)account;
    auto archiving = MirrorRelayCopies::archiveRunning(writer, state);
    co_await std::move(archiving);
}

// --- public operations ---

Async<void> MirrorEngineCore::tick() {
    return isolated([this]() -> Async<void> { co_await pass(); });
}

Async<TerminalMirrorStatus> MirrorEngineCore::status() {
    return isolated<TerminalMirrorStatus>([this]() -> Async<TerminalMirrorStatus> { co_return status_; });
}

Async<std::vector<std::string>> MirrorEngineCore::runningPeltoSessionIds() {
    return isolated<std::vector<std::string>>([this]() -> Async<std::vector<std::string>> {
        assertOnStrand();
        std::vector<std::string> ids;
        const auto account = credentials(std::nullopt);
        if (!account)
            co_return ids;
        const MirrorState state = store(account->context).load();
        for (const auto& [id, entry] : state.sessions)
            if (MirrorRelayCopies::isRunning(entry))
                ids.push_back(*entry.peltoSessionId);
        co_return ids;
    });
}

Async<void> MirrorEngineCore::stopAndEndRunning() {
    return isolated([this]() -> Async<void> {
        assertOnStrand();
        stopOnStrand();
        auto ended = waitForLoopEnds(loopEnds_);
        co_await std::move(ended);
        endingBegins();
        const auto account = credentials(std::nullopt);
        if (!account)
            co_return;
        const MirrorStateStore stateStore = store(account->context);
        MirrorState state = stateStore.load();
        const kit::MirrorSessionWriter writer = s_.writerFactory(account->context, account->keySeed);
        auto ending = endRunning(*account, writer, state);
        co_await std::move(ending);
        saveQuietly(stateStore, std::move(state));
        status_.enabled = false;
        status_.runningCount = 0;
        publishStatus();
    });
}

Async<MirrorPurgeResult> MirrorEngineCore::purgeAll(std::optional<UsageAccountContext> context) {
    return isolated<MirrorPurgeResult>([this, context = std::move(context)]() -> Async<MirrorPurgeResult> {
        assertOnStrand();
        stopOnStrand();
        auto ended = waitForLoopEnds(loopEnds_);
        co_await std::move(ended);
        endingBegins();
        const auto account = credentials(context);
        if (!account)
            co_return MirrorPurgeResult{};
        const MirrorStateStore stateStore = store(account->context);
        MirrorState state = stateStore.load();
        const kit::MirrorSessionWriter writer = s_.writerFactory(account->context, account->keySeed);
        MirrorPurgeResult result =
            co_await MirrorRelayCopies::purge(writer, account->context.machineId, state, sessionIdsOnDisk());
        if (!state.sessions.empty()) {
            saveQuietly(stateStore, state);
        } else {
            try {
                stateStore.remove();
            } catch (...) {
                mirrorLog().error("removing the mirror state after the purge failed");
            }
        }
        status_.mirroredCount = MirrorRelayCopies::mirroredCount(state);
        status_.runningCount = 0;
        publishStatus();
        co_return result;
    });
}

// --- account, state and reports ---

std::optional<MirrorEngineCore::Account>
MirrorEngineCore::credentials(const std::optional<UsageAccountContext>& override) const {
    std::optional<UsageAccountContext> context = override;
    if (!context && s_.context)
        context = s_.context();
    if (!context || context->machineId.empty())
        return std::nullopt;
    const auto& seed = context->machineKey ? context->machineKey : context->masterSecret;
    if (!seed)
        return std::nullopt;
    return Account{*context, *seed};
}

MirrorStateStore MirrorEngineCore::store(const UsageAccountContext& context) const {
    MirrorStateStore stateStore;
    stateStore.directory = s_.stateDirectory;
    stateStore.accountKey = context.contentPublicKey;
    stateStore.serverURL = context.serverURL.string();
    return stateStore;
}

void MirrorEngineCore::saveQuietly(const MirrorStateStore& stateStore, MirrorState state) const {
    try {
        state.version = MirrorState::currentVersion;
        stateStore.save(state);
    } catch (...) {
        // A missed save costs only re-reading; progress is saved again by the next pass.
    }
}

void MirrorEngineCore::publishStatus() {
    if (s_.onStatus)
        s_.onStatus(status_);
}

void MirrorEngineCore::setProblem(const std::string& text) {
    assertOnStrand();
    status_.errorMessage = text;
    if (!lastProblem_ || *lastProblem_ != text) {
        lastProblem_ = text;
        if (s_.onProblem)
            s_.onProblem(text);
    }
    publishStatus();
}

kit::MirrorSessionDescriptor MirrorEngineCore::descriptor(const std::string& id,
                                                          const UsageAccountContext& context,
                                                          const std::string& path, std::string name) const {
    kit::MirrorSessionDescriptor d;
    d.claudeSessionId = id;
    d.machineId = context.machineId;
    d.host = s_.hostName;
    d.path = path;
    d.name = std::move(name);
    d.os = std::string(kit::MirrorSessionDescriptor::linuxOS);
    d.runningSource = "heuristic";
    d.flavor = agent_.flavor;
    d.isMirror = true;
    d.agent = markerAgent_;
    d.shared = false;
    return d;
}

std::string MirrorEngineCore::localized(const std::string& key) {
    const auto bundle = AppResources::bundle();
    return domain::ZVLocalizer::string(key, bundle.get(), domain::ZVLanguage::resolved());
}

// --- the pass's shared steps ---

namespace {

/// Sets a flag for the duration of a pass; a plain class, so it is safe in a coroutine frame.
class PassFlag {
public:
    explicit PassFlag(bool& flag)
        : flag_(flag) {
        flag_ = true;
    }
    PassFlag(const PassFlag&) = delete;
    PassFlag& operator=(const PassFlag&) = delete;
    ~PassFlag() { flag_ = false; }

private:
    bool& flag_;
};

} // namespace

Async<void> MirrorEngineCore::pass() {
    assertOnStrand();
    if (polling_)
        co_return;
    PassFlag polling(polling_);
    passBegins();
    auto opened = openPass();
    if (!opened)
        co_return;
    auto syncing = syncAll(*opened);
    if (!co_await std::move(syncing))
        co_return;
    auto closing = closePass(*opened);
    co_await std::move(closing);
}

std::optional<MirrorEngineCore::Pass> MirrorEngineCore::openPass() {
    assertOnStrand();
    TerminalMirrorSettings settings = s_.settings ? s_.settings() : TerminalMirrorSettings{};
    status_.enabled = switchedOn(settings);
    if (!status_.enabled) {
        publishStatus();
        return std::nullopt;
    }
    auto account = credentials(std::nullopt);
    if (!account) {
        const auto bundle = AppResources::bundle();
        setProblem(domain::ZVLocalizer::string("等待绑定账号和后台服务", bundle.get(),
                                               domain::ZVLanguage::resolved()));
        return std::nullopt;
    }
    MirrorStateStore stateStore = store(account->context);
    MirrorState state = stateStore.load();
    kit::MirrorSessionWriter writer = s_.writerFactory(account->context, account->keySeed);
    Pass pass{generation_,
              std::move(settings),
              std::move(*account),
              std::move(stateStore),
              std::move(state),
              std::move(writer),
              s_.clock->now(),
              {},
              {},
              {},
              std::nullopt,
              0};
    notifier_.markLive(pass.now);
    return pass;
}

bool MirrorEngineCore::stillOn(Pass& pass) {
    pass.settings = s_.settings ? s_.settings() : TerminalMirrorSettings{};
    return switchedOn(pass.settings) && current(pass);
}

MirrorSessionState MirrorEngineCore::entryOf(const Pass& pass, const std::string& id) {
    const auto stored = pass.state.sessions.find(id);
    return stored != pass.state.sessions.end() ? stored->second : MirrorSessionState{};
}

Async<bool> MirrorEngineCore::settle(Pass& pass, Async<void> syncing, MirrorSessionState& entry) {
    assertOnStrand();
    const bool hadRelaySession = entry.peltoSessionId.has_value();
    std::exception_ptr failure;
    try {
        co_await std::move(syncing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (MirrorRelayCopies::relayForgot(failure))
            entry = MirrorSessionState{}; // mirrored afresh by a later pass
        else
            pass.error = MirrorEngineSteps::describe(failure);
    }
    if (!current(pass))
        co_return false;
    if (!hadRelaySession && entry.peltoSessionId)
        ++pass.started;
    if (entry.path)
        pass.knownProjects.insert(*entry.path);
    co_return true;
}

void MirrorEngineCore::checkpoint(Pass& pass) {
    if (s_.clock->now() - pass.lastCheckpoint < std::chrono::seconds(5))
        return;
    MirrorState copy = pass.state;
    stamp(copy);
    saveQuietly(pass.store, std::move(copy));
    pass.lastCheckpoint = s_.clock->now();
}

Async<void> MirrorEngineCore::closePass(Pass& pass) {
    assertOnStrand();
    {
        auto ending = MirrorRelayCopies::endVanished(
            pass.writer, pass.state, pass.candidateIds, quietTicks_, [this, &pass] { return current(pass); },
            pass.error,
            [this, &pass](const std::string& id, const MirrorSessionState& entry) {
                return beforeVanishedEnds(pass, id, entry);
            });
        if (!co_await std::move(ending))
            co_return;
    }
    if (!current(pass))
        co_return;
    if (s_.presence) {
        auto backfilling = backfill(pass);
        co_await std::move(backfilling);
    }
    if (!current(pass))
        co_return;

    std::set<std::string> kept;
    for (const auto& [id, entry] : pass.state.sessions)
        kept.insert(id);
    const auto forget = [&kept](auto& map) {
        std::erase_if(map, [&](const auto& item) { return !kept.count(item.first); });
    };
    forget(quietTicks_);
    forget(lastAlive_);
    prune(kept);
    notifier_.prune(kept);
    MirrorEngineSteps::capState(pass.state, stateCap());
    stamp(pass.state);
    saveQuietly(pass.store, pass.state);

    status_.mirroredCount = 0;
    status_.runningCount = 0;
    for (const auto& [id, entry] : pass.state.sessions) {
        if (entry.peltoSessionId && !entry.managed) {
            ++status_.mirroredCount;
            if (!entry.ended)
                ++status_.runningCount;
        }
    }
    status_.knownProjects.assign(pass.knownProjects.begin(), pass.knownProjects.end());
    if (pass.error) {
        ++consecutiveFailures_;
        setProblem(*pass.error);
    } else {
        consecutiveFailures_ = 0;
        lastProblem_.reset();
        status_.errorMessage.reset();
        status_.lastSyncAt = pass.now;
        publishStatus();
    }
}

// --- the syncs' shared steps ---

Async<bool> MirrorEngineCore::leaveIfExcluded(const TerminalMirrorSettings& settings,
                                              const std::string& directory, MirrorSessionState& session,
                                              const kit::MirrorSessionWriter& writer) {
    if (!settings.isExcluded(directory))
        co_return false;
    if (session.peltoSessionId) {
        auto deletion = writer.api()->deleteMirrorSession(*session.peltoSessionId);
        co_await std::move(deletion);
    }
    session = freshWithPath(directory);
    co_return true;
}

Async<void> MirrorEngineCore::leaveToDaemon(const std::string& directory, MirrorSessionState& session,
                                            const kit::MirrorSessionWriter& writer) {
    if (session.peltoSessionId) {
        try {
            auto deletion = writer.api()->deleteMirrorSession(*session.peltoSessionId);
            co_await std::move(deletion);
        } catch (...) {
            // The daemon mirrors the session from now on; the old copy stays on the relay.
            mirrorLog().error("deleting the relay copy of a session left to the daemon failed");
        }
    }
    session = freshWithPath(directory);
    session.managed = true;
}

bool MirrorEngineCore::waitsForAnswer(MirrorSessionState& session, bool sawAnswer, WallTime::duration age,
                                      bool readHead) {
    if (sawAnswer || age > std::chrono::seconds(60))
        return false;
    if (readHead)
        session.path.reset();
    return true;
}

Async<void> MirrorEngineCore::open(MirrorSessionState& session, const kit::MirrorSessionWriter& writer,
                                   kit::MirrorSessionDescriptor described) {
    const auto hints = described.hints;
    auto ensuring = writer.ensureSession(std::move(described));
    session.peltoSessionId = co_await std::move(ensuring);
    if (hints.userMessageCount)
        session.hintedCount = hints.userMessageCount;
    if (hints.backgroundReason)
        session.hintedBackground = hints.backgroundReason;
    session.ended = false;
}

Async<void> MirrorEngineCore::appendAndPreview(MirrorSessionState& session, const std::string& id, bool any,
                                               std::vector<kit::MirrorOutgoingMessage> messages,
                                               const std::vector<MirrorReplySignal>& signals,
                                               const UsageAccountContext& context,
                                               const kit::MirrorSessionWriter& writer, WallTime now) {
    std::map<std::string, std::int64_t> sequences;
    if (any) {
        auto appending = writer.append(std::move(messages), *session.peltoSessionId, context.machineId, id);
        sequences = co_await std::move(appending);
    }
    if (s_.presence) {
        auto preview = MirrorReplyTracker::sync(signals, sequences, session, id, id, context.machineId, now,
                                                writer, s_.presence);
        co_await std::move(preview);
    }
}

void MirrorEngineCore::announce(const std::vector<MirrorTurnCompletion>& completions, const std::string& id,
                                const std::string& relayId, WallTime now) {
    auto event = notifier_.evaluate(completions, id, relayId, now);
    if (event && s_.push)
        platform::Runtime::spawn(executor_,
                                 [push = s_.push, event = *event] { return sendDetached(push, event); });
}

Async<bool> MirrorEngineCore::keepAliveOrEnd(MirrorSessionState& session, const std::string& id,
                                             const std::string& relayId, bool running, bool firstSight,
                                             WallTime now, const kit::MirrorSessionWriter& writer) {
    if (running) {
        quietTicks_[id] = 0;
        const auto last = lastAlive_.find(id);
        if (last == lastAlive_.end() || now - last->second >= std::chrono::seconds(25)) {
            lastAlive_[id] = now;
            if (s_.presence) {
                auto alive = s_.presence->alive(relayId);
                co_await std::move(alive);
            }
        }
        co_return false;
    }
    if (session.ended)
        co_return false;
    const int ticks = ++quietTicks_[id];
    if (ticks < 2 && !firstSight)
        co_return false;
    auto archive = writer.api()->archiveMirrorSession(relayId);
    co_await std::move(archive);
    session.ended = true;
    lastAlive_.erase(id);
    co_return true;
}

} // namespace zentrova::app
