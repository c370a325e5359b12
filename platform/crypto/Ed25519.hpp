#pragma once
// Ed25519 signatures from 32-byte seeds (libsodium), deterministic as RFC 8032 defines them.

#include "platform/crypto/Bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace zentrova::platform {

struct Ed25519 {
    static constexpr std::size_t seedSize = 32;
    static constexpr std::size_t publicKeySize = 32;
    static constexpr std::size_t secretKeySize = 64;
    static constexpr std::size_t signatureSize = 64;

    /// The key pair of a seed; the 64-byte secret key is the seed followed by the public key. False
    /// when libsodium refuses. Throws CryptoError(invalidLength) for a seed that is not 32 bytes.
    static bool seedKeyPair(std::span<std::uint8_t, publicKeySize> publicKey,
                            std::span<std::uint8_t, secretKeySize> secretKey, ByteView seed);
    /// The detached signature of `message`. False when libsodium refuses. Throws
    /// CryptoError(invalidLength) for a secret key that is not 64 bytes.
    static bool signDetached(std::span<std::uint8_t, signatureSize> signature, ByteView message,
                             ByteView secretKey);
    /// True when `signature` is a valid signature of `message` under `publicKey`; false for any
    /// wrong size.
    static bool verifyDetached(ByteView signature, ByteView message, ByteView publicKey);
};

} // namespace zentrova::platform
