/*
 * Hands each call straight to the secret box with the account secret as its key, so box errors
 * reach the caller unchanged.
 */
#include "kit/Crypto/LegacySessionEncryptor.hpp"

#include "kit/Crypto/SecretBox.hpp"

namespace zentrova::kit {

platform::Bytes LegacySessionEncryptor::encrypt(platform::ByteView json) const {
    return SecretBox::encrypt(json, accountSecret);
}

platform::Bytes LegacySessionEncryptor::decrypt(platform::ByteView data) const {
    return SecretBox::decrypt(data, accountSecret);
}

} // namespace zentrova::kit
