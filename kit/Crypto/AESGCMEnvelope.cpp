/*
 * Seals and opens self-contained envelopes under a key passed with each call. Both sealing methods
 * lay the result out in one buffer and let the cipher write into its tail; they differ in where
 * the nonce comes from. `decrypt` settles sizes and version before it runs the cipher.
 */
#include "kit/Crypto/AESGCMEnvelope.hpp"

#include "platform/crypto/Aes256Gcm.hpp"
#include "platform/crypto/NonceSource.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

const char* messageFor(AESGCMEnvelopeError::Code code) {
    switch (code) {
    case AESGCMEnvelopeError::Code::invalidKey:
        return "envelope key is not 32 bytes";
    case AESGCMEnvelopeError::Code::invalidBundle:
        return "envelope is too short";
    case AESGCMEnvelopeError::Code::unsupportedVersion:
        return "envelope version is not supported";
    case AESGCMEnvelopeError::Code::authenticationFailed:
        return "envelope did not authenticate";
    }
    // Reached only for a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new code lacks its text.
    return "envelope error";
}

} // namespace

AESGCMEnvelopeError::AESGCMEnvelopeError(Code c)
    : Error(messageFor(c))
    , code(c) {}

platform::Bytes AESGCMEnvelope::encryptWithFixedNonce(platform::ByteView json, platform::ByteView key,
                                                      platform::ByteView nonce) {
    if (key.size() != keySize)
        throw AESGCMEnvelopeError(AESGCMEnvelopeError::Code::invalidKey);
    if (nonce.size() != nonceSize)
        throw AESGCMEnvelopeError(AESGCMEnvelopeError::Code::invalidBundle);
    // Five bytes of input give 29 + 5 = 34 bytes; empty input gives 29.
    platform::Bytes out(overhead + json.size());
    out[0] = version;
    std::copy(nonce.begin(), nonce.end(), out.begin() + 1);
    // The span after the 13 header bytes holds exactly json.size() + 16 bytes, the room needed for
    // ciphertext and tag.
    platform::Aes256Gcm::sealInto(std::span(out).subspan(1 + nonceSize), key, nonce, json);
    return out;
}

platform::Bytes AESGCMEnvelope::encrypt(platform::ByteView json, platform::ByteView key) {
    if (key.size() != keySize)
        throw AESGCMEnvelopeError(AESGCMEnvelopeError::Code::invalidKey);
    platform::Bytes out(overhead + json.size());
    out[0] = version;
    const auto nonce = std::span(out).subspan(1, nonceSize);
    // `nonce` is a view into `out`, so this writes the envelope's own nonce field; it must be
    // filled before sealing reads it.
    platform::NonceSource::fill(nonce);
    platform::Aes256Gcm::sealInto(std::span(out).subspan(1 + nonceSize), key, nonce, json);
    return out;
}

platform::Bytes AESGCMEnvelope::decrypt(platform::ByteView data, platform::ByteView key) {
    if (key.size() != keySize)
        throw AESGCMEnvelopeError(AESGCMEnvelopeError::Code::invalidKey);
    // Makes the read of data[0] and the subspans below valid. Exactly 29 bytes passes and stands
    // for an empty plaintext.
    if (data.size() < overhead)
        throw AESGCMEnvelopeError(AESGCMEnvelopeError::Code::invalidBundle);
    if (data[0] != version)
        throw AESGCMEnvelopeError(AESGCMEnvelopeError::Code::unsupportedVersion);
    auto plaintext = platform::Aes256Gcm::open(key, data.subspan(1, nonceSize), data.subspan(1 + nonceSize));
    if (!plaintext)
        throw AESGCMEnvelopeError(AESGCMEnvelopeError::Code::authenticationFailed);
    return std::move(*plaintext);
}

} // namespace zentrova::kit
