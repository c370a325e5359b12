/*
 * Checks a pid against the state file, then the lock file, then the process table, and gives false
 * at the first step that is missing, unreadable or different.
 */
#include "app/MCP/McpDaemonCaller.hpp"

#include "app/Daemon/DaemonLockFile.hpp"
#include "app/Daemon/DaemonLockRecovery.hpp"
#include "app/Daemon/DaemonStateFile.hpp"
#include "platform/Files.hpp"
#include "platform/process/ProcessTable.hpp"

#include <chrono>

namespace zentrova::app::mcp {

namespace {

// Turns a failed read into nothing, so a missing file means "not the daemon" instead of an
// exception.
std::optional<std::string> read(const std::filesystem::path& file) {
    try {
        return platform::Files::read(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

bool McpDaemonCaller::isDaemon(const std::filesystem::path& homeDataDirectory, std::int32_t pid) {
    if (pid <= 0)
        return false;
    auto stateText = read(homeDataDirectory / "daemon.state.json");
    auto state = stateText ? DaemonStateFile::decode(*stateText) : std::nullopt;
    if (!state || state->validPid() != pid)
        return false;
    auto lockText = read(homeDataDirectory / "daemon.state.json.lock");
    auto lock = lockText ? DaemonLockFile::parse(*lockText) : std::nullopt;
    // A lock without a start time is refused, since the pid alone could belong to a later process.
    if (!lock || lock->pid != pid || !lock->procStart)
        return false;
    auto process = platform::ProcessTable::entry(pid);
    if (!process)
        return false;
    auto started = platform::ProcessTable::startTime(*process);
    if (!started)
        return false;
    // The difference counts in both directions, and one equal to the tolerance still passes.
    return std::chrono::abs(*started - *lock->procStart) <= DaemonLockRecovery::startTolerance;
}

} // namespace zentrova::app::mcp
