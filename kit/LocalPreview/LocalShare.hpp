#pragma once
// One port that a computer's daemon shares with the phone: where it forwards, until when, and how much
// of its traffic allowance the phone has used, as the computer reports it.

#include "platform/JsonFwd.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct LocalShare {
    std::string shareId;
    std::int64_t port = 0;
    std::string host;
    std::string title;
    std::optional<std::string> sessionId;
    /// As the computer reports it, unchanged.
    std::int64_t createdAt = 0;
    /// Milliseconds since 1970.
    std::int64_t expiresAt = 0;
    /// The traffic allowance in bytes, both directions together.
    std::int64_t maxBytes = 0;
    std::int64_t requests = 0;
    std::int64_t bytesFromPhone = 0;
    std::int64_t bytesToPhone = 0;

    const std::string& id() const { return shareId; }
    /// Both directions together. The counts come from the computer, so the sum stops at the ends of the
    /// 64-bit range instead of overflowing.
    std::int64_t bytesUsed() const;
    /// `expiresAt` as an instant, the milliseconds kept as a fraction of a second.
    std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>> expiryDate() const;
    /// Used bytes over the allowance, within 0 and 1; 0 for an allowance below one byte.
    double usedFraction() const;

    /// Throws platform::JsonError for a missing, null or mistyped required key, or a number that is not
    /// whole and within 64 bits.
    static LocalShare decode(const platform::Json& json);
    platform::Json encode() const;

    friend bool operator==(const LocalShare&, const LocalShare&) = default;
};

} // namespace zentrova::kit
