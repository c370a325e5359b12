#pragma once
// Public-key boxes to an X25519 recipient with a fresh ephemeral sender key (Curve25519-XSalsa20-
// Poly1305). Bundle: ephemeral public key 32, nonce 24, tag 16 + ciphertext (72 + n bytes). It carries
// wrapped data keys, the QR-login answer and every document sealed to the account's content key.

#include "kit/Crypto/BoxKeyPair.hpp"
#include "kit/Crypto/SecureSecret.hpp"
#include "platform/Error.hpp"
#include "platform/crypto/Bytes.hpp"

namespace zentrova::kit {

class BoxError : public Error {
public:
    enum class Code { invalidPublicKey, invalidSecretKey, invalidBundle, authenticationFailed };
    explicit BoxError(Code c);
    bool operator==(const BoxError& other) const { return code == other.code; }
    Code code;
};

struct Box {
    static constexpr std::size_t keySize = 32;
    static constexpr std::size_t nonceSize = 24;
    static constexpr std::size_t tagSize = 16;
    static constexpr std::size_t overhead = keySize + nonceSize + tagSize;

    /// The key pair of a 32-byte seed; the same seed always gives the same pair. Throws BoxError:
    /// invalidSecretKey (seed not 32 bytes), authenticationFailed (libsodium refused).
    static BoxKeyPair keyPair(platform::ByteView seed);
    /// As above, reading the seed in place under its lock.
    static BoxKeyPair keyPair(const SecureSecret& seed);

    /// Seals `data` to the recipient. Throws BoxError: invalidPublicKey (not 32 bytes),
    /// authenticationFailed (key generation or encryption failed).
    static platform::Bytes encrypt(platform::ByteView data, platform::ByteView recipientPublicKey);

    /// Opens a bundle. Throws BoxError: invalidSecretKey, invalidBundle (under 72 bytes),
    /// authenticationFailed (wrong key, tampering or an unusable ephemeral key).
    static platform::Bytes decrypt(platform::ByteView bundle, platform::ByteView recipientSecretKey);
    /// As decrypt, with the plaintext handed over as a SecureSecret and no other copy left behind.
    static SecureSecret decryptSecureSecret(platform::ByteView bundle, platform::ByteView recipientSecretKey);
};

} // namespace zentrova::kit
