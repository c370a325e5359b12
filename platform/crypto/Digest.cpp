#include "platform/crypto/Digest.hpp"

#include <openssl/evp.h>

#include <cstdlib>
#include <stdexcept>

namespace zentrova::platform {

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, const void* data, std::size_t size) {
    std::array<std::uint8_t, N> out{};
    unsigned int length = 0;
    if (EVP_Digest(data, size, out.data(), &length, md, nullptr) != 1 || length != N)
        throw std::runtime_error("digest failed");
    return out;
}

} // namespace

std::array<std::uint8_t, 20> Digest::sha1(std::span<const std::uint8_t> data) {
    return digest<20>(EVP_sha1(), data.data(), data.size());
}

std::array<std::uint8_t, 32> Digest::sha256(std::span<const std::uint8_t> data) {
    return digest<32>(EVP_sha256(), data.data(), data.size());
}

std::array<std::uint8_t, 32> Digest::sha256(std::string_view text) {
    return digest<32>(EVP_sha256(), text.data(), text.size());
}

} // namespace zentrova::platform
