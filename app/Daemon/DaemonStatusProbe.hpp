#pragma once
// Reads the daemon's state file and asks its control server how it is, which sessions it runs, and
// to stop, for one data home. It keeps nothing between calls: every operation reads the state and lock
// files afresh. The daemon is signalled only after its control server has answered for the process
// the state file names.

#include "app/Daemon/DaemonControlAuth.hpp"
#include "app/Daemon/DaemonLockFile.hpp"
#include "app/Daemon/DaemonStatusProbing.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::app {

class DaemonStatusProbe final : public DaemonStatusProbing {
public:
    using ProcessTerminator = std::function<platform::Async<void>(std::int32_t)>;
    using ProcessIsAlive = std::function<bool(std::int32_t)>;
    using ProcessInfoReader = std::function<std::optional<DaemonLockFile::ProcessInfo>(std::int32_t)>;

    struct Options {
        /// The last-resort stop of a process; by default SIGKILL to the pid.
        ProcessTerminator processTerminator;
        /// By default: signal 0 to the pid succeeds.
        ProcessIsAlive processIsAlive;
        /// How long a stop waits for the process to exit; the control requests of a stop or of a lock
        /// test wait at most the smaller of this and 2 s.
        std::chrono::milliseconds terminationGracePeriod = std::chrono::seconds(2);
        /// A process's start time and command line; by default read from the process table.
        ProcessInfoReader processInfo;
        /// The stop's and the lock test's time and waits; both required, and both must outlive the
        /// probe's work.
        const platform::Clock* clock = nullptr;
        platform::Sleeper* sleeper = nullptr;
    };

    /// `transport` carries every control request and must outlive the probe. Throws
    /// `std::invalid_argument` without the options' clock or sleeper.
    DaemonStatusProbe(std::filesystem::path peltoHomeURL, DaemonControlTransport& transport, Options options);

    platform::Async<DaemonProbeResult> probe() override;
    platform::Async<std::optional<DaemonConnectionStatus>> status() override;
    /// The number of sessions the daemon runs; 0 when it cannot be asked.
    platform::Async<int> activeSessionCount();
    /// The daemon's own session ids, in its order; empty when it cannot be asked.
    platform::Async<std::vector<std::string>> activeSessionIds();
    /// The Claude Code sessions the daemon drives; empty when it cannot be asked.
    platform::Async<std::set<std::string>> claudeSessionIds();
    /// True only when the daemon's start time is known and the credentials file changed after it.
    bool credentialFileIsNewerThanDaemonStart(const std::filesystem::path& credentialsURL) override;
    platform::Async<void> terminateLocalDaemon() override;
    platform::Async<DaemonLockAction> recoverLockHolder(std::optional<DaemonLockRecovery> recovery) override;

    std::filesystem::path homeURL() const override { return home_; }
    bool processIsAlive(std::int32_t pid) const override { return isAlive_(pid); }

    /// The daemon's "startTime" in the forms daemons have written it (local time unless it names a zone).
    static std::optional<platform::Clock::WallTime> parseDaemonDate(const std::optional<std::string>& text);

    /// Signal 0 to `pid` succeeds; false for a pid of 0 or below.
    static bool systemProcessIsAlive(std::int32_t pid);
    /// The start time and command line of `pid` from the process table; nothing when it is gone.
    static std::optional<DaemonLockFile::ProcessInfo> systemProcessInfo(std::int32_t pid);
    /// SIGKILL to `pid`; nothing for a pid of 0 or below.
    static platform::Async<void> systemProcessTerminator(std::int32_t pid);

private:
    platform::Async<std::optional<DaemonControlAuth::Reply>>
    controlReply(std::string path, std::optional<std::chrono::milliseconds> timeout);
    platform::Async<void> terminateLocalDaemonBody();
    platform::Async<DaemonLockAction> recoverLockHolderBody(std::optional<DaemonLockRecovery> recovery);
    platform::Async<void> waitForExit(std::int32_t pid);
    platform::Async<void> pause();
    void clearStaleStateFile(std::int32_t pid) const;
    std::chrono::milliseconds controlTimeout() const;

    std::filesystem::path home_;
    DaemonControlTransport* transport_;
    ProcessTerminator terminator_;
    ProcessIsAlive isAlive_;
    std::chrono::milliseconds gracePeriod_;
    ProcessInfoReader processInfo_;
    const platform::Clock* clock_;
    platform::Sleeper* sleeper_;
};

} // namespace zentrova::app
