/*
 * Writes a state as text for logs, adding the number or message only for the kinds that carry one.
 */
#include "app/Daemon/DaemonState.hpp"

namespace zentrova::app {

std::string DaemonState::description() const {
    switch (kind) {
    case Kind::running:
        return "running(" + std::to_string(value) + ")";
    case Kind::external:
        return "external(" + std::to_string(value) + ")";
    case Kind::restarting:
        return "restarting(" + std::to_string(value) + ")";
    case Kind::failed:
        return "failed(" + message + ")";
    case Kind::stopped:
        return "stopped";
    case Kind::starting:
        return "starting";
    case Kind::disconnected:
        return "disconnected";
    case Kind::stopping:
        return "stopping";
    }
    // Reached only if `kind` holds a value outside the enumeration; without a default case,
    // compilers can warn when a new kind is not handled.
    return "unknown";
}

std::ostream& operator<<(std::ostream& out, const DaemonState& state) {
    return out << state.description();
}

} // namespace zentrova::app
