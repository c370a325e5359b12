#pragma once
// The AES-GCM envelope under one key that seals or opens many messages: the key schedule and the
// cipher contexts are set up once, so a small envelope costs little more than the cipher itself.
// The bytes are those of AESGCMEnvelope exactly; envelopes of one open with the other.
//
// Threads: a key object is used by one thread at a time (its owner's thread or strand). Code that
// may run on several threads at once holds its own key object or calls AESGCMEnvelope.

#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "platform/crypto/Aes256GcmKey.hpp"

namespace zentrova::kit {

class AESGCMEnvelopeKey {
public:
    /// Throws AESGCMEnvelopeError(invalidKey) for a key that is not 32 bytes.
    explicit AESGCMEnvelopeKey(platform::ByteView key);

    /// As AESGCMEnvelope::encrypt under this key.
    platform::Bytes encrypt(platform::ByteView json);
    /// As AESGCMEnvelope::decrypt under this key: invalidBundle, unsupportedVersion,
    /// authenticationFailed, in that order.
    platform::Bytes decrypt(platform::ByteView data);

private:
    platform::Aes256GcmKey key_;
};

} // namespace zentrova::kit
