/*
 * Judges a lock by asking the supplied functions about its holder, and the first conclusive answer
 * ends the coroutine. It only returns the decision; removing the file or stopping the process is
 * left to the caller.
 */
#include "app/Daemon/DaemonLockRecovery.hpp"

namespace zentrova::app {

std::string DaemonLockRecovery::damagedReason() {
    return "锁文件已损坏";
}

std::string DaemonLockRecovery::goneReason(std::int32_t pid) {
    return "进程 " + std::to_string(pid) + " 已不存在";
}

std::string DaemonLockRecovery::reusedReason(std::int32_t pid) {
    return "进程号 " + std::to_string(pid) + " 已被其他程序占用";
}

std::string DaemonLockRecovery::foreignReason(std::int32_t pid) {
    return "进程号 " + std::to_string(pid) + " 属于其他程序";
}

platform::Async<DaemonLockAction> DaemonLockRecovery::decide(std::optional<std::string> lockContents) const {
    if (!lockContents)
        co_return DaemonLockAction::nothing();
    auto lock = DaemonLockFile::parse(*lockContents);
    if (!lock)
        co_return DaemonLockAction::removeLock(damagedReason());
    const std::int32_t pid = lock->pid;
    if (!isAlive(pid))
        co_return DaemonLockAction::removeLock(goneReason(pid));

    std::optional<DaemonLockFile::ProcessInfo> info = co_await processInfo(pid);
    bool startMatches = false;
    if (lock->procStart && info) {
        // Runs before the control server is asked: a lock time of 10:00:00 fits a process started
        // at 10:00:02, but at 10:00:04 the pid has been reused.
        if (std::chrono::abs(info->start - *lock->procStart) > startTolerance)
            co_return DaemonLockAction::removeLock(reusedReason(pid));
        startMatches = true;
    }
    if (co_await responds(pid))
        co_return DaemonLockAction::leave(pid, "running");
    // Without a listing nothing proves whose process this is, so it is left alone.
    if (!info)
        co_return DaemonLockAction::leave(pid, "unknown");

    bool ours = startMatches || (lock->legacy() && DaemonLockFile::looksLikeOurDaemon(info->command));
    if (!ours)
        co_return DaemonLockAction::removeLock(foreignReason(pid));
    // Age counts from the best time available. A holder 89 seconds old is left; at 90 it is
    // stopped.
    auto reference = lock->startedAt ? *lock->startedAt : lock->procStart ? *lock->procStart : info->start;
    if (now() - reference < startingGrace)
        co_return DaemonLockAction::leave(pid, "starting");
    co_return DaemonLockAction::stopHolder(pid);
}

} // namespace zentrova::app
