#include "platform/crypto/Aes256Gcm.hpp"

#include "platform/crypto/CryptoError.hpp"
#include "platform/crypto/GcmContext.hpp"

namespace zentrova::platform {

namespace {

void checkSizes(ByteView key, ByteView nonce) {
    if (key.size() != Aes256Gcm::keySize)
        throw CryptoError(CryptoError::Code::invalidLength, "AES-256-GCM key must be 32 bytes");
    if (nonce.size() != Aes256Gcm::nonceSize)
        throw CryptoError(CryptoError::Code::invalidLength, "AES-256-GCM nonce must be 12 bytes");
}

// Each thread keeps one context per direction, so a call pays the key schedule but no allocation
// or cipher lookup; nothing here is shared between threads.
GcmContext& threadContext(GcmContext::Direction direction) {
    thread_local GcmContext sealing(GcmContext::Direction::seal);
    thread_local GcmContext opening(GcmContext::Direction::open);
    return direction == GcmContext::Direction::seal ? sealing : opening;
}

} // namespace

Bytes Aes256Gcm::seal(ByteView key, ByteView nonce, ByteView plaintext) {
    Bytes out(plaintext.size() + tagSize);
    sealInto(out, key, nonce, plaintext);
    return out;
}

void Aes256Gcm::sealInto(std::span<std::uint8_t> out, ByteView key, ByteView nonce, ByteView plaintext) {
    checkSizes(key, nonce);
    if (out.size() != plaintext.size() + tagSize)
        throw CryptoError(CryptoError::Code::invalidLength,
                          "AES-256-GCM output must be plaintext size + 16 bytes");
    GcmContext& context = threadContext(GcmContext::Direction::seal);
    context.setKey(key);
    context.seal(out, nonce, plaintext);
}

std::optional<Bytes> Aes256Gcm::open(ByteView key, ByteView nonce, ByteView ciphertextAndTag) {
    checkSizes(key, nonce);
    if (ciphertextAndTag.size() < tagSize)
        return std::nullopt;
    GcmContext& context = threadContext(GcmContext::Direction::open);
    context.setKey(key);
    return context.open(nonce, ciphertextAndTag);
}

} // namespace zentrova::platform
