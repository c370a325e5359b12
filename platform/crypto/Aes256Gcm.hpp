#pragma once
// AES-256 in GCM mode with a 96-bit nonce, a full 128-bit tag and no associated data (OpenSSL EVP).

#include "platform/crypto/Bytes.hpp"

#include <cstddef>
#include <optional>

namespace zentrova::platform {

struct Aes256Gcm {
    static constexpr std::size_t keySize = 32;
    static constexpr std::size_t nonceSize = 12;
    static constexpr std::size_t tagSize = 16;

    /// Ciphertext (as long as the plaintext) followed by the tag. Throws CryptoError(invalidLength)
    /// for a key or nonce of the wrong size and CryptoError(libraryFailure) when OpenSSL fails.
    /// Thread-safe.
    static Bytes seal(ByteView key, ByteView nonce, ByteView plaintext);
    /// As seal, writing ciphertext and tag into `out`, which must be exactly plaintext size + 16 bytes
    /// (CryptoError(invalidLength) otherwise). Lets a caller frame the output without another copy.
    static void sealInto(std::span<std::uint8_t> out, ByteView key, ByteView nonce, ByteView plaintext);

    /// The plaintext of ciphertext-and-tag, or nothing when it is shorter than a tag or the tag does
    /// not verify. Throws CryptoError(invalidLength) for a key or nonce of the wrong size. Thread-safe.
    static std::optional<Bytes> open(ByteView key, ByteView nonce, ByteView ciphertextAndTag);
};

} // namespace zentrova::platform
