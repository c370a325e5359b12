#pragma once
// The daemon's state as the supervisor publishes it to the application.

#include <cstdint>
#include <ostream>
#include <string>

namespace zentrova::app {

struct DaemonState {
    enum class Kind {
        running,      ///< `pid` answers with the expected identity and is connected to the relay
        external,     ///< `pid` was not launched by the supervisor (or no longer owned) and is adopted
        restarting,   ///< being restarted after the exit `code` (0 when the monitor forced the restart)
        failed,       ///< no further attempt is scheduled; `message` says why, for the user
        stopped,      ///< nothing runs
        starting,     ///< a child was launched and is not ready yet
        disconnected, ///< the child runs but does not (yet) answer as expected
        stopping,     ///< a stop is terminating the supervisor's own child
    };

    Kind kind = Kind::stopped;
    /// The pid of `running` and `external`, the exit code of `restarting`.
    std::int32_t value = 0;
    std::string message;

    static DaemonState running(std::int32_t pid) { return {Kind::running, pid, {}}; }
    static DaemonState external(std::int32_t pid) { return {Kind::external, pid, {}}; }
    static DaemonState restarting(std::int32_t afterExitCode) {
        return {Kind::restarting, afterExitCode, {}};
    }
    static DaemonState failed(std::string message) { return {Kind::failed, 0, std::move(message)}; }
    static DaemonState stopped() { return {Kind::stopped, 0, {}}; }
    static DaemonState starting() { return {Kind::starting, 0, {}}; }
    static DaemonState disconnected() { return {Kind::disconnected, 0, {}}; }
    static DaemonState stopping() { return {Kind::stopping, 0, {}}; }

    bool is(Kind k) const { return kind == k; }
    /// "running(4242)", "failed(…)", "stopped", … for logs and test reports.
    std::string description() const;

    friend bool operator==(const DaemonState&, const DaemonState&) = default;
};

std::ostream& operator<<(std::ostream& out, const DaemonState& state);

} // namespace zentrova::app
