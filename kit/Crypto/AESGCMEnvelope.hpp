#pragma once
// The AES-GCM envelope that carries session, machine and synced content between this computer, the
// daemon and the phone: version byte 0x00, 12-byte nonce, ciphertext, 16-byte tag (29 + n bytes).

#include "platform/Error.hpp"
#include "platform/crypto/Bytes.hpp"

#include <cstdint>

namespace zentrova::kit {

class AESGCMEnvelopeError : public Error {
public:
    enum class Code { invalidKey, invalidBundle, unsupportedVersion, authenticationFailed };
    explicit AESGCMEnvelopeError(Code c);
    bool operator==(const AESGCMEnvelopeError& other) const { return code == other.code; }
    Code code;
};

struct AESGCMEnvelope {
    static constexpr std::uint8_t version = 0x00;
    static constexpr std::size_t keySize = 32;
    static constexpr std::size_t nonceSize = 12;
    static constexpr std::size_t tagSize = 16;
    static constexpr std::size_t overhead = 1 + nonceSize + tagSize;

    /// Seals `json` (any bytes) under a 32-byte key with a fresh random nonce. Throws
    /// AESGCMEnvelopeError(invalidKey). Pure; any thread.
    static platform::Bytes encrypt(platform::ByteView json, platform::ByteView key);

    /// Opens an envelope. Throws AESGCMEnvelopeError: invalidKey, then invalidBundle (under 29
    /// bytes), then unsupportedVersion, then authenticationFailed (wrong key or tampered data alike).
    static platform::Bytes decrypt(platform::ByteView data, platform::ByteView key);

    /// As encrypt, with the caller's 12-byte nonce: for known-answer tests only, since a nonce used
    /// twice under one key breaks the cipher. Throws invalidKey, and invalidBundle for a nonce that is
    /// not 12 bytes.
    static platform::Bytes encryptWithFixedNonce(platform::ByteView json, platform::ByteView key,
                                                 platform::ByteView nonce);
};

} // namespace zentrova::kit
