// g++ 12 misreads asio's coroutine frame allocator here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Service/TerminalInjectService.hpp"

#include "app/Inject/Service/SystemTerminalBridgeScanner.hpp"
#include "app/Inject/Service/TerminalInjectServiceHandoffAdapter.hpp"
#include "app/Inject/Service/TerminalInjectServiceInjectorAdapter.hpp"
#include "app/Inject/Service/TimedTransport.hpp"
#include "app/Sessions/MirrorState.hpp"
#include "app/Sessions/MirrorStateStore.hpp"
#include "app/Sessions/PeltoDaemonControlClient.hpp"
#include "app/Sessions/SystemTerminalProcessProbe.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Inject/TerminalInject.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "platform/Files.hpp"
#include "platform/RepeatedFailureLog.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Deadline.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <stdexcept>

namespace zentrova::app {

using platform::Async;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

// Ends a pass early from inside its work, so that the side jobs running beside it are cancelled.
struct PassEnded {};

// The pause's end by a wake; the pause's deadline ends it by cancellation, which is no error here.
Async<void> woken(platform::OneShotEvent event) {
    try {
        co_await event.wait();
    } catch (...) {
        // Cancelled by the pause's deadline: the pause is over all the same.
    }
}

const platform::Executor& requiredExecutor(const TerminalInjectService::Configuration& c) {
    if (!c.executor)
        throw std::invalid_argument("TerminalInjectService needs an executor");
    if (c.clock == nullptr)
        throw std::invalid_argument("TerminalInjectService needs a clock");
    if (!c.sleeper)
        throw std::invalid_argument("TerminalInjectService needs a sleeper");
    if (!c.transferClock)
        throw std::invalid_argument("TerminalInjectService needs a transfer clock");
    if (c.diagnostics == nullptr)
        throw std::invalid_argument("TerminalInjectService needs a diagnostics ring");
    return *c.executor;
}

} // namespace

// What ends the loop's pause early, touched on the strand only: the event of the pause under way, or
// a change seen during a pass, which the next pause then skips.
struct TerminalInjectService::LoopWake {
    std::optional<platform::OneShotEvent> pause;
    bool pending = false;

    void fire() {
        if (pause)
            pause->set();
        else
            pending = true;
    }
};

const platform::Logger& TerminalInjectService::log() {
    static const platform::Logger logger(platform::logSubsystem, "terminal-attachments");
    return logger;
}

TerminalInjectService::TerminalInjectService(Configuration c)
    : platform::Actor(requiredExecutor(c))
    , injector_(std::move(c.injector))
    , transportFactory_(std::move(c.transportFactory))
    , contextProvider_(std::move(c.context))
    , enabledProvider_(std::move(c.enabled))
    , stateDirectory_(std::move(c.stateDirectory))
    , onWriteProblem_(std::move(c.onWriteProblem))
    , handledStore_(stateDirectory_ / "inject-handled.json",
                    [this](const auto& file, const auto& error) { noteStateWrite(file, error); })
    , inFlightStore_(stateDirectory_ / TerminalInjectInFlightStore::fileName,
                     [this](const auto& file, const auto& error) { noteStateWrite(file, error); })
    , clock_(c.clock)
    , sleeper_(c.sleeper)
    , transferClock_(std::move(c.transferClock))
    , attachmentTransportFactory_(std::move(c.attachmentTransport))
    , attachmentInbox_(std::move(c.attachmentInbox))
    , handoffCommandProvider_(std::move(c.handoffCommand))
    , handoffFactory_(std::move(c.handoff))
    , onHandedOff_(std::move(c.onHandedOff))
    , choicePush_(std::move(c.choicePush))
    , daemonOwned_(std::move(c.daemonOwned))
    , daemonStateFile_(std::move(c.daemonStateFile))
    , diagnostics_(c.diagnostics)
    , choiceLimiter_(
          std::make_shared<MirrorPushLimiter>(std::chrono::seconds(5), 12, std::chrono::seconds(300)))
    , bridgeScanner_(std::move(c.bridgeScanner))
    , bridgeStore_(stateDirectory_ / "direct-sessions.json",
                   [this](const auto& file, const auto& error) { noteStateWrite(file, error); })
    , keyChanges_(std::move(c.keyChanges))
    , wake_(std::make_shared<LoopWake>()) {
    // The application's injector brings the defaults: its registry for the bridge scanner and the
    // terminal hosts' handoff over it.
    const auto* adapter = dynamic_cast<const TerminalInjectServiceInjectorAdapter*>(injector_.get());
    if (((!handoffFactory_ && adapter) || !bridgeScanner_) && !c.processes)
        throw std::invalid_argument(
            "TerminalInjectService needs a process listing for its scanner and hand-off");
    if (!handoffFactory_ && adapter)
        handoffFactory_ = TerminalInjectServiceHandoffAdapter::productionFactory(
            adapter->injector(), *sleeper_, *c.executor, c.processes);
    if (!bridgeScanner_)
        bridgeScanner_ = defaultScanner(adapter ? adapter->registry() : nullptr, c.processes);
    // The state folder is this service's: what a killed process's writes left in it goes first.
    platform::Files::removeStaleTemporaries(stateDirectory_);
    for (auto& [sessionId, entry] : bridgeStore_.load(now()))
        record(sessionId).bridge = std::move(entry);
    auto loaded = handledStore_.load(now());
    handled_ = std::move(loaded.handled);
    handledAcks_ = std::move(loaded.acks);
    // A request whose outcome was marked but whose in-flight record outlived the mark is done.
    inFlight_ = inFlightStore_.load(now());
    if (std::erase_if(inFlight_, [&](const auto& item) { return handled_.contains(item.first); }) > 0)
        inFlightStore_.save(inFlight_);
}

TerminalInjectService::~TerminalInjectService() {
    loop_.cancel();
    changesListener_.cancel();
}

std::shared_ptr<TerminalBridgeScanning>
TerminalInjectService::defaultScanner(std::shared_ptr<ClaudeSessionRegistryReading> registry,
                                      std::shared_ptr<const platform::ProcessListing> processes) {
    auto command = handoffCommandProvider_;
    auto stateFile = daemonStateFile_;
    SystemTerminalBridgeScanner::DaemonSource daemon = [command,
                                                        stateFile]() -> std::shared_ptr<PeltoDaemonListing> {
        std::optional<std::filesystem::path> file;
        if (command)
            if (auto current = command())
                file = current->daemonStateFile;
        if (!file && stateFile)
            file = stateFile();
        if (!file || file->empty())
            return nullptr;
        return std::make_shared<PeltoDaemonControlClient>(*file);
    };
    auto probe = std::make_shared<SystemTerminalProcessProbe>(processes);
    return std::make_shared<SystemTerminalBridgeScanner>(std::move(probe), std::move(registry),
                                                         std::move(daemon), std::move(processes));
}

bool TerminalInjectService::SessionState::empty() const {
    return !lastWatchAt && acks.empty() && !dirty && !published && !publishTail && !snapshot && !reopening &&
           fileStamps.empty() && !handoff && !handedOff && !keyId && !bridge && !pin && !daemonOwnedPush &&
           !bridgeKeyPublishedAt && !announcedChoice && approvalSeen == 0 && !approvalAnnounced;
}

TerminalInjectService::SessionState& TerminalInjectService::record(const std::string& sessionId) {
    return sessions_[sessionId];
}

const TerminalInjectService::SessionState*
TerminalInjectService::findRecord(const std::string& sessionId) const {
    const auto it = sessions_.find(sessionId);
    return it == sessions_.end() ? nullptr : &it->second;
}

TerminalInjectService::SessionState* TerminalInjectService::findRecord(const std::string& sessionId) {
    const auto it = sessions_.find(sessionId);
    return it == sessions_.end() ? nullptr : &it->second;
}

bool TerminalInjectService::handoffRunning(const std::string& sessionId) const {
    const auto* r = findRecord(sessionId);
    return r && r->handoff;
}

bool TerminalInjectService::isDirty(const std::string& sessionId) const {
    const auto* r = findRecord(sessionId);
    return r && r->dirty;
}

bool TerminalInjectService::isPublished(const std::string& sessionId) const {
    const auto* r = findRecord(sessionId);
    return r && r->published;
}

void TerminalInjectService::eraseIfEmpty(const std::string& sessionId) {
    if (const auto it = sessions_.find(sessionId); it != sessions_.end() && it->second.empty())
        sessions_.erase(it);
}

std::map<std::string, TerminalBridgeEntry> TerminalInjectService::bridgeTable() const {
    std::map<std::string, TerminalBridgeEntry> table;
    for (const auto& [id, r] : sessions_)
        if (r.bridge)
            table[id] = *r.bridge;
    return table;
}

TerminalInjectService::WallTime TerminalInjectService::now() const {
    return clock_->now();
}

std::int64_t TerminalInjectService::nowMs() const {
    return kit::TerminalInject::nowMilliseconds(now());
}

namespace {

std::string stateWriteProblemText(const StateFileWriteProblem& problem) {
    return problem.file.filename().string() + " could not be written: " + problem.error;
}

} // namespace

std::optional<std::string> TerminalInjectService::lastError() const {
    std::lock_guard guard(readable_);
    if (lastError_ || writeProblems_.empty())
        return lastError_;
    return stateWriteProblemText(writeProblems_.begin()->second);
}

std::optional<std::string> TerminalInjectService::writeProblem() const {
    std::lock_guard guard(readable_);
    if (writeProblems_.empty())
        return std::nullopt;
    return stateWriteProblemText(writeProblems_.begin()->second);
}

void TerminalInjectService::noteStateWrite(const std::filesystem::path& file,
                                           const std::optional<std::string>& error) {
    const auto name = file.filename().string();
    const auto first = [this]() -> std::optional<StateFileWriteProblem> {
        if (writeProblems_.empty())
            return std::nullopt;
        return writeProblems_.begin()->second;
    };
    std::optional<StateFileWriteProblem> before;
    std::optional<StateFileWriteProblem> after;
    bool fresh = false;
    {
        std::lock_guard guard(readable_);
        before = first();
        if (!error)
            writeProblems_.erase(name);
        else if (!writeProblems_.contains(name)) {
            writeProblems_[name] = StateFileWriteProblem{file, *error};
            fresh = true;
        }
        after = first();
    }
    // Once per spell of failures of one file: a full disk would otherwise log on every save.
    if (fresh)
        log().error("state file not written: " + file.string() + ": " + *error);
    if (before != after && onWriteProblem_)
        onWriteProblem_(after);
}

std::optional<std::string> TerminalInjectService::noteStoreProblem() const {
    std::lock_guard guard(readable_);
    return noteStoreProblem_;
}

void TerminalInjectService::setLastError(std::optional<std::string> text) {
    std::lock_guard guard(readable_);
    lastError_ = std::move(text);
}

// --- loop ---

void TerminalInjectService::start() {
    loop_.cancel();
    changesListener_.cancel();
    std::weak_ptr<TerminalInjectService> weak = weak_from_this();
    auto sleeper = sleeper_;
    auto wake = wake_;
    loop_ = platform::Runtime::spawn(strand(), [weak, sleeper, wake]() -> Async<void> {
        // The first pass runs at once and lists whatever changed before it.
        wake->pending = false;
        for (;;) {
            try {
                auto check = platform::throwIfCancelled();
                co_await std::move(check);
            } catch (...) {
                co_return;
            }
            std::chrono::milliseconds delay = std::chrono::seconds(5);
            {
                auto self = weak.lock();
                if (!self)
                    co_return;
                try {
                    auto pass = self->tick();
                    co_await std::move(pass);
                } catch (...) {
                    // tick() keeps a pass's own failures; only cancellation gets here, and the
                    // check at the top of the loop ends it.
                }
                delay = self->nextDelay();
            }
            // A change that came during the pass may not have been listed by it.
            if (wake->pending) {
                wake->pending = false;
                continue;
            }
            try {
                wake->pause.emplace();
                auto pause = platform::withDeadline(*sleeper, delay, woken(*wake->pause));
                co_await std::move(pause);
            } catch (...) {
                // The pause ends early; the check at the top of the loop ends it when cancelled.
            }
            wake->pause.reset();
            wake->pending = false;
        }
    });
    if (!keyChanges_)
        return;
    auto changes = keyChanges_;
    changesListener_ = platform::Runtime::spawn(strand(), [weak, sleeper, changes]() -> Async<void> {
        for (;;) {
            std::optional<std::vector<std::string>> keys;
            try {
                auto next = changes();
                keys = co_await std::move(next);
            } catch (...) {
                if (platform::isCancellation(std::current_exception()))
                    co_return;
            }
            if (!keys) {
                // No connection: polling carries on alone; look again after the idle pause, unless
                // the service went while the wait for a change ended.
                if (weak.expired())
                    co_return;
                try {
                    auto pause = sleeper->sleep(std::chrono::seconds(5));
                    co_await std::move(pause);
                } catch (...) {
                    co_return;
                }
                continue;
            }
            const bool inbox = std::any_of(keys->begin(), keys->end(), [](const std::string& key) {
                return key.starts_with(kit::TerminalInject::inboxPrefix);
            });
            if (!inbox)
                continue;
            auto self = weak.lock();
            if (!self)
                co_return;
            self->assertOnStrand();
            self->wake_->fire();
        }
    });
}

void TerminalInjectService::stop() {
    loop_.cancel();
    loop_ = platform::TaskHandle();
    changesListener_.cancel();
    changesListener_ = platform::TaskHandle();
}

void TerminalInjectService::inboxChanged() {
    std::weak_ptr<TerminalInjectService> weak = weak_from_this();
    boost::asio::post(strand(), [weak] {
        if (auto self = weak.lock())
            self->wake_->fire();
    });
}

Async<void> TerminalInjectService::onStrand(std::function<void(TerminalInjectService&)> body) {
    return isolated([this, body = std::move(body)]() -> Async<void> {
        assertOnStrand();
        body(*this);
        co_return;
    });
}

Async<void> TerminalInjectService::onStrandAsync(std::function<Async<void>(TerminalInjectService&)> body) {
    return isolated([this, body = std::move(body)]() -> Async<void> {
        assertOnStrand();
        auto work = body(*this);
        co_await std::move(work);
    });
}

Async<TerminalInjectService::Snapshot> TerminalInjectService::snapshot() {
    return isolated<Snapshot>([this]() -> Async<Snapshot> {
        assertOnStrand();
        Snapshot s;
        s.handled = handled_;
        s.handledAcks = handledAcks_;
        s.heldPublished = heldPublished_;
        s.inFlight = inFlight_;
        for (const auto& [id, r] : sessions_) {
            if (!r.acks.empty())
                s.acks[id] = r.acks;
            if (r.dirty)
                s.dirty.insert(id);
            if (r.lastWatchAt)
                s.lastWatchAt[id] = *r.lastWatchAt;
            if (r.published)
                s.published[id] = *r.published;
            if (r.bridge)
                s.bridge[id] = *r.bridge;
            if (r.pin)
                s.bridgePins[id] = *r.pin;
            if (r.daemonOwnedPush)
                s.daemonOwnedPushes.insert(id);
            if (r.bridgeKeyPublishedAt)
                s.bridgeKeyPublishedAt[id] = *r.bridgeKeyPublishedAt;
            if (r.keyId)
                s.sessionKeyIds[id] = *r.keyId;
            if (r.handoff)
                s.handoffs[id] = *r.handoff;
            if (r.handedOff)
                s.handedOff[id] = *r.handedOff;
            if (r.snapshot)
                s.snapshots[id] = *r.snapshot;
            for (const auto& [path, stamp] : r.fileStamps)
                s.fileStamps[id + std::string(1, '\0') + path] = stamp;
            if (r.announcedChoice)
                s.announcedChoice[id] = *r.announcedChoice;
            if (r.approvalSeen != 0)
                s.approvalSeen[id] = r.approvalSeen;
            if (r.approvalAnnounced)
                s.approvalAnnounced.insert(id);
        }
        s.lastWatched = lastWatched_;
        co_return s;
    });
}

Async<void> TerminalInjectService::tick() {
    return isolated([this]() -> Async<void> {
        assertOnStrand();
        const auto start = clock_->monotonicNow();
        auto timings = std::make_shared<TickCallTimings>();
        try {
            auto body = tickBody(timings);
            co_await std::move(body);
            lastTickFailure_.clear();
        } catch (...) {
            // The next pass tries again; a failure that repeats is written once, when it begins.
            if (!platform::isCancellation(std::current_exception())) {
                auto failure = platform::RepeatedFailureLog::currentExceptionType();
                if (failure != lastTickFailure_)
                    log().error("terminal pass failed: " + failure);
                lastTickFailure_ = std::move(failure);
            }
        }
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_->monotonicNow() - start).count();
        if (timingStats_.record(ms, now())) {
            const auto [calls, slowest] = timings->read();
            diagnostics_->recordTerminalTick(ms, calls, slowest, timingStats_.rollingMaxMilliseconds);
        }
        lastTickMilliseconds_ = ms;
    });
}

Async<void> TerminalInjectService::tickBody(std::shared_ptr<TickCallTimings> timings) {
    assertOnStrand();
    const bool enabledNow = enabledProvider_ ? enabledProvider_() : false;
    {
        auto capability = publishCapabilityOnStrand(enabledNow);
        co_await std::move(capability);
    }
    const bool enabled = enabledProvider_ ? enabledProvider_() : false;
    std::optional<UsageAccountContext> context = contextProvider_ ? contextProvider_() : std::nullopt;
    std::optional<platform::Bytes> seed;
    if (context)
        seed = context->machineKey ? context->machineKey : context->masterSecret;
    if (!enabled || !context || context->machineId.empty() || !seed) {
        lastWatched_ = false;
        co_return;
    }
    AttachmentTransport attachmentTransport =
        attachmentTransportFactory_ ? attachmentTransportFactory_(*context) : nullptr;
    Transport transport = std::make_shared<TimedTransport>(
        transportFactory_ ? transportFactory_(*context) : nullptr, timings, *clock_);

    {
        auto refresh = refreshBridge(*context, *seed, transport);
        co_await std::move(refresh);
    }
    auto active = std::make_shared<bool>(false);
    auto keys = publishBridgeKeys(*context, *seed, transport);
    auto watchers = sideWatchers();
    auto work = passWork(*context, *seed, transport, attachmentTransport, active);
    try {
        auto together = std::move(keys) && std::move(watchers) && std::move(work);
        co_await std::move(together);
    } catch (const PassEnded&) {
        co_return;
    }
    pruneUnwatchedSessions(passReference_);
    lastWatched_ = *active;
}

Async<void> TerminalInjectService::sideWatchers() {
    assertOnStrand();
    {
        auto choices = watchChoices();
        co_await std::move(choices);
    }
    auto approvals = watchScreenApprovals();
    co_await std::move(approvals);
}

std::optional<std::string> TerminalInjectService::mirrorStateBytes(const UsageAccountContext& context) const {
    MirrorStateStore store{stateDirectory_, context.contentPublicKey, context.serverURL.string()};
    try {
        return platform::Files::read(store.fileURL());
    } catch (...) {
        return std::nullopt;
    }
}

Async<void> TerminalInjectService::passWork(UsageAccountContext context, platform::Bytes seed,
                                            Transport transport, AttachmentTransport attachmentTransport,
                                            std::shared_ptr<bool> active) {
    assertOnStrand();
    auto entries = std::make_shared<std::vector<kit::KeyValueEntry>>();
    try {
        auto listing = transport->list(std::string(kit::TerminalInject::inboxPrefix), listLimit);
        *entries = co_await std::move(listing);
    } catch (const std::exception& e) {
        if (platform::isCancellation(std::current_exception()))
            throw;
        setLastError(std::string(e.what()));
        throw PassEnded{};
    } catch (...) {
        if (platform::isCancellation(std::current_exception()))
            throw;
        setLastError(std::string("unknown error"));
        throw PassEnded{};
    }
    if (entries->size() >= std::size_t(listLimit)) {
        std::set<std::string> listed;
        for (const auto& e : *entries)
            listed.insert(e.key);
        std::set<std::string> local;
        for (const auto& [id, r] : sessions_)
            if (r.pin)
                local.insert(id);
        if (auto bytes = mirrorStateBytes(context)) {
            const auto state = MirrorState::load(*bytes);
            for (const auto& [claudeId, session] : state.sessions)
                if (!session.managed && !session.ended && session.peltoSessionId)
                    local.insert(*session.peltoSessionId);
        }
        int taken = 0;
        for (const auto& id : local) {
            if (taken++ >= gapFillLimit)
                break;
            const auto key = kit::TerminalInject::inboxKey(id);
            if (listed.contains(key))
                continue;
            try {
                auto read = transport->get(key);
                auto found = co_await std::move(read);
                if (found)
                    entries->push_back(std::move(*found));
            } catch (...) {
                if (platform::isCancellation(std::current_exception()))
                    throw;
            }
        }
    }
    setLastError(std::nullopt);
    if (entries->empty()) {
        lastWatched_ = false;
        throw PassEnded{};
    }
    auto sessions = std::make_shared<const SessionMap>(sessionMap(context));
    const auto reference = now();
    passReference_ = reference;
    auto next = std::make_shared<std::size_t>(0);
    const auto workers = std::min<std::size_t>(entries->size(), maxSessionJobs);
    std::function<Async<void>()> worker = [&]() {
        return sessionWorker(entries, next, sessions, context, seed, transport, attachmentTransport,
                             reference, active);
    };
    auto all = fanOut(workers, std::move(worker));
    co_await std::move(all);
}

Async<void> TerminalInjectService::fanOut(std::size_t count, std::function<Async<void>()> worker) {
    switch (count) {
    case 0:
        break;
    case 1: {
        auto w = worker();
        co_await std::move(w);
        break;
    }
    case 2: {
        auto group = worker() && worker();
        co_await std::move(group);
        break;
    }
    case 3: {
        auto group = worker() && worker() && worker();
        co_await std::move(group);
        break;
    }
    default: {
        auto group = worker() && worker() && worker() && worker();
        co_await std::move(group);
        break;
    }
    }
}

Async<void> TerminalInjectService::sessionWorker(std::shared_ptr<std::vector<kit::KeyValueEntry>> entries,
                                                 std::shared_ptr<std::size_t> next,
                                                 std::shared_ptr<const SessionMap> sessions,
                                                 UsageAccountContext context, platform::Bytes seed,
                                                 Transport transport, AttachmentTransport attachmentTransport,
                                                 WallTime reference, std::shared_ptr<bool> active) {
    assertOnStrand();
    while (*next < entries->size()) {
        const auto index = (*next)++;
        try {
            auto job = processSession((*entries)[index], *sessions, context, seed, transport,
                                      attachmentTransport, reference);
            if (co_await std::move(job))
                *active = true;
        } catch (...) {
            // A session's failure stays with it; a cancelled pass ends here.
            if (platform::isCancellation(std::current_exception()))
                throw;
        }
    }
}

TerminalAgent TerminalInjectService::resolveAgent(const std::string& agentId) {
    for (const auto& agent : TerminalAgent::all())
        if (agent.id == agentId)
            return agent;
    if (!agentId.empty())
        return TerminalAgent::readOnly(agentId, agentId);
    return TerminalAgent::claude();
}

TerminalInjectService::SessionMap TerminalInjectService::sessionMap(const UsageAccountContext& context) {
    assertOnStrand();
    SessionMap map;
    if (auto bytes = mirrorStateBytes(context)) {
        const auto state = MirrorState::load(*bytes);
        for (const auto& [claudeId, session] : state.sessions) {
            if (session.managed || !session.peltoSessionId || !session.path)
                continue;
            SessionEntry entry;
            entry.claudeId = claudeId;
            entry.path = *session.path;
            entry.keyId = session.shared.value_or(false)
                              ? kit::MirrorSessionWriter::nativeKeyId(std::nullopt, claudeId)
                              : claudeId;
            entry.agent = TerminalAgent::claude();
            map[*session.peltoSessionId] = std::move(entry);
        }
    }
    for (const auto& [sessionId, r] : sessions_) {
        if (!r.handedOff || map.contains(sessionId))
            continue;
        const auto& done = *r.handedOff;
        map[sessionId] =
            SessionEntry{done.claudeId, done.path, done.keyId, TerminalAgent::claude(), std::nullopt};
    }
    for (const auto& [sessionId, r] : sessions_) {
        if (!r.bridge || map.contains(sessionId))
            continue;
        SessionEntry entry;
        entry.claudeId = r.bridge->agentSessionId;
        entry.path = r.bridge->cwd;
        entry.keyId = "direct|" + sessionId;
        entry.pinned = r.pin;
        entry.agent = resolveAgent(r.bridge->agent);
        map[sessionId] = std::move(entry);
    }
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        it->second.keyId.reset();
        it = it->second.empty() ? sessions_.erase(it) : std::next(it);
    }
    for (const auto& [sessionId, entry] : map)
        record(sessionId).keyId = entry.keyId;
    return map;
}

void TerminalInjectService::pruneUnwatchedSessions(WallTime reference) {
    assertOnStrand();
    if (handled_.size() > handledPruneThreshold) {
        std::erase_if(handled_, [&](const auto& item) {
            return reference - item.second >= TerminalInjectHandledStore::retention;
        });
        std::erase_if(handledAcks_, [&](const auto& item) { return !handled_.contains(item.first); });
    }
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        auto& r = it->second;
        if (r.lastWatchAt && reference - *r.lastWatchAt > unwatchedPrune) {
            // The task of a publication still under way is not cancelled; it only leaves the record.
            r.lastWatchAt.reset();
            r.published.reset();
            r.publishTail.reset();
            r.acks.clear();
            r.snapshot.reset();
            r.fileStamps.clear();
        }
        it = r.empty() ? sessions_.erase(it) : std::next(it);
    }
}

} // namespace zentrova::app
