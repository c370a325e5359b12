/*
 * Runs AES-256-GCM on a reusable OpenSSL context whose direction is fixed at construction. The
 * constructor binds the cipher, setKey loads a key, and each seal or open then supplies only a
 * nonce, so one key can serve many messages. Within a message the order is nonce, associated data,
 * text, tag. Failures while sealing throw, while open reports them as an empty result and wipes
 * what it had decrypted.
 */
#include "platform/crypto/GcmContext.hpp"

#include "platform/crypto/CryptoError.hpp"
#include "platform/crypto/SecureWipe.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <utility>

namespace zentrova::platform {

namespace {

constexpr std::size_t tagSize = 16;
// EVP update calls take an int length; large inputs go through in slices.
constexpr std::size_t sliceSize = std::size_t{1} << 30;

// Fetched once: an implicit fetch by name on every initialisation is a large part of a small seal.
const EVP_CIPHER* cipher() {
    // The static is initialised once, even with several threads, and the fetched cipher is kept
    // for the life of the process. If the fetch fails, the built-in cipher object takes its place.
    static EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return fetched ? fetched : EVP_aes_256_gcm();
}

[[noreturn]] void fail(const char* what) {
    throw CryptoError(CryptoError::Code::libraryFailure, what);
}

} // namespace

GcmContext::GcmContext(Direction direction)
    : ctx_(EVP_CIPHER_CTX_new())
    , direction_(direction) {
    if (!ctx_)
        fail("EVP_CIPHER_CTX_new failed");
    // Only the cipher is set here; key and nonce stay null and come later from setKey and from
    // each message.
    const int ok = direction_ == Direction::seal
                       ? EVP_EncryptInit_ex(ctx_, cipher(), nullptr, nullptr, nullptr)
                       : EVP_DecryptInit_ex(ctx_, cipher(), nullptr, nullptr, nullptr);
    // A constructor that throws never runs its destructor, so the context has to be freed by hand.
    if (ok != 1) {
        EVP_CIPHER_CTX_free(ctx_);
        fail("AES-256-GCM initialisation failed");
    }
}

GcmContext::~GcmContext() {
    // Freeing the context clears its key schedule.
    EVP_CIPHER_CTX_free(ctx_);
}

// The source is left with a null context: it can be destroyed or assigned to, but must not be used
// for messages.
GcmContext::GcmContext(GcmContext&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr))
    , direction_(other.direction_) {}

GcmContext& GcmContext::operator=(GcmContext&& other) noexcept {
    if (this != &other) {
        // The old context goes first, or it would leak; the self-assignment check keeps this from
        // freeing the context about to be taken.
        EVP_CIPHER_CTX_free(ctx_);
        ctx_ = std::exchange(other.ctx_, nullptr);
        direction_ = other.direction_;
    }
    return *this;
}

// A null cipher and null nonce leave those settings alone, so only the key schedule changes. It
// must run before the first message.
void GcmContext::setKey(ByteView key) {
    const int ok = direction_ == Direction::seal
                       ? EVP_EncryptInit_ex(ctx_, nullptr, nullptr, key.data(), nullptr)
                       : EVP_DecryptInit_ex(ctx_, nullptr, nullptr, key.data(), nullptr);
    if (ok != 1)
        fail("AES-256-GCM key setup failed");
}

// A throw can leave part of the ciphertext in the output, which the caller must then discard.
void GcmContext::seal(std::span<std::uint8_t> out, ByteView nonce, ByteView plaintext,
                      ByteView associatedData) {
    // Starts a new message under the key already loaded. No nonce length is ever set, so OpenSSL
    // reads its GCM default of 12 bytes from this pointer. A nonce must not repeat under the same
    // key.
    if (EVP_EncryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce.data()) != 1)
        fail("AES-256-GCM seal failed");
    if (!associatedData.empty()) {
        // A null output pointer marks the input as associated data: authenticated, not encrypted.
        // It goes in as a single call, so more than 2^30 bytes is refused rather than sliced.
        int ignored = 0;
        if (associatedData.size() > sliceSize ||
            EVP_EncryptUpdate(ctx_, nullptr, &ignored, associatedData.data(),
                              static_cast<int>(associatedData.size())) != 1)
            fail("AES-256-GCM seal failed");
    }
    std::size_t written = 0;
    // For 2^30 + 5 bytes the loop makes two calls, of 2^30 and 5 bytes. Empty plaintext skips it,
    // and the output is the tag alone.
    for (std::size_t offset = 0; offset < plaintext.size(); offset += sliceSize) {
        int length = 0;
        const int slice = static_cast<int>(std::min(sliceSize, plaintext.size() - offset));
        if (EVP_EncryptUpdate(ctx_, out.data() + written, &length, plaintext.data() + offset, slice) != 1)
            fail("AES-256-GCM seal failed");
        written += static_cast<std::size_t>(length);
    }
    int finalLength = 0;
    if (EVP_EncryptFinal_ex(ctx_, out.data() + written, &finalLength) != 1)
        fail("AES-256-GCM seal failed");
    written += static_cast<std::size_t>(finalLength);
    if (written != plaintext.size())
        fail("AES-256-GCM seal failed");
    // The tag exists only after the final call, and lands right behind the ciphertext.
    if (EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize), out.data() + written) != 1)
        fail("AES-256-GCM seal failed");
}

std::optional<Bytes> GcmContext::open(ByteView nonce, ByteView ciphertextAndTag, ByteView associatedData) {
    // Relies on the caller's minimum of 16 bytes, since the unsigned subtraction would wrap below
    // that. An input of 20 bytes holds 4 of ciphertext and 16 of tag.
    const std::size_t ciphertextSize = ciphertextAndTag.size() - tagSize;
    if (EVP_DecryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce.data()) != 1)
        return std::nullopt;
    if (!associatedData.empty()) {
        int ignored = 0;
        if (associatedData.size() > sliceSize ||
            EVP_DecryptUpdate(ctx_, nullptr, &ignored, associatedData.data(),
                              static_cast<int>(associatedData.size())) != 1)
            return std::nullopt;
    }
    Bytes out(ciphertextSize);
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < ciphertextSize; offset += sliceSize) {
        int length = 0;
        const int slice = static_cast<int>(std::min(sliceSize, ciphertextSize - offset));
        if (EVP_DecryptUpdate(ctx_, out.data() + written, &length, ciphertextAndTag.data() + offset, slice) !=
            1) {
            SecureWipe::bytes(out);
            return std::nullopt;
        }
        written += static_cast<std::size_t>(length);
    }
    // OpenSSL takes the expected tag through a non-const pointer but does not write to it.
    std::array<std::uint8_t, tagSize> tag{};
    std::copy(ciphertextAndTag.end() - tagSize, ciphertextAndTag.end(), tag.begin());
    int finalLength = 0;
    // The expected tag must be set before the final call, because that call does the comparison.
    if (EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx_, out.data() + written, &finalLength) != 1) {
        // Without a valid tag the decrypted bytes are unauthenticated: none of them leave here.
        SecureWipe::bytes(out);
        return std::nullopt;
    }
    return out;
}

} // namespace zentrova::platform
