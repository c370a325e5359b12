#pragma once
// Turns the first argument of the relay's "update" and "ephemeral" events into a RealtimeEvent. It
// never throws and never drops a payload: anything malformed or unrecognised becomes `Unknown`,
// which keeps the payload and the name of the event it came with. Free of side effects.

#include "kit/Realtime/RealtimeModels.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zentrova::kit {

struct RealtimeEventDecoder {
    /// `payload` is null when the event had no argument.
    static RealtimeEvent update(const platform::Json* payload);
    static RealtimeEvent ephemeral(const platform::Json* payload);

    /// A JSON number as a 64-bit integer, fractions truncated toward zero; nothing for any other value
    /// (a number written as text included) and for numbers outside the range.
    static std::optional<std::int64_t> int64(const platform::Json* value);
    /// The unknown event for `raw`: a copy of an object with "eventName" set, or
    /// {"eventName", "value"} for anything else (null when there was no payload).
    static RealtimeEvent unknown(std::string_view eventName, const platform::Json* raw);
};

} // namespace zentrova::kit
