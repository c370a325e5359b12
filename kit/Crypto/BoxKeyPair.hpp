#pragma once
// An X25519 key pair for public-key boxes, made from a 32-byte seed (Box::keyPair).

#include "platform/crypto/Bytes.hpp"

#include <iosfwd>

namespace zentrova::kit {

struct BoxKeyPair {
    platform::Bytes publicKey; // 32 bytes
    platform::Bytes secretKey; // 32 bytes
    bool operator==(const BoxKeyPair&) const = default;
};

/// Prints the public key in hex and never the secret key.
std::ostream& operator<<(std::ostream& out, const BoxKeyPair& pair);

} // namespace zentrova::kit
