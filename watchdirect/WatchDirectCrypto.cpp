/*
 * Seals the JSON documents the watch sends into a session and opens sealed bytes, on top of the
 * kit's AES-GCM envelope. The document builders pass through sealDocument to encryptBase64 and
 * encrypt, while decryptBase64 checks and decodes its text before it hands the bytes to decrypt.
 * Both directions test the key length before they touch the cipher. No state is kept between
 * calls, so the caller supplies the session's key each time.
 */
#include "watchdirect/WatchDirectCrypto.hpp"

#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "platform/Json.hpp"

namespace zentrova::watchdirect {

namespace {

const char* cryptoErrorText(WatchDirectCryptoError::Code code) {
    switch (code) {
    case WatchDirectCryptoError::Code::invalidKey:
        return "the session key is not 32 bytes";
    case WatchDirectCryptoError::Code::invalidBundle:
        return "the sealed content is not an envelope";
    case WatchDirectCryptoError::Code::authenticationFailed:
        return "the sealed content does not open";
    }
    // Reached only by a value outside the enumerators. Without a default label a compiler can warn
    // when a new enumerator has no case.
    return "sealing failed";
}

std::string sealDocument(const platform::Json& document, platform::ByteView key) {
    return WatchDirectCrypto::encryptBase64(platform::bytesOf(platform::json::writeCompact(document)), key);
}

} // namespace

WatchDirectCryptoError::WatchDirectCryptoError(Code c)
    : Error(cryptoErrorText(c))
    , code(c) {}

platform::Bytes WatchDirectCrypto::encrypt(platform::ByteView plaintext, platform::ByteView key) {
    if (key.size() != keySize)
        throw WatchDirectCryptoError(WatchDirectCryptoError::Code::invalidKey);
    return kit::AESGCMEnvelope::encrypt(plaintext, key);
}

platform::Bytes WatchDirectCrypto::decrypt(platform::ByteView envelope, platform::ByteView key) {
    if (key.size() != keySize)
        throw WatchDirectCryptoError(WatchDirectCryptoError::Code::invalidKey);
    // The length is tested first, so the version byte is never read from an empty envelope. With 1
    // version byte, 12 of nonce and 16 of tag, 28 bytes are refused here, while 29 go on to the
    // cipher as a sealed empty text.
    if (envelope.size() < overhead || envelope[0] != kit::AESGCMEnvelope::version)
        throw WatchDirectCryptoError(WatchDirectCryptoError::Code::invalidBundle);
    try {
        return kit::AESGCMEnvelope::decrypt(envelope, key);
    } catch (const kit::AESGCMEnvelopeError&) {
        // Key and shape were checked above: what is left is the cipher refusing the bytes.
        throw WatchDirectCryptoError(WatchDirectCryptoError::Code::authenticationFailed);
    }
}

std::string WatchDirectCrypto::encryptBase64(platform::ByteView plaintext, platform::ByteView key) {
    return kit::Base64Coding::encode(encrypt(plaintext, key));
}

platform::Bytes WatchDirectCrypto::decryptBase64(std::string_view text, platform::ByteView key) {
    // Checked before decoding so that bad text is reported as invalidBundle; the key is looked at
    // only afterwards, in decrypt.
    if (!kit::Base64Coding::isStrict(text))
        throw WatchDirectCryptoError(WatchDirectCryptoError::Code::invalidBundle);
    return decrypt(kit::Base64Coding::decode(text), key);
}

std::string WatchDirectCrypto::userMessageContent(std::string_view text, platform::ByteView key) {
    platform::Json document = {{"content", {{"text", std::string(text)}, {"type", "text"}}},
                               {"role", "user"}};
    return sealDocument(document, key);
}

std::string WatchDirectCrypto::permissionParams(std::string_view approvalID, bool approve,
                                                platform::ByteView key) {
    platform::Json document = {{"approved", approve},
                               {"decision", approve ? "approved" : "denied"},
                               {"id", std::string(approvalID)}};
    return sealDocument(document, key);
}

std::string WatchDirectCrypto::abortParams(platform::ByteView key) {
    return sealDocument(platform::Json{{"reason", std::string(abortReason)}}, key);
}

} // namespace zentrova::watchdirect
