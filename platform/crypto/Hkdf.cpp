/*
 * Derives key bytes with OpenSSL's HKDF in one call. The inputs are gathered in a parameter list
 * that points at the caller's memory, and smart pointers free the OpenSSL objects on every exit,
 * including throws.
 */
#include "platform/crypto/Hkdf.hpp"

#include "platform/crypto/CryptoError.hpp"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

namespace zentrova::platform {

namespace {

// One deleter serves both handle types by overload.
struct KdfFree {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
    void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};

void* octets(ByteView bytes) {
    // OSSL_PARAM wants a mutable pointer; HKDF copies its inputs and never writes to them.
    return const_cast<std::uint8_t*>(bytes.data());
}

} // namespace

Bytes Hkdf::sha256(ByteView inputKeyMaterial, ByteView salt, ByteView info, std::size_t length) {
    // HKDF's expand step numbers its 32-byte blocks with a single byte, so 255 blocks, or 8160
    // bytes, is the most it can give.
    if (length == 0 || length > 255 * 32)
        throw CryptoError(CryptoError::Code::invalidLength, "HKDF output length out of range");
    auto fail = [] { throw CryptoError(CryptoError::Code::libraryFailure, "HKDF-SHA256 failed"); };
    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf)
        fail();
    std::unique_ptr<EVP_KDF_CTX, KdfFree> ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx)
        fail();
    // Gives an empty key a non-null address; its size is still passed as 0, so this byte is not
    // read.
    static const std::uint8_t empty = 0;
    char digest[] = "SHA256";
    // Room for digest, key, salt, info and the end marker. Without salt or info, n moves the
    // marker forward so that no gap is left.
    OSSL_PARAM params[5];
    std::size_t n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_KEY,
        inputKeyMaterial.empty() ? const_cast<std::uint8_t*>(&empty) : octets(inputKeyMaterial),
        inputKeyMaterial.size());
    // An absent salt is the RFC's default; OpenSSL applies it when the parameter is not given.
    if (!salt.empty())
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, octets(salt), salt.size());
    if (!info.empty())
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, octets(info), info.size());
    params[n] = OSSL_PARAM_construct_end();
    Bytes out(length);
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1)
        fail();
    return out;
}

} // namespace zentrova::platform
