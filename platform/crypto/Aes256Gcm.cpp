#include "platform/crypto/Aes256Gcm.hpp"

#include "platform/crypto/CryptoError.hpp"
#include "platform/crypto/SecureWipe.hpp"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace zentrova::platform {

namespace {

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

void checkSizes(ByteView key, ByteView nonce) {
    if (key.size() != Aes256Gcm::keySize)
        throw CryptoError(CryptoError::Code::invalidLength, "AES-256-GCM key must be 32 bytes");
    if (nonce.size() != Aes256Gcm::nonceSize)
        throw CryptoError(CryptoError::Code::invalidLength, "AES-256-GCM nonce must be 12 bytes");
}

Context newContext() {
    Context ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw CryptoError(CryptoError::Code::libraryFailure, "EVP_CIPHER_CTX_new failed");
    return ctx;
}

// EVP update calls take an int length; large inputs go through in slices.
constexpr std::size_t sliceSize = std::size_t{1} << 30;

} // namespace

Bytes Aes256Gcm::seal(ByteView key, ByteView nonce, ByteView plaintext) {
    Bytes out(plaintext.size() + tagSize);
    sealInto(out, key, nonce, plaintext);
    return out;
}

void Aes256Gcm::sealInto(std::span<std::uint8_t> out, ByteView key, ByteView nonce, ByteView plaintext) {
    checkSizes(key, nonce);
    if (out.size() != plaintext.size() + tagSize)
        throw CryptoError(CryptoError::Code::invalidLength,
                          "AES-256-GCM output must be plaintext size + 16 bytes");
    Context ctx = newContext();
    auto fail = [] { throw CryptoError(CryptoError::Code::libraryFailure, "AES-256-GCM seal failed"); };
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1)
        fail();
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < plaintext.size(); offset += sliceSize) {
        int length = 0;
        int slice = static_cast<int>(std::min(sliceSize, plaintext.size() - offset));
        if (EVP_EncryptUpdate(ctx.get(), out.data() + written, &length, plaintext.data() + offset, slice) !=
            1)
            fail();
        written += static_cast<std::size_t>(length);
    }
    int finalLength = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &finalLength) != 1)
        fail();
    written += static_cast<std::size_t>(finalLength);
    if (written != plaintext.size())
        fail();
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize),
                            out.data() + written) != 1)
        fail();
}

std::optional<Bytes> Aes256Gcm::open(ByteView key, ByteView nonce, ByteView ciphertextAndTag) {
    checkSizes(key, nonce);
    if (ciphertextAndTag.size() < tagSize)
        return std::nullopt;
    const std::size_t ciphertextSize = ciphertextAndTag.size() - tagSize;
    Context ctx = newContext();
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1)
        return std::nullopt;
    Bytes out(ciphertextSize);
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < ciphertextSize; offset += sliceSize) {
        int length = 0;
        int slice = static_cast<int>(std::min(sliceSize, ciphertextSize - offset));
        if (EVP_DecryptUpdate(ctx.get(), out.data() + written, &length, ciphertextAndTag.data() + offset,
                              slice) != 1) {
            SecureWipe::bytes(out);
            return std::nullopt;
        }
        written += static_cast<std::size_t>(length);
    }
    // OpenSSL takes the expected tag through a non-const pointer but does not write to it.
    Bytes tag(ciphertextAndTag.end() - tagSize, ciphertextAndTag.end());
    int finalLength = 0;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &finalLength) != 1) {
        // Without a valid tag the decrypted bytes are unauthenticated: none of them leave here.
        SecureWipe::bytes(out);
        return std::nullopt;
    }
    return out;
}

} // namespace zentrova::platform
