/*
 * The type check precedes the read so that a number or null raises JsonError, while an unfamiliar
 * word still yields a status.
 */
#include "watchkit/WatchSessionStatus.hpp"

#include "platform/Json.hpp"

namespace zentrova::watch {

WatchSessionStatus decodeSessionStatus(const platform::Json& value) {
    if (!value.is_string())
        throw platform::JsonError(platform::JsonError::Code::wrongType, "status", "expected a string");
    return watchSessionStatusWire.parse(value.get<std::string>()).value_or(WatchSessionStatus::running);
}

} // namespace zentrova::watch
