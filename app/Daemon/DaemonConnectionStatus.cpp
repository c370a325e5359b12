/*
 * Reads a status reply into a struct through the JSON helpers. Malformed JSON, a field that cannot
 * be read and a pid out of range all end in the same empty result, so the caller learns that
 * decoding failed but not why.
 */
#include "app/Daemon/DaemonConnectionStatus.hpp"

#include "platform/Json.hpp"

#include <limits>

namespace zentrova::app {

std::optional<DaemonConnectionStatus> DaemonConnectionStatus::decode(std::string_view body) {
    auto json = platform::json::tryParse(body);
    if (!json || !json->is_object())
        return std::nullopt;
    try {
        DaemonConnectionStatus status;
        status.machineId = platform::json::requiredString(*json, "machineId");
        status.cliVersion = platform::json::requiredString(*json, "cliVersion");
        status.serverUrl = platform::json::requiredString(*json, "serverUrl");
        status.connected = platform::json::requiredBool(*json, "connected");
        if (auto pid = platform::json::optionalInt(*json, "pid")) {
            // Checked before narrowing: 2147483648 is one above the maximum and rejects the whole
            // reply, while an absent pid just leaves the field empty.
            if (*pid < std::numeric_limits<std::int32_t>::min() ||
                *pid > std::numeric_limits<std::int32_t>::max())
                return std::nullopt;
            status.pid = static_cast<std::int32_t>(*pid);
        }
        return status;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace zentrova::app
