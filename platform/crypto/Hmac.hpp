#pragma once
// HMAC with SHA-256 and SHA-512 (OpenSSL EVP_MAC).

#include "platform/crypto/Bytes.hpp"

#include <array>
#include <cstdint>

namespace zentrova::platform {

struct Hmac {
    /// Throw CryptoError(libraryFailure) only when OpenSSL fails. Any key length, including empty.
    /// Thread-safe.
    static std::array<std::uint8_t, 32> sha256(ByteView key, ByteView data);
    static std::array<std::uint8_t, 64> sha512(ByteView key, ByteView data);
};

} // namespace zentrova::platform
