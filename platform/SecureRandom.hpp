#pragma once
// Cryptographically secure random bytes (libsodium's generator, initialised once).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zentrova::platform {

struct SecureRandom {
    /// `count` random bytes. Thread-safe; aborts the process when the generator cannot start,
    /// since nothing that needs a key or a nonce can go on without it.
    static std::vector<std::uint8_t> bytes(std::size_t count);
    /// Fills `out` with `count` random bytes.
    static void fill(void* out, std::size_t count);
    /// Makes sure libsodium is initialised; every caller of libsodium calls this first.
    static void ensureSodium();
};

} // namespace zentrova::platform
