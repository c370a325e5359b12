/*
 * Declares stateless SHA-1 and SHA-256 helpers that take the whole input in one call and return
 * the digest by value.
 */
#pragma once
// Message digests (OpenSSL EVP).

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zentrova::platform {

struct Digest {
    static std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> data);
    static std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);
    static std::array<std::uint8_t, 32> sha256(std::string_view text);
};

} // namespace zentrova::platform
