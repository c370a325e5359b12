/*
 * Hashes the bytes in one call and writes the 32-byte digest as hexadecimal text.
 */
#include "kit/Files/TerminalFileRules.hpp"

#include "platform/crypto/Digest.hpp"

namespace zentrova::kit {

std::string TerminalFileRules::sha256Hex(platform::ByteView data) {
    const auto digest = platform::Digest::sha256(data);
    return platform::Hex::encode(digest);
}

} // namespace zentrova::kit
