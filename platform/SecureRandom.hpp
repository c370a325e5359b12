#pragma once
// Cryptographically secure random bytes (libsodium's generator, initialised once).

#include <cstddef>
#include <cstdint>
#include <string>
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
    /// A random version-4 UUID in canonical upper-case text ("6F9619FF-8B86-4011-B42D-00C04FC964FF").
    static std::string upperCaseUUID();
    /// The same text made from 16 random bytes the caller drew (several ids from one draw); the
    /// version and variant bits are set in `bytes`.
    static std::string upperCaseUUID(std::uint8_t* bytes);
};

} // namespace zentrova::platform
