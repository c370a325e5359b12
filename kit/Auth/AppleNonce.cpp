/*
 * Turns a nonce into the hexadecimal text of its SHA-256 digest.
 */
#include "kit/Auth/AppleNonce.hpp"

#include "platform/crypto/Bytes.hpp"
#include "platform/crypto/Digest.hpp"

namespace zentrova::kit {

std::string AppleNonce::hash(std::string_view nonce) {
    return platform::Hex::encode(platform::Digest::sha256(nonce));
}

} // namespace zentrova::kit
