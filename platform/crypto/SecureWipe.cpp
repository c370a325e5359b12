/*
 * Wipes and compares secret bytes through libsodium, guarding the null and empty cases first.
 */
#include "platform/crypto/SecureWipe.hpp"

#include "platform/SecureRandom.hpp"

#include <sodium.h>

namespace zentrova::platform {

void SecureWipe::bytes(void* data, std::size_t size) {
    if (data != nullptr && size > 0)
        sodium_memzero(data, size);
}

bool SecureWipe::equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    // Only contents are compared in constant time; differing sizes return at once.
    if (a.size() != b.size())
        return false;
    if (a.empty())
        return true;
    SecureRandom::ensureSodium();
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace zentrova::platform
