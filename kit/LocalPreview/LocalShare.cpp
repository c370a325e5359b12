/*
 * Reads and writes a share's JSON and derives its usage and expiry from the reported numbers.
 * usedFraction builds on bytesUsed, so a sum held at the 64-bit limit still yields a usable
 * fraction. Decoding checks types only; the ranges of the counts are handled where they are used.
 */
#include "kit/LocalPreview/LocalShare.hpp"

#include "kit/LocalPreview/LocalTunnelJSON.hpp"
#include "platform/Json.hpp"

#include <algorithm>
#include <limits>

namespace zentrova::kit {

using local_tunnel_json::requiredWhole;

std::int64_t LocalShare::bytesUsed() const {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(bytesFromPhone, bytesToPhone, &sum))
        return sum;
    // Two numbers overflow only when they have the same sign, so the sign of one tells which end
    // was passed: the maximum plus 1 stays at the maximum.
    return bytesFromPhone > 0 ? std::numeric_limits<std::int64_t>::max()
                              : std::numeric_limits<std::int64_t>::min();
}

std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>
LocalShare::expiryDate() const {
    using Seconds = std::chrono::duration<double>;
    // Dividing as a double keeps the milliseconds: 1500 becomes 1.5 seconds, where whole-number
    // division would give 1.
    return std::chrono::time_point<std::chrono::system_clock, Seconds>(
        Seconds(static_cast<double>(expiresAt) / 1000.0));
}

double LocalShare::usedFraction() const {
    // Also keeps the division below from dividing by zero.
    if (maxBytes < 1)
        return 0;
    // 250 of 1000 bytes gives 0.25. The clamp turns 1200 of 1000 into 1, and a negative sum into
    // 0.
    const double fraction = static_cast<double>(bytesUsed()) / static_cast<double>(maxBytes);
    return std::clamp(fraction, 0.0, 1.0);
}

LocalShare LocalShare::decode(const platform::Json& json) {
    platform::json::requireObject(json, "share");
    LocalShare share;
    share.shareId = platform::json::requiredString(json, "shareId");
    share.port = requiredWhole(json, "port");
    share.host = platform::json::requiredString(json, "host");
    share.title = platform::json::requiredString(json, "title");
    share.sessionId = platform::json::optionalString(json, "sessionId");
    share.createdAt = requiredWhole(json, "createdAt");
    share.expiresAt = requiredWhole(json, "expiresAt");
    share.maxBytes = requiredWhole(json, "maxBytes");
    share.requests = requiredWhole(json, "requests");
    share.bytesFromPhone = requiredWhole(json, "bytesFromPhone");
    share.bytesToPhone = requiredWhole(json, "bytesToPhone");
    return share;
}

platform::Json LocalShare::encode() const {
    platform::Json json = {{"shareId", shareId},
                           {"port", port},
                           {"host", host},
                           {"title", title},
                           {"createdAt", createdAt},
                           {"expiresAt", expiresAt},
                           {"maxBytes", maxBytes},
                           {"requests", requests},
                           {"bytesFromPhone", bytesFromPhone},
                           {"bytesToPhone", bytesToPhone}};
    // A share without a session is written without the key, which decode reads as optional.
    if (sessionId)
        json["sessionId"] = *sessionId;
    return json;
}

} // namespace zentrova::kit
