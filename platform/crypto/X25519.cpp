/*
 * Computes X25519 public keys and shared secrets through OpenSSL. Both operations first turn the
 * raw secret key into an OpenSSL key object, and agreement then adds the peer's public key. Wrong
 * lengths throw invalidLength and OpenSSL failures throw libraryFailure, so a returned array is
 * always a complete result.
 */
#include "platform/crypto/X25519.hpp"

#include "platform/crypto/CryptoError.hpp"

#include <openssl/evp.h>

#include <memory>

namespace zentrova::platform {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

[[noreturn]] void fail(const char* what) {
    throw CryptoError(CryptoError::Code::libraryFailure, what);
}

void checkSize(ByteView key) {
    if (key.size() != X25519::keySize)
        throw CryptoError(CryptoError::Code::invalidLength, "X25519 keys are 32 bytes");
}

// Checks the length first, so a key of the wrong size is reported as invalidLength and not as a
// library failure.
Key privateKey(ByteView secretKey) {
    checkSize(secretKey);
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secretKey.data(), secretKey.size()));
    if (!key)
        fail("X25519 private key rejected");
    return key;
}

} // namespace

std::array<std::uint8_t, 32> X25519::publicKey(ByteView secretKey) {
    Key key = privateKey(secretKey);
    std::array<std::uint8_t, 32> out{};
    // Goes in as the room available and comes back as the bytes written, hence the second
    // comparison.
    std::size_t length = out.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), out.data(), &length) != 1 || length != out.size())
        fail("X25519 public key failed");
    return out;
}

std::array<std::uint8_t, 32> X25519::sharedSecret(ByteView secretKey, ByteView peerPublicKey) {
    Key own = privateKey(secretKey);
    checkSize(peerPublicKey);
    Key peer(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublicKey.data(), peerPublicKey.size()));
    if (!peer)
        fail("X25519 public key rejected");
    std::unique_ptr<EVP_PKEY_CTX, KeyFree> ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
    std::array<std::uint8_t, 32> out{};
    std::size_t length = out.size();
    // The steps must run in this order, and the first failure skips the rest. OpenSSL also fails
    // the derivation when the shared secret would be all zeros, as some low-order peer keys cause.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), out.data(), &length) != 1 || length != out.size())
        fail("X25519 agreement failed");
    return out;
}

} // namespace zentrova::platform
