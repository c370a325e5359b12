#include "app/Mirror/Engines/DaemonStateGate.hpp"

#include "app/Sessions/MirrorTime.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"

#include <cerrno>
#include <cmath>
#include <csignal>

namespace zentrova::app {

DaemonStateGate::File DaemonStateGate::File::decode(const platform::Json& json) {
    namespace j = platform::json;
    j::requireObject(json, "daemon claim");
    File file;
    file.version = j::requiredInt(json, "version");
    const auto pid = j::requiredInt(json, "pid");
    if (pid < INT32_MIN || pid > INT32_MAX) {
        throw platform::JsonError(platform::JsonError::Code::invalidValue, "pid", "not a 32-bit process id");
    }
    file.pid = std::int32_t(pid);
    file.heartbeatMs = j::requiredDouble(json, "heartbeatMs");
    file.ids = j::requiredStrings(json, "ids");
    return file;
}

bool DaemonStateGate::isAlive(std::int32_t pid) {
    if (pid <= 0) {
        return false;
    }
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool DaemonStateGate::isOpen(WallTime now, WallTime engineStartedAt) const {
    try {
        const auto bytes = platform::Files::read(stateDirectory / std::string(fileName));
        if (bytes) {
            const auto file = File::decode(platform::json::parse(*bytes));
            const double nowSeconds = MirrorTime::unixMilliseconds(now) / 1000.0;
            if (file.version == 2 && file.pid > 0 && alive && alive(file.pid) &&
                std::abs(nowSeconds - file.heartbeatMs / 1000.0) <= double(heartbeatTolerance.count())) {
                return true;
            }
        }
    } catch (const Error&) {
        // A state file that does not read or decode names no live daemon: only the grace opens the gate.
    }
    return now - engineStartedAt >= grace;
}

} // namespace zentrova::app
