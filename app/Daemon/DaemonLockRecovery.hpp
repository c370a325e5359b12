#pragma once
// The policy that judges a daemon lock from its content and a few questions about the process it
// names: remove it when it is damaged, stale or foreign; stop its holder when that is this system's
// daemon, old enough and not answering; leave it otherwise. Never removes the lock of a process that
// answers on its control server.

#include "app/Daemon/DaemonLockAction.hpp"
#include "app/Daemon/DaemonLockFile.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Clock.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace zentrova::app {

struct DaemonLockRecovery {
    /// Does a process with this pid exist now?
    std::function<bool(std::int32_t)> isAlive;
    /// When did it start and what is its command line? Nothing when that cannot be told.
    std::function<platform::Async<std::optional<DaemonLockFile::ProcessInfo>>(std::int32_t)> processInfo;
    /// Does the daemon with this pid answer on its control server?
    std::function<platform::Async<bool>(std::int32_t)> responds;
    std::function<platform::Clock::WallTime()> now = [] { return std::chrono::system_clock::now(); };

    /// A holder younger than this is still starting and is left alone.
    static constexpr std::chrono::seconds startingGrace{90};
    /// Start times further apart than this belong to different processes.
    static constexpr std::chrono::seconds startTolerance{3};

    /// Never fails. `processInfo` is asked once, before `responds`.
    platform::Async<DaemonLockAction> decide(std::optional<std::string> lockContents) const;

    // The user-readable reasons of `removeLock`.
    static std::string damagedReason();
    static std::string goneReason(std::int32_t pid);
    static std::string reusedReason(std::int32_t pid);
    static std::string foreignReason(std::int32_t pid);
};

} // namespace zentrova::app
