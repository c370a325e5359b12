#pragma once
// libsodium's public-key boxes (Curve25519-XSalsa20-Poly1305) and secret boxes (XSalsa20-Poly1305)
// in their "easy" forms: the output is the 16-byte tag followed by the ciphertext. Every call checks
// its sizes first and initialises libsodium once per process. Outputs go to caller-owned buffers, so
// secret keys land only where the caller can wipe them.

#include "platform/crypto/Bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace zentrova::platform {

struct Sodium {
    static constexpr std::size_t boxPublicKeySize = 32;
    static constexpr std::size_t boxSecretKeySize = 32;
    static constexpr std::size_t boxSeedSize = 32;
    static constexpr std::size_t boxNonceSize = 24;
    static constexpr std::size_t secretBoxKeySize = 32;
    static constexpr std::size_t secretBoxNonceSize = 24;
    static constexpr std::size_t tagSize = 16;

    using PublicKeyOut = std::span<std::uint8_t, boxPublicKeySize>;
    using SecretKeyOut = std::span<std::uint8_t, boxSecretKeySize>;

    /// The key pair of a seed (secret key = first half of SHA-512 of the seed). False when libsodium
    /// refuses. Throws CryptoError(invalidLength) for a seed that is not 32 bytes.
    static bool boxSeedKeyPair(PublicKeyOut publicKey, SecretKeyOut secretKey, ByteView seed);
    /// A fresh random key pair. False when libsodium refuses.
    static bool boxKeyPair(PublicKeyOut publicKey, SecretKeyOut secretKey);

    /// Writes tag and ciphertext (message size + 16 bytes) to `out`. False when libsodium refuses.
    /// Throws CryptoError(invalidLength) for wrong key, nonce or output sizes.
    static bool boxEasy(std::span<std::uint8_t> out, ByteView message, ByteView nonce,
                        ByteView recipientPublicKey, ByteView senderSecretKey);
    /// Writes the message (input size - 16 bytes) to `out`. False when the tag does not verify or a
    /// key is unusable; `out` is then zeroed.
    static bool boxOpenEasy(std::span<std::uint8_t> out, ByteView tagAndCiphertext, ByteView nonce,
                            ByteView senderPublicKey, ByteView recipientSecretKey);

    static bool secretBoxEasy(std::span<std::uint8_t> out, ByteView message, ByteView nonce, ByteView key);
    static bool secretBoxOpenEasy(std::span<std::uint8_t> out, ByteView tagAndCiphertext, ByteView nonce,
                                  ByteView key);
};

} // namespace zentrova::platform
