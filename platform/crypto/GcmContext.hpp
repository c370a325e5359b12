#pragma once
// One OpenSSL AES-256-GCM context for one direction, kept between messages so that neither the
// context, the cipher lookup nor (when the key stays) the key schedule is paid per message. Used by
// Aes256Gcm and Aes256GcmKey only. Not thread-safe: a context belongs to one thread at a time.

#include "platform/crypto/Bytes.hpp"

#include <optional>
#include <span>

struct evp_cipher_ctx_st;

namespace zentrova::platform {

class GcmContext {
public:
    enum class Direction { seal, open };

    explicit GcmContext(Direction direction);
    ~GcmContext();
    GcmContext(GcmContext&& other) noexcept;
    GcmContext& operator=(GcmContext&& other) noexcept;
    GcmContext(const GcmContext&) = delete;
    GcmContext& operator=(const GcmContext&) = delete;

    /// Expands `key` (32 bytes, checked by the caller) into the context for the messages that follow.
    void setKey(ByteView key);
    /// Writes ciphertext and tag into `out` (plaintext size + 16, checked by the caller) under the
    /// last key set, authenticating `associatedData` as well. Throws CryptoError(libraryFailure).
    void seal(std::span<std::uint8_t> out, ByteView nonce, ByteView plaintext, ByteView associatedData = {});
    /// The plaintext, or nothing when the tag does not verify (ciphertextAndTag is at least 16 bytes)
    /// over the ciphertext and `associatedData`.
    std::optional<Bytes> open(ByteView nonce, ByteView ciphertextAndTag, ByteView associatedData = {});

private:
    evp_cipher_ctx_st* ctx_ = nullptr;
    Direction direction_;
};

} // namespace zentrova::platform
