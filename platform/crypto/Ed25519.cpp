/*
 * Wraps libsodium's detached Ed25519 signatures and keeps no state of its own. A seed yields a key
 * pair, the 64-byte secret key signs and the 32-byte public key verifies. Run-time lengths are
 * checked before libsodium gets the bare pointers, and libsodium is initialised before its first
 * use.
 */
#include "platform/crypto/Ed25519.hpp"

#include "platform/SecureRandom.hpp"
#include "platform/crypto/CryptoError.hpp"

#include <sodium.h>

namespace zentrova::platform {

// The header's sizes fix the caller's buffers, so a mismatch with libsodium would mean access past
// their ends; it stops the build instead.
static_assert(Ed25519::seedSize == crypto_sign_SEEDBYTES);
static_assert(Ed25519::publicKeySize == crypto_sign_PUBLICKEYBYTES);
static_assert(Ed25519::secretKeySize == crypto_sign_SECRETKEYBYTES);
static_assert(Ed25519::signatureSize == crypto_sign_BYTES);

bool Ed25519::seedKeyPair(std::span<std::uint8_t, publicKeySize> publicKey,
                          std::span<std::uint8_t, secretKeySize> secretKey, ByteView seed) {
    if (seed.size() != seedSize)
        throw CryptoError(CryptoError::Code::invalidLength, "Ed25519 seed must be 32 bytes");
    SecureRandom::ensureSodium();
    return crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), seed.data()) == 0;
}

bool Ed25519::signDetached(std::span<std::uint8_t, signatureSize> signature, ByteView message,
                           ByteView secretKey) {
    if (secretKey.size() != secretKeySize)
        throw CryptoError(CryptoError::Code::invalidLength, "Ed25519 secret key must be 64 bytes");
    SecureRandom::ensureSodium();
    unsigned long long length = 0;
    return crypto_sign_detached(signature.data(), &length, message.data(), message.size(),
                                secretKey.data()) == 0 &&
           length == signatureSize;
}

bool Ed25519::verifyDetached(ByteView signature, ByteView message, ByteView publicKey) {
    // A wrong size counts as a failed verification here, whereas the other two methods throw for
    // one.
    if (signature.size() != signatureSize || publicKey.size() != publicKeySize)
        return false;
    SecureRandom::ensureSodium();
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), publicKey.data()) ==
           0;
}

} // namespace zentrova::platform
