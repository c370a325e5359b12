#pragma once
// The encryptor of a session with its own 32-byte data key: the AES-GCM envelope. The key length is
// checked on use (AESGCMEnvelopeError::invalidKey), not at construction.

#include "kit/Crypto/SessionEncryptor.hpp"

namespace zentrova::kit {

struct DataKeySessionEncryptor final : SessionEncryptor {
    explicit DataKeySessionEncryptor(platform::Bytes dataKey)
        : key(std::move(dataKey)) {}
    platform::Bytes encrypt(platform::ByteView json) const override;
    platform::Bytes decrypt(platform::ByteView data) const override;

    const platform::Bytes key;
};

} // namespace zentrova::kit
