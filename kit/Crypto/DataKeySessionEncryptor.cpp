#include "kit/Crypto/DataKeySessionEncryptor.hpp"

#include "kit/Crypto/AESGCMEnvelope.hpp"

namespace zentrova::kit {

platform::Bytes DataKeySessionEncryptor::encrypt(platform::ByteView json) const {
    return AESGCMEnvelope::encrypt(json, key);
}

platform::Bytes DataKeySessionEncryptor::decrypt(platform::ByteView data) const {
    return AESGCMEnvelope::decrypt(data, key);
}

} // namespace zentrova::kit
