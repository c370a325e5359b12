#include "platform/SecureRandom.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace zentrova::platform {

void SecureRandom::ensureSodium() {
    static std::once_flag once;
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

} // namespace zentrova::platform
