#pragma once
// The tolerant number and time readers of the computer's history answers: a value another program
// wrote gives nothing rather than a wrong number when it does not fit 64 bits.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zentrova::kit {

struct RelayHistoryJSON {
    /// A number truncated toward zero (true 1, false 0), or a string of decimal digits with an optional
    /// sign; nothing outside the signed 64-bit range and for every other value. `value` may be null.
    static std::optional<std::int64_t> int64(const platform::Json* value);
    /// Seconds (a number or decimal string) times 1000, or an RFC 3339 date-time with or without a
    /// fraction, in milliseconds since 1970; nothing when no rule reads it or it does not fit 64 bits.
    static std::optional<std::int64_t> transcriptMilliseconds(const platform::Json* value);
    /// The decimal-integer rule of `int64` alone.
    static std::optional<std::int64_t> decimalInteger(std::string_view text);
};

} // namespace zentrova::kit
