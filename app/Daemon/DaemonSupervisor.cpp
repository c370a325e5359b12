/*
 * Keeps one local daemon serving: a start adopts a matching daemon that already answers, or
 * launches a child, waits until it is ready and then hands it to a monitor loop. A child that
 * exits goes through the exit handling, which adopts, restarts with growing delays or gives up.
 * State lives on the actor's strand, but each wait lets other operations run in between. So the
 * longer operations note the stop epoch, start epoch or generation before waiting and give way
 * when it has moved. Background tasks hold weak references and lock them when they need the
 * supervisor.
 */
#include "app/Daemon/DaemonSupervisor.hpp"

#include "app/Daemon/DaemonExitReason.hpp"
#include "platform/Files.hpp"
#include "platform/Log.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace zentrova::app {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using platform::Async;
using platform::ChildProcess;
using WallTime = platform::Clock::WallTime;

namespace {

constexpr std::uint64_t lastLineBytes = 16384;
constexpr std::uint64_t lockTailBytes = 32768;
// This is the pause between two readiness probes; the time a probe takes comes on top.
constexpr std::chrono::milliseconds readinessPoll{250};
constexpr std::chrono::milliseconds exitPoll{50};
// Together with killGrace this bounds how long a termination waits for a stubborn child: 5 s after
// the polite request, then 2 s after the kill.
constexpr std::chrono::seconds terminateGrace{5};
constexpr std::chrono::seconds killGrace{2};
// Limits the gap that judgeProbe demands between two restarts for a mismatched daemon to one hour.
constexpr std::chrono::milliseconds mismatchBackoffCap = std::chrono::seconds(3600);

/// base doubled `exponent` times, stopping at the cap (so large exponents cannot overflow).
std::chrono::milliseconds doubledUpTo(std::chrono::milliseconds base, int exponent,
                                      std::chrono::milliseconds cap) {
    // A negative base counts as zero, and zero ends the loop at once since doubling would change
    // nothing.
    auto value = std::max(base, std::chrono::milliseconds(0));
    // The cap is tested before each doubling, so the value stops growing after the first step that
    // reaches it. Base 1000 ms, exponent 3 and cap 5000 ms go 2000, 4000, 8000 and return 5000. A
    // zero or negative exponent leaves the base as it is.
    for (int i = 0; i < exponent && value > std::chrono::milliseconds(0) && value < cap; ++i)
        value *= 2;
    return std::min(value, cap);
}

/// True when the running task was cancelled through its handle.
Async<bool> cancelled() {
    // Asks for the state instead of letting an exception report it, so callers can finish their
    // bookkeeping before they leave.
    auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

/// Supervisor tasks notice cancellation where they check for it, like the platform's tasks: a
/// cancellation interrupts only the wait in progress.
Async<void> checkCancellationExplicitly() {
    // By default Asio throws from the next co_await of a cancelled coroutine. The setting belongs
    // to the whole chain of awaiting coroutines, so making it in this helper still holds for the
    // caller and for whatever it awaits later.
    co_await asio::this_coro::throw_if_cancelled(false);
}

// Exit code 1 is also a common general failure, so these codes only make a held lock possible.
// lockHolder looks for evidence before it names a holder, while delayedRestart clears the lock for
// both codes.
bool isLockExit(std::int32_t code) {
    return code == 75 || code == 1;
}

const char* flag(bool value) {
    return value ? "true" : "false";
}

/// Makes the log file's folder and the file itself, so that the child's output can be appended to it.
/// The folders it makes (the data home too, when the user moved or removed it) are the user's alone.
bool prepareLogFile(const fs::path& file) {
    // A false result does not prevent a launch: the child is then started without an output log.
    try {
        platform::Files::createDirectories(file.parent_path());
    } catch (const platform::FileError&) {
        return false;
    }
    // Mode 0600 applies only when this call creates the file; an existing file keeps its
    // permissions. There is no O_TRUNC, so output from earlier runs stays. The descriptor is
    // closed again because the child's configuration carries the path.
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

std::shared_ptr<DaemonSupervisor> DaemonSupervisor::make(Configuration configuration,
                                                         Collaborators collaborators) {
    if (!collaborators.executor)
        throw std::invalid_argument("DaemonSupervisor: no executor");
    if (collaborators.clock == nullptr)
        throw std::invalid_argument("DaemonSupervisor: no clock");
    if (collaborators.sleeper == nullptr)
        throw std::invalid_argument("DaemonSupervisor: no sleeper");
    // Copied out first because the order in which the constructor's arguments are evaluated is not
    // fixed, and one of them moves from collaborators.
    const platform::Executor executor = *collaborators.executor;
    // The object has to be owned by a shared_ptr: the tasks it spawns start from weak_from_this,
    // which would be empty otherwise.
    return std::shared_ptr<DaemonSupervisor>(
        new DaemonSupervisor(std::move(configuration), std::move(collaborators), executor));
}

// The clock and the sleeper are kept as plain pointers, and some tasks go on using the sleeper
// while they hold no reference to the supervisor. Both must therefore outlive the supervisor and
// its tasks. The process factory and the disk space query fall back to the platform's own when
// none is given.
DaemonSupervisor::DaemonSupervisor(Configuration configuration, Collaborators collaborators,
                                   const platform::Executor& executor)
    : Actor(executor)
    , configuration_(configuration)
    , eventLog_(std::move(collaborators.eventLog))
    , clock_(collaborators.clock)
    , sleeper_(collaborators.sleeper)
    , probeOverride_(std::move(collaborators.probeOverride))
    , statusProbe_(std::move(collaborators.statusProbe))
    , processFactory_(
          collaborators.processFactory ? std::move(collaborators.processFactory) : ProcessFactory([] {
              return std::shared_ptr<ChildProcess>(std::make_shared<platform::SystemChildProcess>());
          }))
    , exitHandler_(std::move(collaborators.exitHandler))
    , stateHandler_(std::move(collaborators.stateHandler))
    , availableBytes_(collaborators.availableBytes ? std::move(collaborators.availableBytes)
                                                   : platform::DiskSpace::availableBytes) {}

DaemonSupervisor::~DaemonSupervisor() {
    // Pending tasks hold only weak references; stop them so that none outlives its purpose.
    restartTask_.cancel();
    readinessTask_.cancel();
    monitorTask_.cancel();
    if (startTask_)
        startTask_->handle.cancel();
}

// --- small helpers ---

void DaemonSupervisor::log(const std::string& message, const std::optional<std::string>& throttleKey) const {
    // Without an event log the messages are dropped, so callers need no check of their own.
    if (eventLog_)
        eventLog_->record(message, throttleKey);
}

void DaemonSupervisor::setState(const DaemonState& state) {
    assertOnStrand();
    // An equal state is not reported again, so callers may set the state they want without
    // checking the present one first.
    if (state == currentState_)
        return;
    // Stored before the handler runs, so the handler is called on the strand with the new state
    // already in place.
    currentState_ = state;
    if (stateHandler_)
        stateHandler_(state);
}

platform::TaskHandle DaemonSupervisor::spawn(std::function<Async<void>()> body,
                                             std::function<void(std::exception_ptr)> onDone) {
    return platform::Runtime::spawn(strand(), std::move(body), std::move(onDone));
}

// Returning normally tells the caller nothing about how long the wait really was, which is why
// waitUntilExit tests its deadline and the process on each round.
Async<void> DaemonSupervisor::pause(std::chrono::nanoseconds duration) {
    try {
        auto sleep = sleeper_->sleep(duration);
        co_await std::move(sleep);
    } catch (const platform::CancellationError&) {
        // An interrupted wait just ends early; the caller checks whether it is still wanted.
    } catch (const boost::system::system_error&) {
        // A wait the timer ends with an error ends early too; the caller checks whether it is still wanted.
    }
}

// A spec without an identity matches nothing, so no running daemon is adopted for it and its
// readiness wait can end only by timeout, exit or cancellation. An identity without a machine ID
// accepts a daemon of any machine, provided the server URL and the version agree.
bool DaemonSupervisor::matches(const DaemonConnectionStatus& status,
                               const std::optional<DaemonIdentity>& identity) {
    if (!status.connected || !identity)
        return false;
    if (status.serverUrl != identity->serverURL.string() || status.cliVersion != identity->cliVersion)
        return false;
    return !identity->machineID || status.machineId == *identity->machineID;
}

// The first failure waits the base delay and each further one doubles it up to the cap. With a
// base of 2 s, failures 1, 2 and 3 wait 2, 4 and 8 s.
std::chrono::milliseconds DaemonSupervisor::restartDelay(int failureCount) const {
    return doubledUpTo(configuration_.restartDelay, failureCount - 1, configuration_.restartDelayCap);
}

// The pointer serves only for comparison and is not dereferenced, since its object may be gone.
// The generation is compared as well because a later child could be allocated at the same address.
bool DaemonSupervisor::ownsRunningChild(ChildProcess* process, std::uint64_t generation) const {
    assertOnStrand();
    return process_ && process_.get() == process && generation_ == generation && process_->isRunning();
}

Async<std::optional<DaemonConnectionStatus>> DaemonSupervisor::probeStatus() {
    assertOnStrand();
    if (probeOverride_) {
        auto probe = probeOverride_();
        DaemonProbeResult result = co_await std::move(probe);
        // Other kinds of result, such as unreachable or unauthorized, become an empty status here.
        // Callers that must tell them apart use probeFully.
        if (result.kind == DaemonProbeResult::Kind::status)
            co_return result.connection;
        co_return std::nullopt;
    }
    auto status = statusProbe_->status();
    co_return co_await std::move(status);
}

// Keeps the kind and reason of a failed probe, which judgeProbe needs to choose between waiting,
// ignoring and restarting.
Async<DaemonProbeResult> DaemonSupervisor::probeFully() {
    assertOnStrand();
    if (probeOverride_) {
        auto probe = probeOverride_();
        co_return co_await std::move(probe);
    }
    auto probe = statusProbe_->probe();
    co_return co_await std::move(probe);
}

Async<void> DaemonSupervisor::recoverLock() {
    assertOnStrand();
    auto recovery = statusProbe_->recoverLockHolder(std::nullopt);
    DaemonLockAction action = co_await std::move(recovery);
    if (action.kind != DaemonLockAction::Kind::none)
        log("LOCK: " + action.description());
}

// --- public operations ---

Async<std::optional<DaemonExitRecord>> DaemonSupervisor::lastExit() {
    // The operations below enter through isolated because the bodies they reach assert that they
    // run on the strand. Reading there needs no lock.
    return isolated<std::optional<DaemonExitRecord>>(
        [this]() -> Async<std::optional<DaemonExitRecord>> { co_return lastExit_; });
}

Async<DaemonState> DaemonSupervisor::state() {
    return isolated<DaemonState>([this]() -> Async<DaemonState> { co_return currentState_; });
}

Async<DaemonSupervisor::Diagnostics> DaemonSupervisor::diagnostics() {
    return isolated<Diagnostics>([this]() -> Async<Diagnostics> {
        co_return Diagnostics{consecutiveFailures_, currentState_};
    });
}

// True means that a child of this supervisor is running once the start is done. False covers a
// refused or overtaken start, but also the good case of a matching daemon that already serves. A
// launch that fails is thrown to the caller.
Async<bool> DaemonSupervisor::start(DaemonLaunchSpec spec, std::uint64_t signOutGeneration,
                                    StartCause cause) {
    return isolated<bool>([this, spec = std::move(spec), signOutGeneration, cause]() -> Async<bool> {
        auto operation = startOnStrand(spec, signOutGeneration, cause);
        co_return co_await std::move(operation);
    });
}

// Without forceExternal a daemon that is not this supervisor's child is left running.
Async<void> DaemonSupervisor::stop() {
    return stop(false, "stop", std::nullopt);
}

Async<void> DaemonSupervisor::stop(bool forceExternal, std::string reason,
                                   std::optional<std::uint64_t> fencing) {
    return isolated([this, forceExternal, reason = std::move(reason), fencing]() -> Async<void> {
        auto operation = stopOnStrand(forceExternal, reason, fencing);
        co_await std::move(operation);
    });
}

Async<void> DaemonSupervisor::recheckNow() {
    return isolated([this]() -> Async<void> { co_await recheckOnStrand(); });
}

// --- start ---

Async<bool> DaemonSupervisor::startOnStrand(DaemonLaunchSpec spec, std::uint64_t signOutGeneration,
                                            StartCause cause) {
    assertOnStrand();
    // A sign-out with fence 5 refuses a start that carries 4 and lets one that carries 5 through.
    // Without this a start requested before the sign-out could bring the daemon back after it.
    if (signOutGeneration < signOutFence_) {
        log("START: refused (requested before the latest sign-out)");
        co_return false;
    }
    // Cleared here rather than in the start itself so that a request that joins a start in flight
    // counts too.
    if (cause != StartCause::automatic)
        consecutiveFailures_ = 0;
    // Recorded before any waiting, so that a fenced stop arriving while this start is queued
    // already sees the newer login and skips itself.
    newestStartGeneration_ = std::max(newestStartGeneration_, signOutGeneration);
    // Taken when the request is made, not when it is carried out. A stop that arrives while this
    // request waits behind another start therefore cancels it too: performStart finds a different
    // epoch and does nothing.
    const std::uint64_t requestedStopEpoch = stopEpoch_;

    // A loop rather than a single test, because several requests can wait for the same start and
    // the first to wake may already have begun the next one.
    while (startTask_) {
        auto running = startTask_;
        co_await running->done.wait();
        // A forced replacement (a login, a user restart) must not be lost to a start that replaces
        // nothing: it is carried out once that start has finished.
        if (!spec.replaceExistingDaemon || running->replacing) {
            // A request that joins shares the outcome of the start it joined, including its
            // exception.
            if (running->error)
                std::rethrow_exception(running->error);
            co_return running->result.value_or(false);
        }
        log("START: replacement requested during another start; carried out after it");
    }
    auto task = beginStart(spec, requestedStopEpoch);
    co_await task->done.wait();
    if (task->error)
        std::rethrow_exception(task->error);
    co_return task->result.value_or(false);
}

// Publishes the task in startTask_ before spawning it, so a request that comes in meanwhile finds
// it and joins. The closures share ownership of the task, which keeps its result readable for
// waiters after startTask_ has been cleared.
std::shared_ptr<DaemonSupervisor::StartTask> DaemonSupervisor::beginStart(const DaemonLaunchSpec& spec,
                                                                          std::uint64_t stopEpoch) {
    assertOnStrand();
    auto task = std::make_shared<StartTask>();
    task->replacing = spec.replaceExistingDaemon;
    startTask_ = task;
    std::weak_ptr<DaemonSupervisor> weak = weak_from_this();
    task->handle = spawn([weak, spec, stopEpoch, task] { return runStart(weak, spec, stopEpoch, task); },
                         [weak, task](std::exception_ptr) {
                             // Also for a start cancelled before it ran: its waiters learn it was overtaken.
                             if (!task->result && !task->error)
                                 task->result = false;
                             // A stop may have detached this task and a newer start may have taken
                             // its place; only the task's own entry is cleared.
                             if (auto self = weak.lock(); self && self->startTask_ == task)
                                 self->startTask_.reset();
                             // Signalled last: by then the result is set and startTask_ no longer
                             // points here, so a waiter that loops again does not meet the
                             // finished task.
                             task->done.set();
                         });
    return task;
}

Async<void> DaemonSupervisor::runStart(std::weak_ptr<DaemonSupervisor> weak, DaemonLaunchSpec spec,
                                       std::uint64_t stopEpoch, std::shared_ptr<StartTask> task) {
    co_await checkCancellationExplicitly();
    // This strong reference lasts for the whole start, so the supervisor cannot be destroyed
    // halfway through it.
    auto self = weak.lock();
    if (!self) {
        task->result = false;
        co_return;
    }
    self->assertOnStrand();
    std::exception_ptr error;
    try {
        auto operation = self->performStart(std::move(spec), stopEpoch);
        task->result = co_await std::move(operation);
    } catch (...) {
        // Kept for later because C++ allows no co_await inside a catch block, and deciding what
        // the error means requires one.
        error = std::current_exception();
    }
    // A wait cut short by a stop's cancellation means the start was overtaken, not that it failed.
    if (error && co_await cancelled())
        task->result = false;
    else if (error)
        task->error = error;
}

Async<bool> DaemonSupervisor::performStart(DaemonLaunchSpec spec, std::uint64_t stopEpoch) {
    assertOnStrand();
    auto current = [this, stopEpoch] { return stopEpoch_ == stopEpoch; };
    // Tested before anything is changed: a start that a stop overtook while it was queued must not
    // turn desiredRunning_ back on.
    if (!current())
        co_return false;
    desiredRunning_ = true;
    // Tells a pending restart, an exit still being judged and a stop still waiting for its child
    // that this start is in charge now.
    ++startEpoch_;
    // An automatic start leaves the failure count alone (only a daemon that came up, or a person's or
    // a sign-in's request, resets it), so that the periodic starts cannot keep a crashing daemon in an
    // endless restart loop.

    bool launchPhase = false;
    if (spec.replaceExistingDaemon) {
        restartTask_.cancel();
        restartTask_ = {};
        readinessTask_.cancel();
        readinessTask_ = {};
        monitorTask_.cancel();
        monitorTask_ = {};
        // The old child's exit is intended. Under a new generation processDidExit ignores its
        // notice instead of counting a failure and planning a restart.
        ++generation_;
        log("KILL: replaceExistingDaemon requested (credentials/pairing/user action)");
        co_await terminate(process_);
        // Ending the own child is not enough, since the daemon being replaced may be one that this
        // supervisor did not launch.
        auto stop = statusProbe_->terminateLocalDaemon();
        co_await std::move(stop);
        if (!current())
            co_return false;
        process_.reset();
        // terminate leaves the external state alone, so it is corrected here, once the local
        // daemon has been told to end.
        if (currentState_.is(DaemonState::Kind::external))
            setState(DaemonState::stopped());
        // The daemon has just been ended on purpose, so there is nothing to adopt and the probe
        // below is skipped.
        launchPhase = true;
    }
    if (!launchPhase) {
        auto status = co_await probeStatus();
        if (status && matches(*status, spec.identity)) {
            // The daemon matches but started before the credentials file was last written, so it
            // is ended and the code goes on to a fresh launch instead of adopting it.
            if (spec.credentialsURL &&
                statusProbe_->credentialFileIsNewerThanDaemonStart(*spec.credentialsURL)) {
                log("KILL: credentials newer than daemon start");
                auto stop = statusProbe_->terminateLocalDaemon();
                co_await std::move(stop);
                if (!current())
                    co_return false;
            } else {
                if (!current())
                    co_return false;
                // A matching daemon serves already, so a restart still waiting for its delay is
                // dropped.
                restartTask_.cancel();
                restartTask_ = {};
                std::int32_t pid = status->pid.value_or(0);
                // The supervisor's own serving child is not adopted: it stays running.
                if (process_ && process_->isRunning() && (!status->pid || *status->pid == process_->pid()))
                    setState(DaemonState::running(process_->pid()));
                else
                    setState(DaemonState::external(pid));
                startMonitoring(spec);
                // False although the daemon is up: nothing was launched by this call.
                co_return false;
            }
        } else if (!current()) {
            co_return false;
        }
    }

    // The supervisor's own child is still starting: keep it rather than orphan it under a new
    // generation (its readiness wait and its exit notice would be ignored).
    if (process_ && process_->isRunning())
        co_return true;
    co_await recoverLock();
    if (!current())
        co_return false;
    // Lock recovery is a wait during which another path may have launched a child; a second launch
    // would orphan it.
    if (process_ && process_->isRunning())
        co_return true;
    // The new number makes late notices about earlier children recognisable as stale.
    ++generation_;
    launch(spec, generation_);
    co_return true;
}

// --- launch, readiness and exits ---

void DaemonSupervisor::launch(const DaemonLaunchSpec& spec, std::uint64_t generation) {
    assertOnStrand();
    if (process_ && process_->isRunning())
        return;
    std::shared_ptr<ChildProcess> child = processFactory_();
    platform::ChildProcessConfiguration configuration;
    configuration.executablePath = spec.executablePath;
    configuration.arguments = spec.arguments;
    configuration.environment = spec.environment;
    if (prepareLogFile(spec.logURL))
        configuration.outputLog = spec.logURL;
    // Set before the child starts, because processDidExit accepts a notice only for the child held
    // here, and a child may exit at once.
    process_ = child;

    std::weak_ptr<DaemonSupervisor> weak = weak_from_this();
    ChildProcess* identity = child.get();
    platform::Executor executor = strand();
    // The handler touches no supervisor state itself; it moves the exit code onto the strand
    // through runExit. It captures the executor because the supervisor may be gone by the time the
    // child exits.
    child->setTerminationHandler([weak, identity, generation, spec, executor](std::int32_t code) {
        platform::Runtime::spawn(executor, [weak, identity, generation, spec, code] {
            return runExit(weak, identity, generation, spec, code);
        });
    });
    try {
        child->start(configuration);
    } catch (const std::exception& e) {
        // A child that did not start must not stay behind as the current one. The exception goes
        // on to whoever asked: a start passes it to its caller, while the two restart paths catch
        // it and set their own failure message.
        process_.reset();
        setState(DaemonState::failed(std::string("无法启动后台服务：") + e.what()));
        throw;
    }
    setState(DaemonState::starting());
    readinessTask_.cancel();
    readinessTask_ = spawn(
        [weak, identity, spec, generation] { return waitForReadiness(weak, identity, spec, generation); });
}

// Polls until the child answers with the expected identity, the child is no longer the current
// one, or the startup timeout passes. The supervisor is locked anew for each round and released
// during the sleep, so a slow start does not keep it alive.
Async<void> DaemonSupervisor::waitForReadiness(std::weak_ptr<DaemonSupervisor> weak, ChildProcess* process,
                                               DaemonLaunchSpec spec, std::uint64_t generation) {
    co_await checkCancellationExplicitly();
    WallTime deadline;
    platform::Sleeper* sleeper = nullptr;
    {
        auto self = weak.lock();
        if (!self)
            co_return;
        // Computed once, so the time spent in probes counts towards the timeout as well.
        deadline = self->clock_->now() +
                   std::chrono::duration_cast<WallTime::duration>(self->configuration_.startupTimeout);
        sleeper = self->sleeper_;
    }
    for (;;) {
        {
            auto self = weak.lock();
            if (!self || co_await cancelled())
                co_return;
            self->assertOnStrand();
            if (self->clock_->now() >= deadline)
                break;
            // If the child has exited or been replaced, the exit handling or its successor decides
            // the state and this wait leaves quietly.
            if (!self->ownsRunningChild(process, generation))
                co_return;
            auto status = co_await self->probeStatus();
            // Asked again because the probe was a wait: a stop or an exit during it must not be
            // followed by a running state.
            if (co_await cancelled() || !self->ownsRunningChild(process, generation))
                co_return;
            if (status && matches(*status, spec.identity)) {
                self->setState(DaemonState::running(status->pid.value_or(self->process_->pid())));
                // Coming up counts as success, so the next crash starts again from the shortest
                // delay.
                self->consecutiveFailures_ = 0;
                self->startMonitoring(spec);
                co_return;
            }
        }
        try {
            auto sleep = sleeper->sleep(readinessPoll);
            co_await std::move(sleep);
        } catch (const std::exception&) {
            // A wait cut short only polls sooner; cancellation ends the loop at its next check.
        }
    }
    auto self = weak.lock();
    if (!self || co_await cancelled())
        co_return;
    // The timeout does not kill a child that still runs. It is shown as disconnected and
    // monitored, and the monitor sets it to running once it connects.
    if (self->ownsRunningChild(process, generation)) {
        self->setState(DaemonState::disconnected());
        self->startMonitoring(spec);
    }
}

Async<void> DaemonSupervisor::runExit(std::weak_ptr<DaemonSupervisor> weak, ChildProcess* process,
                                      std::uint64_t generation, DaemonLaunchSpec spec, std::int32_t code) {
    co_await checkCancellationExplicitly();
    auto self = weak.lock();
    if (!self)
        co_return;
    self->assertOnStrand();
    auto operation = self->processDidExit(process, generation, std::move(spec), code);
    co_await std::move(operation);
}

// Looks for who holds the daemon's lock when the exit code allows for it. A marker at the end of
// the log wins; otherwise the lock file is read, and its process must still be alive because a
// crashed daemon can leave the file behind.
std::optional<DaemonLockFile::HeldMarker> DaemonSupervisor::lockHolder(const DaemonLaunchSpec& spec,
                                                                       std::int32_t code) const {
    assertOnStrand();
    if (!isLockExit(code))
        return std::nullopt;
    if (auto marker = DaemonLockFile::marker(DaemonLockFile::readTail(spec.logURL, lockTailBytes)))
        return marker;
    std::optional<std::string> text;
    try {
        text = platform::Files::read(statusProbe_->lockFileURL());
    } catch (const std::exception&) {
        // A lock file that cannot be read names no holder.
    }
    if (!text)
        return std::nullopt;
    auto lock = DaemonLockFile::parse(*text);
    if (!lock || !statusProbe_->processIsAlive(lock->pid))
        return std::nullopt;
    return DaemonLockFile::HeldMarker{lock->pid, lock->version, "running"};
}

// Names the daemon's home when its free space is below the limit after a failed exit. Exit code 0
// and an unknown amount of space both give no result, so a full disk is not blamed without a
// measurement.
std::optional<std::filesystem::path> DaemonSupervisor::fullDisk(std::int32_t code) const {
    if (code == 0)
        return std::nullopt;
    const auto home = statusProbe_->homeURL();
    const auto available = availableBytes_(home);
    if (!available || *available >= fullDiskBytes)
        return std::nullopt;
    return home;
}

Async<void> DaemonSupervisor::processDidExit(ChildProcess* process, std::uint64_t generation,
                                             DaemonLaunchSpec spec, std::int32_t code) {
    assertOnStrand();
    // Drops notices for replaced children, and also a second notice for the same child, since the
    // first one clears process_.
    if (!process_ || process_.get() != process || generation_ != generation)
        co_return;
    readinessTask_.cancel();
    readinessTask_ = {};
    // Cleared before the probe below, so that a child found here after it can only come from a
    // newer launch.
    process_.reset();

    DaemonExitRecord record;
    record.code = code;
    record.lastLine = DaemonExitReason::readLastLine(spec.logURL, lastLineBytes);
    record.at = clock_->now();
    record.lockHolder = lockHolder(spec, code);
    record.fullDisk = fullDisk(code);
    lastExit_ = record;
    if (exitHandler_)
        exitHandler_(record);
    // The daemon's own output may carry secrets; the supervisor's log never does.
    log("daemon process exited code=" + std::to_string(code) + " desiredRunning=" + flag(desiredRunning_) +
        " last=" + (record.lastLine ? platform::Redaction::redact(*record.lastLine) : std::string("-")));

    // During a stop the child's exit can arrive here before terminate notices it. Both paths end
    // in the stopped state, and no failure is counted.
    if (!desiredRunning_) {
        setState(DaemonState::stopped());
        co_return;
    }
    const std::uint64_t stopEpoch = stopEpoch_;
    const std::uint64_t startEpoch = startEpoch_;
    auto status = co_await probeStatus();
    // A stop, a start or a launch while the probe was out is in charge now.
    if (stopEpoch_ != stopEpoch || startEpoch_ != startEpoch || process_ || generation_ != generation)
        co_return;
    // The child may have given way to a daemon that serves already. If that one matches, it is
    // adopted and the exit is not counted as a failure.
    if (status && matches(*status, spec.identity)) {
        setState(DaemonState::external(status->pid.value_or(0)));
        startMonitoring(spec);
        co_return;
    }
    ++consecutiveFailures_;
    // With a maximum of 3, the first and second failures in a row plan a restart and the third
    // ends in the failed state.
    if (consecutiveFailures_ < configuration_.maximumConsecutiveFailures) {
        setState(DaemonState::restarting(code));
        log("RESTART: process exited (code " + std::to_string(code) + "), failure #" +
            std::to_string(consecutiveFailures_));
        auto delay = restartDelay(consecutiveFailures_);
        // A restart that is replaced is cancelled, never left to launch beside its successor.
        restartTask_.cancel();
        std::weak_ptr<DaemonSupervisor> weak = weak_from_this();
        restartTask_ = spawn([weak, spec, code, delay, stopEpoch, startEpoch] {
            return delayedRestart(weak, spec, code, delay, stopEpoch, startEpoch);
        });
        co_return;
    }
    // No restart is planned from here. A new start, or a recheck that finds a matching daemon,
    // leads out of this state.
    setState(DaemonState::failed(DaemonExitReason::describe(record)));
}

Async<void> DaemonSupervisor::delayedRestart(std::weak_ptr<DaemonSupervisor> weak, DaemonLaunchSpec spec,
                                             std::int32_t code, std::chrono::milliseconds delay,
                                             std::uint64_t stopEpoch, std::uint64_t startEpoch) {
    co_await checkCancellationExplicitly();
    platform::Sleeper* sleeper = nullptr;
    {
        auto self = weak.lock();
        if (!self)
            co_return;
        // Taken out so that the supervisor is not kept alive during the delay, which can be long.
        sleeper = self->sleeper_;
    }
    try {
        auto sleep = sleeper->sleep(std::max(delay, std::chrono::milliseconds(0)));
        co_await std::move(sleep);
    } catch (const std::exception&) {
        // A wait cut short only restarts sooner; the checks below decide whether the restart is still wanted.
    }
    auto self = weak.lock();
    // Every restart checks that the daemon is still wanted and that no stop or start took over.
    auto stillWanted = [&] {
        // Dereferences self, so it may be called only after the null test; the order of the
        // conditions below ensures that.
        return self->desiredRunning_ && self->stopEpoch_ == stopEpoch && self->startEpoch_ == startEpoch;
    };
    if (self)
        self->assertOnStrand();
    if (!self || co_await cancelled() || !stillWanted())
        co_return;
    // If another daemon holds the lock, a new child would exit the same way, so the holder is
    // dealt with first.
    if (isLockExit(code)) {
        auto stop = self->statusProbe_->terminateLocalDaemon();
        co_await std::move(stop);
        co_await self->recoverLock();
        // Two waits have passed since the last check, and a stop or start during either takes
        // precedence.
        if (co_await cancelled() || !stillWanted())
            co_return;
    }
    if (self->process_ && self->process_->isRunning())
        co_return;
    // startEpoch_ stays as it is: this is the same start being carried on, and its failure count
    // carries on with it.
    ++self->generation_;
    try {
        self->launch(spec, self->generation_);
    } catch (const std::exception& e) {
        self->setState(DaemonState::failed(std::string("无法重启后台服务：") + e.what()));
    }
}

// --- monitor ---

void DaemonSupervisor::startMonitoring(const DaemonLaunchSpec& spec) {
    assertOnStrand();
    // Cancelling the previous loop first keeps two monitors from judging the same daemon side by
    // side.
    monitorTask_.cancel();
    // Remembered for recheckOnStrand, which has no spec of its own.
    activeSpec_ = spec;
    std::weak_ptr<DaemonSupervisor> weak = weak_from_this();
    monitorTask_ = spawn([weak, spec] { return monitorStatus(weak, spec); });
}

Async<void> DaemonSupervisor::monitorStatus(std::weak_ptr<DaemonSupervisor> weak, DaemonLaunchSpec spec) {
    co_await checkCancellationExplicitly();
    // The unreachable time and the mismatch streak last as long as this loop, so a new monitor
    // starts without old suspicion. The mismatch restart count and time are members instead and
    // survive into the next loop.
    MonitorRun run;
    for (;;) {
        auto tick = monitorTick(weak, spec, run);
        bool goOn = co_await std::move(tick);
        if (!goOn)
            break;
    }
}

// One round sleeps, probes and judges. False ends the loop: the supervisor is gone, the daemon is
// no longer wanted, the task was cancelled, or a restart has been handled, after which the
// readiness wait starts a new monitor.
Async<bool> DaemonSupervisor::monitorTick(std::weak_ptr<DaemonSupervisor> weak, DaemonLaunchSpec spec,
                                          MonitorRun& run) {
    platform::Sleeper* sleeper = nullptr;
    std::chrono::nanoseconds interval{};
    {
        auto self = weak.lock();
        if (!self)
            co_return false;
        self->assertOnStrand();
        if (!self->desiredRunning_)
            co_return false;
        sleeper = self->sleeper_;
        interval = std::max(self->configuration_.monitorInterval, std::chrono::milliseconds(0));
    }
    if (co_await cancelled())
        co_return false;
    try {
        auto sleep = sleeper->sleep(interval);
        co_await std::move(sleep);
    } catch (const std::exception&) {
        // A wait cut short only checks sooner; cancellation is seen below.
    }
    if (co_await cancelled())
        co_return false;
    // Locked again only after the sleep, so a supervisor released meanwhile can be destroyed.
    auto self = weak.lock();
    if (!self)
        co_return false;
    auto probe = self->probeFully();
    DaemonProbeResult result = co_await std::move(probe);
    if (co_await cancelled())
        co_return false;
    auto restartReason = self->judgeProbe(spec, result, run.unreachableSince, run.mismatchStreak);
    if (!restartReason)
        co_return true;
    auto restart = self->monitorRestart(spec, *restartReason);
    co_await std::move(restart);
    co_return false;
}

// Turns one probe result into state changes and, when the daemon should be replaced, a reason for
// the restart. It does not restart anything itself. The two references belong to the monitor loop
// and carry the evidence from one probe to the next.
std::optional<std::string> DaemonSupervisor::judgeProbe(const DaemonLaunchSpec& spec,
                                                        const DaemonProbeResult& result,
                                                        std::optional<WallTime>& unreachableSince,
                                                        int& mismatchStreak) {
    assertOnStrand();
    const auto now = clock_->now();
    const auto& config = configuration_;
    std::optional<std::string> restartReason;
    switch (result.kind) {
    case DaemonProbeResult::Kind::status: {
        const auto& status = *result.connection;
        unreachableSince.reset();
        // Unlike matches this leaves out the connection, so that the right daemon without a server
        // link can be told from a wrong daemon. The first is waited for, the second is replaced.
        bool sameIdentity = spec.identity && status.serverUrl == spec.identity->serverURL.string() &&
                            status.cliVersion == spec.identity->cliVersion &&
                            (!spec.identity->machineID || status.machineId == *spec.identity->machineID);
        if (sameIdentity && status.connected) {
            mismatchStreak = 0;
            auto kind = currentState_.kind;
            // An external daemon keeps its external state here, since it is not this supervisor's
            // child.
            if (kind == DaemonState::Kind::restarting || kind == DaemonState::Kind::starting ||
                kind == DaemonState::Kind::disconnected) {
                setState(DaemonState::running(status.pid.value_or(0)));
                // A daemon that came up serving ends the run of failures.
                consecutiveFailures_ = 0;
            }
        } else if (sameIdentity) {
            mismatchStreak = 0;
            if (currentState_.is(DaemonState::Kind::running)) {
                setState(DaemonState::disconnected());
                log("daemon alive but not connected to server: waiting, no kill", "notconnected");
            }
        } else {
            ++mismatchStreak;
            if (mismatchStreak >= config.maximumStatusFailures) {
                // The first mismatch restart has no earlier one to wait for. With a base of 60 s
                // the second must come at least 60 s after the first and the third 120 s after the
                // second, up to the cap. This keeps two programs that want different daemons from
                // replacing each other's without pause.
                auto backoff =
                    doubledUpTo(config.mismatchBackoffBase, mismatchRestarts_ - 1, mismatchBackoffCap);
                bool tooSoon = lastMismatchRestart_ && now - *lastMismatchRestart_ < backoff;
                if (!tooSoon) {
                    restartReason = "config mismatch (serverUrl=" + status.serverUrl +
                                    " cliVersion=" + status.cliVersion + " machineId=" + status.machineId +
                                    ")";
                    ++mismatchRestarts_;
                    lastMismatchRestart_ = now;
                }
            }
        }
        break;
    }
    case DaemonProbeResult::Kind::unreachable: {
        // The span starts at the first failed probe, whose elapsed time is 0. With a window of 90
        // s and probes every 30 s, failures at 0, 30 and 60 s only show as disconnected, and the
        // one at 90 s asks for a restart.
        auto since = unreachableSince.value_or(now);
        unreachableSince = since;
        if (currentState_.is(DaemonState::Kind::running))
            setState(DaemonState::disconnected());
        auto elapsed = now - since;
        if (elapsed >= config.unresponsiveRestartWindow)
            restartReason =
                "control server unresponsive for " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()) + "s (" +
                result.reason + ")";
        else
            mismatchStreak = 0;
        break;
    }
    // Proves nothing either way, so both the unreachable time and the mismatch streak stay as they
    // were.
    case DaemonProbeResult::Kind::unknown:
        log("probe unknown (ignored): " + result.reason, "unknown");
        break;
    case DaemonProbeResult::Kind::unauthorized:
        // A refusal is still an answer, so the daemon is alive and the unreachable time starts
        // over.
        unreachableSince.reset();
        log("probe unauthorized (daemon alive, secret not accepted after reread, no restart): " +
                result.reason,
            "unauthorized");
        mismatchStreak = 0;
        break;
    // Needs no streak or window: a dead process will not recover by waiting.
    case DaemonProbeResult::Kind::processDead:
        restartReason = "daemon process is dead";
        break;
    }
    return restartReason;
}

Async<void> DaemonSupervisor::monitorRestart(DaemonLaunchSpec spec, std::string reason) {
    assertOnStrand();
    // This code runs inside the monitor task. Dropping the handle keeps a stop or a new monitor
    // from cancelling the task in the middle of the restart; the epoch checks below notice a stop
    // instead.
    monitorTask_ = {};
    log("RESTART: " + reason);
    auto kind = currentState_.kind;
    // In other states, such as starting or restarting, another path is already dealing with the
    // daemon.
    if (kind != DaemonState::Kind::running && kind != DaemonState::Kind::external &&
        kind != DaemonState::Kind::disconnected)
        co_return;
    const std::uint64_t stopEpoch = stopEpoch_;
    const std::uint64_t startEpoch = startEpoch_;
    setState(DaemonState::restarting(0));
    // Raised before the termination so that the old child's exit is not taken for a crash and does
    // not plan a second restart.
    ++generation_;
    co_await terminate(process_);
    // A stop or a start during the termination wait owns the daemon now: no restart after it.
    if (!desiredRunning_ || stopEpoch_ != stopEpoch || startEpoch_ != startEpoch)
        co_return;
    process_.reset();
    ++generation_;
    try {
        launch(spec, generation_);
    } catch (const std::exception& e) {
        setState(DaemonState::failed(std::string("无法重启后台服务：") + e.what()));
    }
}

// --- stop, terminate, recheck ---

Async<void> DaemonSupervisor::stopOnStrand(bool forceExternal, std::string reason,
                                           std::optional<std::uint64_t> fencing) {
    assertOnStrand();
    if (fencing) {
        // The counterpart of the fence in startOnStrand: if a start with generation 5 has been
        // requested, a stop fenced at 5 is out of date and would end the daemon of the new login.
        if (newestStartGeneration_ >= *fencing) {
            log("STOP: " + reason + " skipped (a login after this sign-out already started the daemon)");
            co_return;
        }
        signOutFence_ = std::max(signOutFence_, *fencing);
    }
    log("STOP: " + reason + " (desiredRunning was " + flag(desiredRunning_) + ", child " +
        (process_ ? "running" : "none") + ")");
    // Raised before the first wait, so starts and restarts that wake up from now on find
    // themselves overtaken.
    ++stopEpoch_;
    desiredRunning_ = false;
    if (startTask_) {
        startTask_->handle.cancel();
        // Detached as well as cancelled: a start requested right after this stop must begin afresh
        // rather than join the cancelled one.
        startTask_.reset();
    }
    restartTask_.cancel();
    restartTask_ = {};
    readinessTask_.cancel();
    readinessTask_ = {};
    monitorTask_.cancel();
    monitorTask_ = {};

    // A copy of its own, because process_ may be cleared or replaced while the child is being
    // terminated.
    auto victim = process_;
    const std::uint64_t startEpoch = startEpoch_;
    const std::uint64_t stopEpoch = stopEpoch_;
    if (victim)
        setState(DaemonState::stopping());
    else if (!currentState_.is(DaemonState::Kind::external))
        setState(DaemonState::stopped());
    co_await terminate(victim);
    // Another start or stop came in during the wait. Going on could end the daemon that the newer
    // start has just brought up.
    if (startEpoch_ != startEpoch || stopEpoch_ != stopEpoch) {
        log("STOP: stale stop abandoned (a newer start/stop owns the daemon)");
        co_return;
    }
    if (forceExternal && !victim) {
        auto stop = statusProbe_->terminateLocalDaemon();
        co_await std::move(stop);
        if (startEpoch_ == startEpoch && stopEpoch_ == stopEpoch)
            setState(DaemonState::stopped());
    }
}

Async<bool> DaemonSupervisor::waitUntilExit(std::shared_ptr<ChildProcess> process,
                                            std::chrono::nanoseconds timeout) {
    assertOnStrand();
    auto deadline = clock_->now() + std::chrono::duration_cast<WallTime::duration>(timeout);
    // Polls the child instead of relying on its exit notice, so the wait works whichever of the
    // two sees the exit first.
    while (clock_->now() < deadline && process->isRunning())
        co_await pause(exitPoll);
    co_return !process->isRunning();
}

Async<void> DaemonSupervisor::terminate(std::shared_ptr<ChildProcess> process) {
    assertOnStrand();
    // An external state describes a daemon other than the child ended here, so it is kept.
    auto settle = [this] {
        if (!currentState_.is(DaemonState::Kind::external) && !currentState_.is(DaemonState::Kind::stopped))
            setState(DaemonState::stopped());
    };
    if (!process || !process->isRunning()) {
        process_.reset();
        settle();
        co_return;
    }
    // Asks politely first and kills only if the child still runs after the first grace period. A
    // child that survives even that is reported and let go, so that the caller is not held up for
    // good.
    process->terminate();
    if (!co_await waitUntilExit(process, terminateGrace)) {
        process->kill();
        if (!co_await waitUntilExit(process, killGrace))
            log("STOP: pid " + std::to_string(process->pid()) +
                " still running 2 s after SIGKILL; not waiting longer");
    }
    // A newer launch may have put another child in place during the waits; that one must be
    // neither forgotten nor reported as stopped.
    if (!process_ || process_ == process) {
        process_.reset();
        settle();
    }
}

Async<void> DaemonSupervisor::recheckOnStrand() {
    assertOnStrand();
    if (!desiredRunning_ || !activeSpec_)
        co_return;
    // Copied because a new monitor could replace activeSpec_ while the probe is out.
    DaemonLaunchSpec spec = *activeSpec_;
    auto status = co_await probeStatus();
    if (!desiredRunning_ || !status || !matches(*status, spec.identity))
        co_return;
    auto kind = currentState_.kind;
    // These are the states that a matching, connected daemon proves wrong. Even a failed state
    // recovers here, and the failure count starts over.
    if (kind == DaemonState::Kind::restarting || kind == DaemonState::Kind::failed ||
        kind == DaemonState::Kind::starting || kind == DaemonState::Kind::disconnected) {
        consecutiveFailures_ = 0;
        setState(DaemonState::running(status->pid.value_or(0)));
    }
    // The handle is empty after a stop or once the monitor has begun a restart. A handle still
    // held is left alone, so its unreachable time and mismatch streak are not lost.
    if (!monitorTask_.isValid())
        startMonitoring(spec);
}

} // namespace zentrova::app
