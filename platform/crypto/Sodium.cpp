/*
 * Wraps libsodium's public-key boxes and shared-key secret boxes, and keeps no state of its own.
 * Sealing and opening follow one path: check the sizes, make sure libsodium is initialised, then
 * make a single library call on the caller's buffers. A wrong size is a caller's error and throws,
 * while a refusal by libsodium, such as a tag that does not verify, comes back as false.
 */
#include "platform/crypto/Sodium.hpp"

#include "platform/SecureRandom.hpp"
#include "platform/crypto/CryptoError.hpp"
#include "platform/crypto/SecureWipe.hpp"

#include <sodium.h>

namespace zentrova::platform {

// These constants drive the run-time checks below, so they must equal libsodium's own sizes. The
// tag size is compared twice because both kinds of box share it.
static_assert(Sodium::boxPublicKeySize == crypto_box_PUBLICKEYBYTES);
static_assert(Sodium::boxSecretKeySize == crypto_box_SECRETKEYBYTES);
static_assert(Sodium::boxSeedSize == crypto_box_SEEDBYTES);
static_assert(Sodium::boxNonceSize == crypto_box_NONCEBYTES);
static_assert(Sodium::tagSize == crypto_box_MACBYTES);
static_assert(Sodium::secretBoxKeySize == crypto_secretbox_KEYBYTES);
static_assert(Sodium::secretBoxNonceSize == crypto_secretbox_NONCEBYTES);
static_assert(Sodium::tagSize == crypto_secretbox_MACBYTES);

namespace {

void require(bool ok, const char* what) {
    if (!ok)
        throw CryptoError(CryptoError::Code::invalidLength, what);
}

} // namespace

bool Sodium::boxSeedKeyPair(PublicKeyOut publicKey, SecretKeyOut secretKey, ByteView seed) {
    require(seed.size() == boxSeedSize, "box seed must be 32 bytes");
    SecureRandom::ensureSodium();
    return crypto_box_seed_keypair(publicKey.data(), secretKey.data(), seed.data()) == 0;
}

// Nothing to check at run time: both outputs are fixed-size spans, so the type already carries
// their length.
bool Sodium::boxKeyPair(PublicKeyOut publicKey, SecretKeyOut secretKey) {
    SecureRandom::ensureSodium();
    return crypto_box_keypair(publicKey.data(), secretKey.data()) == 0;
}

bool Sodium::boxEasy(std::span<std::uint8_t> out, ByteView message, ByteView nonce,
                     ByteView recipientPublicKey, ByteView senderSecretKey) {
    // libsodium is not told the output size and writes 16 bytes more than the message, so a
    // 100-byte message needs exactly 116.
    require(out.size() == message.size() + tagSize, "box output size");
    require(nonce.size() == boxNonceSize, "box nonce must be 24 bytes");
    require(recipientPublicKey.size() == boxPublicKeySize, "box public key must be 32 bytes");
    require(senderSecretKey.size() == boxSecretKeySize, "box secret key must be 32 bytes");
    SecureRandom::ensureSodium();
    // The nonce must be new for each message between the same two key pairs; neither this call nor
    // libsodium checks that.
    return crypto_box_easy(out.data(), message.data(), message.size(), nonce.data(),
                           recipientPublicKey.data(), senderSecretKey.data()) == 0;
}

bool Sodium::boxOpenEasy(std::span<std::uint8_t> out, ByteView tagAndCiphertext, ByteView nonce,
                         ByteView senderPublicKey, ByteView recipientSecretKey) {
    // The first test protects the subtraction from wrapping: a 10-byte input fails before it is
    // reached. An input of 40 bytes needs an output of 24.
    require(tagAndCiphertext.size() >= tagSize && out.size() == tagAndCiphertext.size() - tagSize,
            "box open output size");
    require(nonce.size() == boxNonceSize, "box nonce must be 24 bytes");
    require(senderPublicKey.size() == boxPublicKeySize, "box public key must be 32 bytes");
    require(recipientSecretKey.size() == boxSecretKeySize, "box secret key must be 32 bytes");
    SecureRandom::ensureSodium();
    if (crypto_box_open_easy(out.data(), tagAndCiphertext.data(), tagAndCiphertext.size(), nonce.data(),
                             senderPublicKey.data(), recipientSecretKey.data()) == 0)
        return true;
    // Clears the caller's buffer, so code that overlooks the false result finds zeros instead of
    // leftover bytes.
    SecureWipe::bytes(out.data(), out.size());
    return false;
}

// The same key seals and opens, so a nonce must not be used twice under it, whichever side sends.
bool Sodium::secretBoxEasy(std::span<std::uint8_t> out, ByteView message, ByteView nonce, ByteView key) {
    require(out.size() == message.size() + tagSize, "secret box output size");
    require(nonce.size() == secretBoxNonceSize, "secret box nonce must be 24 bytes");
    require(key.size() == secretBoxKeySize, "secret box key must be 32 bytes");
    SecureRandom::ensureSodium();
    return crypto_secretbox_easy(out.data(), message.data(), message.size(), nonce.data(), key.data()) == 0;
}

// Follows boxOpenEasy, with one shared key in place of the key pair, down to the wipe on failure.
bool Sodium::secretBoxOpenEasy(std::span<std::uint8_t> out, ByteView tagAndCiphertext, ByteView nonce,
                               ByteView key) {
    require(tagAndCiphertext.size() >= tagSize && out.size() == tagAndCiphertext.size() - tagSize,
            "secret box open output size");
    require(nonce.size() == secretBoxNonceSize, "secret box nonce must be 24 bytes");
    require(key.size() == secretBoxKeySize, "secret box key must be 32 bytes");
    SecureRandom::ensureSodium();
    if (crypto_secretbox_open_easy(out.data(), tagAndCiphertext.data(), tagAndCiphertext.size(), nonce.data(),
                                   key.data()) == 0)
        return true;
    SecureWipe::bytes(out.data(), out.size());
    return false;
}

} // namespace zentrova::platform
