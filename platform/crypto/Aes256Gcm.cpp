#include "platform/crypto/Aes256Gcm.hpp"

#include "platform/crypto/CryptoError.hpp"
#include "platform/crypto/GcmContext.hpp"
#include "platform/crypto/SecureWipe.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zentrova::platform {

namespace {

void checkSizes(ByteView key, ByteView nonce) {
    if (key.size() != Aes256Gcm::keySize)
        throw CryptoError(CryptoError::Code::invalidLength, "AES-256-GCM key must be 32 bytes");
    if (nonce.size() != Aes256Gcm::nonceSize)
        throw CryptoError(CryptoError::Code::invalidLength, "AES-256-GCM nonce must be 12 bytes");
}

// Each thread keeps one context per direction, so a call pays no allocation or cipher lookup, and
// the key schedule only when the key differs from the last one the context expanded (a session's
// records are sealed under one key after another). The copy of that key is no more than the
// context already holds in its schedule, and is wiped with it; nothing here is shared between
// threads.
class KeyedGcmContext {
public:
    explicit KeyedGcmContext(GcmContext::Direction direction)
        : context_(direction) {}
    KeyedGcmContext(const KeyedGcmContext&) = delete;
    KeyedGcmContext& operator=(const KeyedGcmContext&) = delete;
    ~KeyedGcmContext() { SecureWipe::bytes(key_.data(), key_.size()); }

    /// The context under `key` (32 bytes, checked by the caller).
    GcmContext& under(ByteView key) {
        if (!keyed_ || !SecureWipe::equal(key_, key)) {
            keyed_ = false;
            context_.setKey(key);
            std::copy(key.begin(), key.end(), key_.begin());
            keyed_ = true;
        }
        return context_;
    }

private:
    GcmContext context_;
    std::array<std::uint8_t, Aes256Gcm::keySize> key_{};
    bool keyed_ = false;
};

GcmContext& threadContext(GcmContext::Direction direction, ByteView key) {
    thread_local KeyedGcmContext sealing(GcmContext::Direction::seal);
    thread_local KeyedGcmContext opening(GcmContext::Direction::open);
    return (direction == GcmContext::Direction::seal ? sealing : opening).under(key);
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
    threadContext(GcmContext::Direction::seal, key).seal(out, nonce, plaintext);
}

std::optional<Bytes> Aes256Gcm::open(ByteView key, ByteView nonce, ByteView ciphertextAndTag) {
    checkSizes(key, nonce);
    if (ciphertextAndTag.size() < tagSize)
        return std::nullopt;
    return threadContext(GcmContext::Direction::open, key).open(nonce, ciphertextAndTag);
}

} // namespace zentrova::platform
