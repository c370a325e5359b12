/*
 * Renders a lock decision as one line for the log; a removal shows its reason without a pid,
 * because the removeLock factory sets that to 0.
 */
#include "app/Daemon/DaemonLockAction.hpp"

namespace zentrova::app {

std::string DaemonLockAction::description() const {
    switch (kind) {
    case Kind::removeLock:
        return "removeLock(why: \"" + why + "\")";
    case Kind::stopHolder:
        return "stopHolder(pid: " + std::to_string(pid) + ")";
    case Kind::leave:
        return "leave(pid: " + std::to_string(pid) + ", why: \"" + why + "\")";
    case Kind::none:
        break;
    }
    return "none";
}

} // namespace zentrova::app
