/*
 * Derives a short, readable fingerprint from a public key, or from a secret by way of its public
 * key.
 */
#include "kit/Auth/AccountFingerprint.hpp"

#include "kit/Auth/AccountEnrollment.hpp"
#include "platform/crypto/Digest.hpp"

#include <cstdio>

namespace zentrova::kit {

std::optional<std::string> AccountFingerprint::make(std::string_view secret) {
    auto publicKey = AccountEnrollment::publicKey(secret);
    if (!publicKey)
        return std::nullopt;
    return ofPublicKey(*publicKey);
}

std::optional<std::string> AccountFingerprint::ofPublicKey(std::string_view publicKey) {
    if (publicKey.empty())
        return std::nullopt;
    const auto digest = platform::Digest::sha256(publicKey);
    // Four bytes give eight digits, and the ninth place holds the terminator.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", digest[0], digest[1], digest[2], digest[3]);
    // Bytes 3F A2 9C 01 print as 3FA29C01, split here into 3FA2 and 9C01.
    return std::string(hex, 4) + "\u00B7" + std::string(hex + 4, 4);
}

} // namespace zentrova::kit
