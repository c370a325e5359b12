#pragma once
// The secret of a new account and the Ed25519 public key derived from it as seed, which registration
// publishes. The holder wipes `secret` once the registration has its outcome.

#include "kit/Auth/DeviceIdentity.hpp"

#include <string>

namespace zentrova::kit {

struct AccountEnrollment {
    std::string secret; ///< 32 bytes from the secure random source
    std::string publicKeyBase64;

    /// Draws 32 bytes and derives the key pair. Throws DeviceIdentityError(randomFailed) with the
    /// source's status when it fails, AccountError(invalidResponse) when no key pair results.
    static AccountEnrollment
    generate(const DeviceIdentity::RandomSource& random = DeviceIdentity::systemRandom());
    /// The 32 bytes of the Ed25519 public key whose seed is the 32-byte `secret`; nothing for another
    /// length or when no key pair results. The private half is wiped before it returns.
    static std::optional<std::string> publicKey(std::string_view secret);

    /// Overwrites the secret with zero bytes.
    void wipe();
};

} // namespace zentrova::kit
