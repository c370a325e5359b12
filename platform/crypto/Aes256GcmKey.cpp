#include "platform/crypto/Aes256GcmKey.hpp"

#include "platform/crypto/Aes256Gcm.hpp"
#include "platform/crypto/CryptoError.hpp"

namespace zentrova::platform {

namespace {

ByteView checkedKey(ByteView key) {
    if (key.size() != Aes256Gcm::keySize)
        throw CryptoError(CryptoError::Code::invalidLength, "AES-256-GCM key must be 32 bytes");
    return key;
}

void checkNonce(ByteView nonce) {
    if (nonce.size() != Aes256Gcm::nonceSize)
        throw CryptoError(CryptoError::Code::invalidLength, "AES-256-GCM nonce must be 12 bytes");
}

} // namespace

Aes256GcmKey::Aes256GcmKey(ByteView key)
    : sealing_(GcmContext::Direction::seal)
    , opening_(GcmContext::Direction::open) {
    checkedKey(key);
    sealing_.setKey(key);
    opening_.setKey(key);
}

void Aes256GcmKey::sealInto(std::span<std::uint8_t> out, ByteView nonce, ByteView plaintext,
                            ByteView associatedData) {
    checkNonce(nonce);
    if (out.size() != plaintext.size() + Aes256Gcm::tagSize)
        throw CryptoError(CryptoError::Code::invalidLength,
                          "AES-256-GCM output must be plaintext size + 16 bytes");
    sealing_.seal(out, nonce, plaintext, associatedData);
}

std::optional<Bytes> Aes256GcmKey::open(ByteView nonce, ByteView ciphertextAndTag, ByteView associatedData) {
    checkNonce(nonce);
    if (ciphertextAndTag.size() < Aes256Gcm::tagSize)
        return std::nullopt;
    return opening_.open(nonce, ciphertextAndTag, associatedData);
}

} // namespace zentrova::platform
