/*
 * Converts single fields for the record decoders and reports bad Base64 or a bad offset as
 * platform::JsonError, the one type that MirrorState::load() catches.
 */
#pragma once
// Field helpers shared by the mirror state file's records (cpp-only): bytes as standard Base64 text,
// unsigned offsets, and times as seconds since 2001.

#include "app/Sessions/MirrorTime.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "platform/Json.hpp"

#include <string>

namespace zentrova::app::mirrorjson {

// Stamps are raw digest bytes and generally not valid UTF-8, so they cannot go into a JSON string
// directly.
inline std::string base64(const std::string& bytes) {
    return kit::Base64Coding::encode(platform::bytesOf(bytes));
}

inline std::string requiredBytes(const platform::Json& object, std::string_view key) {
    const std::string text = platform::json::requiredString(object, key);
    try {
        return platform::textOf(kit::Base64Coding::decode(text));
    } catch (const kit::Base64CodingError&) {
        // Left as it is, the Base64 error would get past a handler for JsonError; the key is added
        // to show which field was bad.
        throw platform::JsonError(platform::JsonError::Code::invalidValue, std::string(key), "not Base64");
    }
}

inline std::uint64_t requiredUnsigned(const platform::Json& object, std::string_view key) {
    const auto& value = platform::json::requiredMember(object, key);
    // Accepts the full unsigned range, beyond what a signed integer can hold.
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>();
    }
    // A number held as signed is accepted from zero up, so 4096 passes in either form, while -1,
    // 1.5 and text end in the error below.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return std::uint64_t(value.get<std::int64_t>());
    }
    throw platform::JsonError(platform::JsonError::Code::wrongType, std::string(key),
                              "not an unsigned integer");
}

inline MirrorTime::WallTime requiredTime(const platform::Json& object, std::string_view key) {
    return MirrorTime::fromReferenceSeconds(platform::json::requiredDouble(object, key));
}

inline std::optional<MirrorTime::WallTime> optionalTime(const platform::Json& object, std::string_view key) {
    const auto seconds = platform::json::optionalDouble(object, key);
    if (!seconds) {
        return std::nullopt;
    }
    return MirrorTime::fromReferenceSeconds(*seconds);
}

} // namespace zentrova::app::mirrorjson
