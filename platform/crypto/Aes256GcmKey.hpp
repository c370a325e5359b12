#pragma once
// One AES-256-GCM key with its key schedule expanded once, in cipher contexts kept for the key's
// lifetime: the form for code that seals or opens many messages under the same key. Same bytes as
// Aes256Gcm (96-bit nonce, 128-bit tag), with optional associated data authenticated beside the
// message (none gives Aes256Gcm's bytes).
//
// Threads: the contexts change with every message, so a key is used by one thread at a time (its
// owner's thread or strand). Code that may be reached from several threads at once does not share
// one; see DataKeySessionEncryptor for a holder that falls back to Aes256Gcm when its key is busy.

#include "platform/crypto/Bytes.hpp"
#include "platform/crypto/GcmContext.hpp"

#include <optional>
#include <span>

namespace zentrova::platform {

class Aes256GcmKey {
public:
    /// Throws CryptoError(invalidLength) for a key that is not 32 bytes.
    explicit Aes256GcmKey(ByteView key);

    /// Ciphertext and tag into `out` (exactly plaintext size + 16 bytes). Throws
    /// CryptoError(invalidLength) for a wrong nonce or output size, CryptoError(libraryFailure).
    void sealInto(std::span<std::uint8_t> out, ByteView nonce, ByteView plaintext,
                  ByteView associatedData = {});
    /// The plaintext, or nothing when the input is shorter than a tag or the tag does not verify.
    /// Throws CryptoError(invalidLength) for a nonce that is not 12 bytes.
    std::optional<Bytes> open(ByteView nonce, ByteView ciphertextAndTag, ByteView associatedData = {});

private:
    GcmContext sealing_;
    GcmContext opening_;
};

} // namespace zentrova::platform
