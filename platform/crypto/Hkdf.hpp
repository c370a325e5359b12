#pragma once
// HKDF with SHA-256 (RFC 5869), extract then expand (OpenSSL EVP_KDF).

#include "platform/crypto/Bytes.hpp"

#include <cstddef>

namespace zentrova::platform {

struct Hkdf {
    /// `length` bytes of output keying material (at most 255 * 32). An empty salt means the RFC's
    /// default salt of 32 zero bytes. Throws CryptoError(invalidLength) for a length of 0 or above the
    /// limit, CryptoError(libraryFailure) when OpenSSL fails. Thread-safe.
    static Bytes sha256(ByteView inputKeyMaterial, ByteView salt, ByteView info, std::size_t length);
};

} // namespace zentrova::platform
