#pragma once
// Random nonces for the seal path: drawn from OpenSSL's DRBG in blocks, so that a small draw costs no
// system call. Each thread keeps its block in a page that the kernel wipes in a forked child, so a
// child never hands out bytes its parent has handed out or will hand out; without that kernel
// support every draw goes to the DRBG directly.

#include <cstddef>
#include <cstdint>
#include <span>

namespace zentrova::platform {

struct NonceSource {
    /// Draws of at most this many bytes come from the thread's block; longer ones go to the DRBG.
    static constexpr std::size_t maxBlockDraw = 64;

    /// Fills `out` with fresh random bytes; no byte is handed out twice, across threads and forks.
    /// Thread-safe. Throws CryptoError(libraryFailure) when the DRBG fails.
    static void fill(std::span<std::uint8_t> out);
    /// Whether draws are served from a fork-wiped block on this thread (false: straight from the DRBG).
    static bool blockInUse();
};

} // namespace zentrova::platform
