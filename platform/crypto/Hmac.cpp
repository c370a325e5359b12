#include "platform/crypto/Hmac.hpp"

#include "platform/crypto/CryptoError.hpp"

#include <openssl/evp.h>

namespace zentrova::platform {

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> mac(const char* digest, ByteView key, ByteView data) {
    std::array<std::uint8_t, N> out{};
    std::size_t length = 0;
    // A null key pointer would mean "no key" to OpenSSL; an empty key is a valid HMAC key.
    static const std::uint8_t empty = 0;
    const std::uint8_t* keyData = key.empty() ? &empty : key.data();
    const std::uint8_t* input = data.empty() ? &empty : data.data();
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, digest, nullptr, keyData, key.size(), input, data.size(),
                  out.data(), out.size(), &length) == nullptr ||
        length != N)
        throw CryptoError(CryptoError::Code::libraryFailure, "HMAC failed");
    return out;
}

} // namespace

std::array<std::uint8_t, 32> Hmac::sha256(ByteView key, ByteView data) {
    return mac<32>("SHA256", key, data);
}

std::array<std::uint8_t, 64> Hmac::sha512(ByteView key, ByteView data) {
    return mac<64>("SHA512", key, data);
}

} // namespace zentrova::platform
