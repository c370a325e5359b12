#pragma once
// The outcome of one full probe of the daemon. The reasons are English diagnostic texts for the
// supervisor's event log; none of them reaches the user as such.

#include "app/Daemon/DaemonConnectionStatus.hpp"

#include <optional>
#include <string>

namespace zentrova::app {

struct DaemonProbeResult {
    enum class Kind {
        status,       ///< the control server answered 200 with a readable status
        unreachable,  ///< no state file, no endpoint, a failed request, or a status other than 200 and 401
        unknown,      ///< the state file or the reply cannot be read or decoded
        unauthorized, ///< the control server refused the token even after the state file was read again
        processDead,  ///< the state file names a process that no longer exists
    };

    Kind kind = Kind::unreachable;
    std::optional<DaemonConnectionStatus> connection; ///< with `status`
    std::string reason;                               ///< with `unreachable`, `unknown`, `unauthorized`

    static DaemonProbeResult status(DaemonConnectionStatus s) { return {Kind::status, std::move(s), {}}; }
    static DaemonProbeResult unreachable(std::string r) {
        return {Kind::unreachable, std::nullopt, std::move(r)};
    }
    static DaemonProbeResult unknown(std::string r) { return {Kind::unknown, std::nullopt, std::move(r)}; }
    static DaemonProbeResult unauthorized(std::string r) {
        return {Kind::unauthorized, std::nullopt, std::move(r)};
    }
    static DaemonProbeResult processDead() { return {Kind::processDead, std::nullopt, {}}; }

    friend bool operator==(const DaemonProbeResult&, const DaemonProbeResult&) = default;
};

} // namespace zentrova::app
