#pragma once
// Owns the life of the agent daemon: launches it from its `DaemonLaunchSpec`, waits until its control
// server answers with the expected identity, watches it every few seconds, restarts it with back-off
// when it exits or stops answering, adopts a daemon that already serves the same account, replaces it
// when asked, and stops it. Every decision becomes one line of the supervisor event log; the state and
// each exit reach the application through the two handlers.
//
// An actor: operations run one at a time on its strand, and while one waits another may run. The
// generation, the start and stop epochs and the sign-out fence make every continuation check that it
// is still in charge before it acts.

#include "app/Daemon/DaemonExitRecord.hpp"
#include "app/Daemon/DaemonLaunchSpec.hpp"
#include "app/Daemon/DaemonState.hpp"
#include "app/Daemon/DaemonStatusProbing.hpp"
#include "app/Daemon/SupervisorEventLog.hpp"
#include "platform/DiskSpace.hpp"
#include "platform/process/ChildProcess.hpp"
#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::app {

class DaemonSupervisor final : public platform::Actor, public std::enable_shared_from_this<DaemonSupervisor> {
public:
    struct Configuration {
        /// First restart delay after an exit; doubles per consecutive failure up to the cap.
        std::chrono::milliseconds restartDelay = std::chrono::seconds(2);
        std::chrono::milliseconds restartDelayCap = std::chrono::seconds(60);
        /// Consecutive failed runs after which the supervisor gives up.
        int maximumConsecutiveFailures = 5;
        /// How long a new child may take to become ready.
        std::chrono::milliseconds startupTimeout = std::chrono::seconds(30);
        /// Pause between two monitor probes.
        std::chrono::milliseconds monitorInterval = std::chrono::seconds(5);
        /// Consecutive identity mismatches before a mismatch restart is considered.
        int maximumStatusFailures = 2;
        /// How long the control server may stay unreachable before a restart.
        std::chrono::milliseconds unresponsiveRestartWindow = std::chrono::seconds(60);
        /// Base of the back-off between two mismatch restarts; capped at 3600 s.
        std::chrono::milliseconds mismatchBackoffBase = std::chrono::seconds(300);
    };

    using ProcessFactory = std::function<std::shared_ptr<platform::ChildProcess>()>;
    using ProbeOverride = std::function<platform::Async<DaemonProbeResult>()>;
    using ExitHandler = std::function<void(const DaemonExitRecord&)>;
    using StateHandler = std::function<void(const DaemonState&)>;

    struct Collaborators {
        /// Where decision lines go; none: nothing is logged.
        std::shared_ptr<SupervisorEventLog> eventLog;
        /// Time stamps and intervals; must outlive the supervisor and its tasks. Required.
        const platform::Clock* clock = nullptr;
        /// Every wait; must outlive the supervisor and its tasks. Required.
        platform::Sleeper* sleeper = nullptr;
        /// Used instead of the status probe's status and full probe when set (a test hook).
        ProbeOverride probeOverride;
        /// Required.
        std::shared_ptr<DaemonStatusProbing> statusProbe;
        /// A new, unstarted child per launch. Default: a system child process.
        ProcessFactory processFactory;
        /// Called once per recorded exit, on the supervisor's strand; must not block.
        ExitHandler exitHandler;
        /// Called on every change of state, on the supervisor's strand; must not block.
        StateHandler stateHandler;
        /// The executor the supervisor's strand runs on. Required.
        std::optional<platform::Executor> executor;
        /// The room left to write on the disk of a folder, asked after a failed exit; nothing when it
        /// cannot be told. Default: platform::DiskSpace::availableBytes.
        std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> availableBytes;
    };

    /// Less room than this on the data home's disk at a failed exit, and the disk counts as full: the
    /// daemon could not have written its lock, state file and log there.
    static constexpr std::uint64_t fullDiskBytes = platform::DiskSpace::nearlyFullBytes;

    /// Who asks for a start. Only a person's request or a new sign-in gives a daemon that kept
    /// crashing a fresh run of restarts; the application's own periodic starts do not.
    enum class StartCause { automatic, user, signIn };

    /// Throws `std::invalid_argument` without the executor, clock or sleeper.
    static std::shared_ptr<DaemonSupervisor> make(Configuration configuration, Collaborators collaborators);
    ~DaemonSupervisor() override;

    /// The last recorded exit.
    platform::Async<std::optional<DaemonExitRecord>> lastExit();
    /// What was last published.
    platform::Async<DaemonState> state();

    /// Requests the daemon up. True when the start went on to launch (also when the supervisor's own
    /// child was still running, which it keeps); false when it was refused (older than the latest
    /// sign-out), adopted a running daemon, or was overtaken by a stop. Throws the launch error when the
    /// child does not start. A start joins the start in flight; a replacement that arrives during a
    /// start that replaces nothing is carried out after it. A start by the user or a sign-in that is
    /// not refused clears the failure count, so the full back-off runs again.
    platform::Async<bool> start(DaemonLaunchSpec spec, std::uint64_t signOutGeneration,
                                StartCause cause = StartCause::automatic);
    /// Stops the supervisor's own daemon ("stop" in the log), leaving an adopted one running.
    platform::Async<void> stop();
    /// Requests the daemon down. `forceExternal` also stops a daemon the supervisor does not own;
    /// `fencing` is the sign-out generation this stop belongs to. Never throws.
    platform::Async<void> stop(bool forceExternal, std::string reason, std::optional<std::uint64_t> fencing);
    /// Probes at once instead of waiting for the next monitor tick.
    platform::Async<void> recheckNow();
    /// The restart delay for the given consecutive failure: 2, 4, 8, 16 … seconds up to the cap.
    std::chrono::milliseconds restartDelay(int failureCount) const;

    struct Diagnostics {
        int failureCount = 0;
        DaemonState currentState;
    };
    platform::Async<Diagnostics> diagnostics();

    /// The status answers for `identity`: connected, and the same server, version and (when the
    /// identity has one) machine id, compared as exact text.
    static bool matches(const DaemonConnectionStatus& status, const std::optional<DaemonIdentity>& identity);

private:
    struct StartTask {
        platform::TaskHandle handle;
        platform::OneShotEvent done;
        std::optional<bool> result;
        std::exception_ptr error;
        bool replacing = false;
    };

    DaemonSupervisor(Configuration configuration, Collaborators collaborators,
                     const platform::Executor& executor);

    platform::Async<bool> startOnStrand(DaemonLaunchSpec spec, std::uint64_t signOutGeneration,
                                        StartCause cause);
    std::shared_ptr<StartTask> beginStart(const DaemonLaunchSpec& spec, std::uint64_t stopEpoch);
    platform::Async<bool> performStart(DaemonLaunchSpec spec, std::uint64_t stopEpoch);
    platform::Async<void> stopOnStrand(bool forceExternal, std::string reason,
                                       std::optional<std::uint64_t> fencing);
    platform::Async<void> recheckOnStrand();
    void launch(const DaemonLaunchSpec& spec, std::uint64_t generation);
    platform::Async<void> processDidExit(platform::ChildProcess* process, std::uint64_t generation,
                                         DaemonLaunchSpec spec, std::int32_t code);
    void startMonitoring(const DaemonLaunchSpec& spec);
    /// Acts on one monitor probe; the restart reason when the monitor must restart the daemon.
    std::optional<std::string> judgeProbe(const DaemonLaunchSpec& spec, const DaemonProbeResult& result,
                                          std::optional<platform::Clock::WallTime>& unreachableSince,
                                          int& mismatchStreak);
    /// The monitor's restart; the monitor run ends with it.
    platform::Async<void> monitorRestart(DaemonLaunchSpec spec, std::string reason);
    void setState(const DaemonState& state);
    platform::Async<void> terminate(std::shared_ptr<platform::ChildProcess> process);
    platform::Async<bool> waitUntilExit(std::shared_ptr<platform::ChildProcess> process,
                                        std::chrono::nanoseconds timeout);
    platform::Async<std::optional<DaemonConnectionStatus>> probeStatus();
    platform::Async<DaemonProbeResult> probeFully();
    platform::Async<void> recoverLock();
    std::optional<DaemonLockFile::HeldMarker> lockHolder(const DaemonLaunchSpec& spec,
                                                         std::int32_t code) const;
    /// The data home, when `code` is a failure and its disk is full.
    std::optional<std::filesystem::path> fullDisk(std::int32_t code) const;
    bool ownsRunningChild(platform::ChildProcess* process, std::uint64_t generation) const;
    void log(const std::string& message, const std::optional<std::string>& throttleKey = std::nullopt) const;
    platform::TaskHandle spawn(std::function<platform::Async<void>()> body,
                               std::function<void(std::exception_ptr)> onDone = {});
    platform::Async<void> pause(std::chrono::nanoseconds duration);

    static platform::Async<void> runStart(std::weak_ptr<DaemonSupervisor> weak, DaemonLaunchSpec spec,
                                          std::uint64_t stopEpoch, std::shared_ptr<StartTask> task);
    static platform::Async<void> runExit(std::weak_ptr<DaemonSupervisor> weak,
                                         platform::ChildProcess* process, std::uint64_t generation,
                                         DaemonLaunchSpec spec, std::int32_t code);
    static platform::Async<void> waitForReadiness(std::weak_ptr<DaemonSupervisor> weak,
                                                  platform::ChildProcess* process, DaemonLaunchSpec spec,
                                                  std::uint64_t generation);
    struct MonitorRun {
        std::optional<platform::Clock::WallTime> unreachableSince;
        int mismatchStreak = 0;
    };
    static platform::Async<void> monitorStatus(std::weak_ptr<DaemonSupervisor> weak, DaemonLaunchSpec spec);
    /// One monitor pass; false when the run ends.
    static platform::Async<bool> monitorTick(std::weak_ptr<DaemonSupervisor> weak, DaemonLaunchSpec spec,
                                             MonitorRun& run);
    static platform::Async<void> delayedRestart(std::weak_ptr<DaemonSupervisor> weak, DaemonLaunchSpec spec,
                                                std::int32_t code, std::chrono::milliseconds delay,
                                                std::uint64_t stopEpoch, std::uint64_t startEpoch);

    const Configuration configuration_;
    const std::shared_ptr<SupervisorEventLog> eventLog_;
    const platform::Clock* const clock_;
    platform::Sleeper* const sleeper_;
    const ProbeOverride probeOverride_;
    const std::shared_ptr<DaemonStatusProbing> statusProbe_;
    const ProcessFactory processFactory_;
    const ExitHandler exitHandler_;
    const StateHandler stateHandler_;
    const std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> availableBytes_;

    // Guarded by the strand.
    DaemonState currentState_ = DaemonState::stopped();
    bool desiredRunning_ = false;
    std::shared_ptr<platform::ChildProcess> process_;
    std::uint64_t generation_ = 0;
    std::uint64_t stopEpoch_ = 0;
    std::uint64_t startEpoch_ = 0;
    std::uint64_t signOutFence_ = 0;
    std::uint64_t newestStartGeneration_ = 0;
    int consecutiveFailures_ = 0;
    int mismatchRestarts_ = 0;
    std::optional<platform::Clock::WallTime> lastMismatchRestart_;
    std::optional<DaemonExitRecord> lastExit_;
    std::optional<DaemonLaunchSpec> activeSpec_;
    std::shared_ptr<StartTask> startTask_;
    platform::TaskHandle restartTask_;
    platform::TaskHandle readinessTask_;
    platform::TaskHandle monitorTask_;
};

} // namespace zentrova::app
