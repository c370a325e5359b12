/*
 * Draws random bytes from libsodium and writes version-4 UUIDs as text. Random bytes come through
 * fill, which first makes sure the library is initialised; the UUID overload that is given bytes
 * only formats them.
 */
#include "platform/SecureRandom.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace zentrova::platform {

void SecureRandom::ensureSodium() {
    static std::once_flag once;
    // Threads arriving together wait here until the first has finished. sodium_init returns 1 when
    // already initialised, so only a negative result is a failure.
    std::call_once(once, [] {
        if (sodium_init() < 0) {
            std::fputs("libsodium could not be initialised\n", stderr);
            std::abort();
        }
    });
}

void SecureRandom::fill(void* out, std::size_t count) {
    ensureSodium();
    randombytes_buf(out, count);
}

std::vector<std::uint8_t> SecureRandom::bytes(std::size_t count) {
    std::vector<std::uint8_t> out(count);
    if (count > 0)
        fill(out.data(), count);
    return out;
}

std::string SecureRandom::upperCaseUUID(std::uint8_t* bytes) {
    // Byte 6 gets 4 as its high digit (0xAB becomes 0x4B). Byte 8 gets the top bits 10 (0xFF
    // becomes 0xBF), so its first digit is 8, 9, A or B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

std::string SecureRandom::upperCaseUUID() {
    std::uint8_t bytes[16];
    fill(bytes, sizeof bytes);
    return upperCaseUUID(bytes);
}

} // namespace zentrova::platform
