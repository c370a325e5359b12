#pragma once
// What was decided about the daemon lock: remove it, stop its holder, or leave both alone.

#include <cstdint>
#include <string>

namespace zentrova::app {

struct DaemonLockAction {
    enum class Kind {
        removeLock, ///< stale or foreign: delete the lock file (`why` is a user-readable reason)
        stopHolder, ///< this system's daemon, old enough and not answering: stop `pid`
        leave,      ///< keep lock and holder (`why` is "running", "starting" or "unknown")
        none,       ///< there was no lock to judge
    };

    Kind kind = Kind::none;
    std::int32_t pid = 0;
    std::string why;

    static DaemonLockAction removeLock(std::string why) { return {Kind::removeLock, 0, std::move(why)}; }
    static DaemonLockAction stopHolder(std::int32_t pid) { return {Kind::stopHolder, pid, {}}; }
    static DaemonLockAction leave(std::int32_t pid, std::string why) {
        return {Kind::leave, pid, std::move(why)};
    }
    static DaemonLockAction nothing() { return {}; }

    /// The case with its labelled values, as the supervisor logs it: removeLock(why: "…"),
    /// stopHolder(pid: 4242), leave(pid: 4242, why: "…"), none.
    std::string description() const;

    friend bool operator==(const DaemonLockAction&, const DaemonLockAction&) = default;
};

} // namespace zentrova::app
