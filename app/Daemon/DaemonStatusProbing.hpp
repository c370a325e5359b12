#pragma once
// What the supervisor asks of the daemon through its state file and control server. The status probe
// is the production answer; supervisor tests give a scripted one.

#include "app/Daemon/DaemonConnectionStatus.hpp"
#include "app/Daemon/DaemonLockAction.hpp"
#include "app/Daemon/DaemonLockRecovery.hpp"
#include "app/Daemon/DaemonProbeResult.hpp"
#include "platform/runtime/Async.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace zentrova::app {

class DaemonStatusProbing {
public:
    DaemonStatusProbing() = default;
    DaemonStatusProbing(const DaemonStatusProbing&) = delete;
    DaemonStatusProbing& operator=(const DaemonStatusProbing&) = delete;
    virtual ~DaemonStatusProbing() = default;

    /// The full probe: tells a dead process, a refused token and an unreadable file apart. Never throws.
    virtual platform::Async<DaemonProbeResult> probe() = 0;
    /// The daemon's status, or nothing whatever went wrong. Never throws.
    virtual platform::Async<std::optional<DaemonConnectionStatus>> status() = 0;
    /// Whether the credentials file changed after the daemon started.
    virtual bool credentialFileIsNewerThanDaemonStart(const std::filesystem::path& credentialsURL) = 0;
    /// Stops the daemon named by the state file, once its control server has confirmed it. Never throws.
    virtual platform::Async<void> terminateLocalDaemon() = 0;
    /// Judges the daemon lock and carries the decision out; returns the decision. Never throws.
    virtual platform::Async<DaemonLockAction>
    recoverLockHolder(std::optional<DaemonLockRecovery> recovery) = 0;

    /// The data home holding "daemon.state.json" and its lock.
    virtual std::filesystem::path homeURL() const = 0;
    /// Whether a process with this pid exists.
    virtual bool processIsAlive(std::int32_t pid) const = 0;

    std::filesystem::path stateFileURL() const { return homeURL() / "daemon.state.json"; }
    std::filesystem::path lockFileURL() const { return homeURL() / "daemon.state.json.lock"; }
};

} // namespace zentrova::app
