#pragma once
// The encryptor of a legacy session, sealed directly under the account secret with the secret box.
// The key length is checked on use (SecretBoxError::invalidKey), not at construction.

#include "kit/Crypto/SessionEncryptor.hpp"

namespace zentrova::kit {

struct LegacySessionEncryptor final : SessionEncryptor {
    explicit LegacySessionEncryptor(platform::Bytes secret)
        : accountSecret(std::move(secret)) {}
    platform::Bytes encrypt(platform::ByteView json) const override;
    platform::Bytes decrypt(platform::ByteView data) const override;

    const platform::Bytes accountSecret;
};

} // namespace zentrova::kit
