/*
 * Seals and opens bytes under one symmetric key with libsodium's secret box. A bundle starts with
 * its nonce, followed by tag and ciphertext, and both directions split it at the same offset. JSON
 * is turned into text first and then sealed like other bytes.
 */
#include "kit/Crypto/SecretBox.hpp"

#include "platform/Json.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/crypto/SecureWipe.hpp"
#include "platform/crypto/Sodium.hpp"

namespace zentrova::kit {

namespace {

using platform::Sodium;

const char* messageFor(SecretBoxError::Code code) {
    switch (code) {
    case SecretBoxError::Code::invalidKey:
        return "secret box key is not 32 bytes";
    case SecretBoxError::Code::invalidBundle:
        return "secret box bundle is too short";
    case SecretBoxError::Code::authenticationFailed:
        return "secret box did not authenticate";
    }
    return "secret box error";
}

[[noreturn]] void fail(SecretBoxError::Code code) {
    throw SecretBoxError(code);
}

} // namespace

SecretBoxError::SecretBoxError(Code c)
    : Error(messageFor(c))
    , code(c) {}

platform::Bytes SecretBox::encrypt(platform::ByteView data, platform::ByteView key) {
    if (key.size() != keySize)
        fail(SecretBoxError::Code::invalidKey);
    platform::Bytes bundle(overhead + data.size());
    std::span<std::uint8_t> out(bundle);
    // The nonce goes in first, because the sealing call reads it from the front of this same
    // buffer. It must be fresh for each bundle: repeating one under the same key would expose
    // relations between plaintexts.
    platform::SecureRandom::fill(out.data(), nonceSize);
    if (!Sodium::secretBoxEasy(out.subspan(nonceSize), data, out.first(nonceSize), key))
        fail(SecretBoxError::Code::authenticationFailed);
    return bundle;
}

platform::Bytes SecretBox::encryptJson(const platform::Json& value, platform::ByteView key,
                                       const JsonEncoder& encoder) {
    std::string text = encoder ? encoder(value) : platform::json::writeCompact(value);
    // Declared after the text and so destroyed before it, which wipes the plaintext while the
    // string still exists, even when encrypt throws.
    struct WipeOnExit {
        std::string& text;
        ~WipeOnExit() { platform::SecureWipe::bytes(text.data(), text.size()); }
    } wipe{text};
    return encrypt(platform::bytesOf(text), key);
}

platform::Bytes SecretBox::decrypt(platform::ByteView data, platform::ByteView key) {
    if (key.size() != keySize)
        fail(SecretBoxError::Code::invalidKey);
    // Guards the subtraction below, which would wrap around for a shorter bundle; one of exactly
    // the overhead length may open to an empty plaintext.
    if (data.size() < overhead)
        fail(SecretBoxError::Code::invalidBundle);
    platform::Bytes plaintext(data.size() - overhead);
    if (!Sodium::secretBoxOpenEasy(plaintext, data.subspan(nonceSize), data.first(nonceSize), key))
        fail(SecretBoxError::Code::authenticationFailed);
    return plaintext;
}

} // namespace zentrova::kit
