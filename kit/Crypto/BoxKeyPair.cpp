/*
 * Streams a key pair as text, with a fixed placeholder where the secret key would stand.
 */
#include "kit/Crypto/BoxKeyPair.hpp"

#include <ostream>

namespace zentrova::kit {

std::ostream& operator<<(std::ostream& out, const BoxKeyPair& pair) {
    return out << "BoxKeyPair(publicKey: " << platform::Hex::encode(pair.publicKey)
               << ", secretKey: <redacted>)";
}

} // namespace zentrova::kit
