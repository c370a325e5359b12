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

/// SHA-256 fetched from the default provider once for the process. A digest of the built-in
/// EVP_sha256() handle looks the algorithm up in the provider tables again on every call, which
/// costs more than hashing the short texts hashed here (a key file's secret, a state file's name, a
/// screen) several times a second.
const EVP_MD* sha256Algorithm() {
    // Never freed: a task still running at exit may hash.
    static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched ? fetched : EVP_sha256();
}

} // namespace

std::array<std::uint8_t, 20> Digest::sha1(std::span<const std::uint8_t> data) {
    return digest<20>(EVP_sha1(), data.data(), data.size());
}

std::array<std::uint8_t, 32> Digest::sha256(std::span<const std::uint8_t> data) {
    return digest<32>(sha256Algorithm(), data.data(), data.size());
}

std::array<std::uint8_t, 32> Digest::sha256(std::string_view text) {
    return digest<32>(sha256Algorithm(), text.data(), text.size());
}

} // namespace zentrova::platform
