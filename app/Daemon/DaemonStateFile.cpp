/*
 * Turns the state file's JSON text into a value, where any failure gives an empty result instead
 * of an exception, and narrows its 64-bit pid to 32 bits under two different ranges.
 */
#include "app/Daemon/DaemonStateFile.hpp"

#include "platform/Json.hpp"

#include <limits>

namespace zentrova::app {

std::optional<DaemonStateFile> DaemonStateFile::decode(std::string_view text) {
    auto json = platform::json::tryParse(text);
    if (!json || !json->is_object())
        return std::nullopt;
    try {
        DaemonStateFile file;
        file.pid = platform::json::optionalInt(*json, "pid");
        file.httpPort = platform::json::requiredInt(*json, "httpPort");
        file.startTime = platform::json::optionalString(*json, "startTime");
        return file;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Zero and negative numbers address process groups in kill(), so signalling code needs this
// stricter form.
std::optional<std::int32_t> DaemonStateFile::validPid() const {
    if (!pid || *pid < 1 || *pid > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*pid);
}

std::optional<std::int32_t> DaemonStateFile::pid32() const {
    // Both bounds are checked before the cast: 4294967297 would otherwise wrap to 1.
    if (!pid || *pid < std::numeric_limits<std::int32_t>::min() ||
        *pid > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*pid);
}

} // namespace zentrova::app
