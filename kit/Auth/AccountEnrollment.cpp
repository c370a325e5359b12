/*
 * Creates an account secret and derives its Ed25519 public key, with the secret bytes as the seed.
 * Generation uses the same derivation that callers can run on a stored secret, so equal bytes give
 * equal keys.
 */
#include "kit/Auth/AccountEnrollment.hpp"

#include "kit/Auth/AccountError.hpp"
#include "kit/Auth/DeviceIdentityError.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "platform/crypto/Ed25519.hpp"
#include "platform/crypto/SecureWipe.hpp"

#include <array>

namespace zentrova::kit {

AccountEnrollment AccountEnrollment::generate(const DeviceIdentity::RandomSource& random) {
    platform::ScratchBytes drawn(platform::Ed25519::seedSize);
    // Any non-zero status is a failure, checked before the buffer is read so that undrawn bytes
    // cannot become a secret.
    if (auto status = random(drawn.span()); status != 0)
        throw DeviceIdentityError::randomFailed(status);
    AccountEnrollment enrollment;
    enrollment.secret = platform::textOf(drawn.view());
    auto key = publicKey(enrollment.secret);
    if (!key) {
        // The throw discards this object before a caller could wipe it, so its secret is zeroed
        // first.
        enrollment.wipe();
        throw AccountError(AccountError::Code::invalidResponse);
    }
    enrollment.publicKeyBase64 = Base64Coding::encode(platform::bytesOf(*key));
    return enrollment;
}

std::optional<std::string> AccountEnrollment::publicKey(std::string_view secret) {
    if (secret.size() != platform::Ed25519::seedSize)
        return std::nullopt;
    std::array<std::uint8_t, platform::Ed25519::publicKeySize> publicKey{};
    platform::ScratchBytes secretKey(platform::Ed25519::secretKeySize);
    if (!platform::Ed25519::seedKeyPair(
            publicKey,
            std::span<std::uint8_t, platform::Ed25519::secretKeySize>(secretKey.data(), secretKey.size()),
            platform::bytesOf(secret)))
        return std::nullopt;
    return platform::textOf(publicKey);
}

void AccountEnrollment::wipe() {
    // Zeroes in place and keeps the length, so a wiped secret is not empty.
    platform::SecureWipe::bytes(secret.data(), secret.size());
}

} // namespace zentrova::kit
