#pragma once
// X25519 key agreement (RFC 7748) over raw 32-byte keys (OpenSSL EVP_PKEY).

#include "platform/crypto/Bytes.hpp"

#include <array>
#include <cstdint>

namespace zentrova::platform {

struct X25519 {
    static constexpr std::size_t keySize = 32;

    /// The public key of a 32-byte secret key. Throws CryptoError(invalidLength) for another size.
    static std::array<std::uint8_t, 32> publicKey(ByteView secretKey);

    /// The shared secret of our secret key and the peer's public key. Throws CryptoError(invalidLength)
    /// for keys of another size and CryptoError(libraryFailure) when the agreement fails, which
    /// includes a peer key of small order (an all-zero result). Thread-safe.
    static std::array<std::uint8_t, 32> sharedSecret(ByteView secretKey, ByteView peerPublicKey);
};

} // namespace zentrova::platform
