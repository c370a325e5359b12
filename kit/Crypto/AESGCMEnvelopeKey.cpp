/*
 * Seals and opens the same layout as AESGCMEnvelope, but through a cipher key object built once in
 * the constructor. The key's length is settled there, so `encrypt` and `decrypt` have only the
 * data to check.
 */
#include "kit/Crypto/AESGCMEnvelopeKey.hpp"

#include "platform/crypto/NonceSource.hpp"

#include <array>

namespace zentrova::kit {

namespace {

// Runs inside the member initialiser, so a key of the wrong length is refused before `key_` is
// built from it.
platform::ByteView checkedKey(platform::ByteView key) {
    if (key.size() != AESGCMEnvelope::keySize)
        throw AESGCMEnvelopeError(AESGCMEnvelopeError::Code::invalidKey);
    return key;
}

} // namespace

AESGCMEnvelopeKey::AESGCMEnvelopeKey(platform::ByteView key)
    : key_(checkedKey(key)) {}

platform::Bytes AESGCMEnvelopeKey::encrypt(platform::ByteView json) {
    platform::Bytes out(AESGCMEnvelope::overhead + json.size());
    out[0] = AESGCMEnvelope::version;
    const auto nonce = std::span(out).subspan(1, AESGCMEnvelope::nonceSize);
    platform::NonceSource::fill(nonce);
    key_.sealInto(std::span(out).subspan(1 + AESGCMEnvelope::nonceSize), nonce, json);
    return out;
}

platform::Bytes AESGCMEnvelopeKey::decrypt(platform::ByteView data) {
    // Must come before the version test, as an empty input has no first byte to read.
    if (data.size() < AESGCMEnvelope::overhead)
        throw AESGCMEnvelopeError(AESGCMEnvelopeError::Code::invalidBundle);
    if (data[0] != AESGCMEnvelope::version)
        throw AESGCMEnvelopeError(AESGCMEnvelopeError::Code::unsupportedVersion);
    auto plaintext =
        key_.open(data.subspan(1, AESGCMEnvelope::nonceSize), data.subspan(1 + AESGCMEnvelope::nonceSize));
    if (!plaintext)
        throw AESGCMEnvelopeError(AESGCMEnvelopeError::Code::authenticationFailed);
    return std::move(*plaintext);
}

} // namespace zentrova::kit
