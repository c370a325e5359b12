/*
 * Encrypts to a recipient's public key with libsodium's box, using a new sender key pair for each
 * message. The bundle carries the sender's public key and the nonce ahead of the sealed data, so
 * the recipient needs only their secret key to open it. The decrypting methods share
 * checkOpenSizes and openInto, in that order, and differ in where the plaintext lands.
 */
#include "kit/Crypto/Box.hpp"

#include "platform/SecureRandom.hpp"
#include "platform/crypto/SecureWipe.hpp"
#include "platform/crypto/Sodium.hpp"

#include <array>

namespace zentrova::kit {

namespace {

using platform::Sodium;

const char* messageFor(BoxError::Code code) {
    switch (code) {
    case BoxError::Code::invalidPublicKey:
        return "box public key is not 32 bytes";
    case BoxError::Code::invalidSecretKey:
        return "box secret key is not 32 bytes";
    case BoxError::Code::invalidBundle:
        return "box bundle is too short";
    case BoxError::Code::authenticationFailed:
        return "box did not authenticate";
    }
    return "box error";
}

[[noreturn]] void fail(BoxError::Code code) {
    throw BoxError(code);
}

// Deterministic: one seed gives the same pair each time, which AccountKeys relies on. A seed of
// the wrong length is reported as invalidSecretKey, since there is no code for seeds.
BoxKeyPair keyPairFromSeed(platform::ByteView seed) {
    if (seed.size() != Sodium::boxSeedSize)
        fail(BoxError::Code::invalidSecretKey);
    platform::ScratchBytes privateSeed(Sodium::boxSeedSize);
    std::copy(seed.begin(), seed.end(), privateSeed.data());
    std::array<std::uint8_t, Sodium::boxPublicKeySize> publicKey{};
    platform::ScratchBytes secretKey(Sodium::boxSecretKeySize);
    if (!Sodium::boxSeedKeyPair(publicKey, secretKey.span().first<Sodium::boxSecretKeySize>(),
                                privateSeed.view()))
        fail(BoxError::Code::authenticationFailed);
    return BoxKeyPair{platform::Bytes(publicKey.begin(), publicKey.end()), secretKey.copy()};
}

// Opens into `out`, which must hold bundle size - 72 bytes.
void openInto(std::span<std::uint8_t> out, platform::ByteView bundle, platform::ByteView recipientSecretKey) {
    // Bytes 0 to 31 are the sender's public key, 32 to 55 the nonce, and the rest, from 56, the
    // tag and ciphertext. The subspans are valid only once checkOpenSizes has passed the bundle.
    if (!Sodium::boxOpenEasy(out, bundle.subspan(Box::keySize + Box::nonceSize),
                             bundle.subspan(Box::keySize, Box::nonceSize), bundle.first(Box::keySize),
                             recipientSecretKey))
        fail(BoxError::Code::authenticationFailed);
}

void checkOpenSizes(platform::ByteView bundle, platform::ByteView recipientSecretKey) {
    if (recipientSecretKey.size() != Sodium::boxSecretKeySize)
        fail(BoxError::Code::invalidSecretKey);
    // The least is 32 + 24 + 16 = 72 bytes, an empty message. Without this test the callers' size
    // minus overhead would wrap round to a huge length.
    if (bundle.size() < Box::overhead)
        fail(BoxError::Code::invalidBundle);
}

} // namespace

BoxError::BoxError(Code c)
    : Error(messageFor(c))
    , code(c) {}

BoxKeyPair Box::keyPair(platform::ByteView seed) {
    return keyPairFromSeed(seed);
}

BoxKeyPair Box::keyPair(const SecureSecret& seed) {
    // The pair is derived inside the callback, so the seed's bytes need not be copied out of the
    // SecureSecret here.
    return seed.withUnsafeBytes([](platform::ByteView bytes) { return keyPairFromSeed(bytes); });
}

platform::Bytes Box::encrypt(platform::ByteView data, platform::ByteView recipientPublicKey) {
    if (recipientPublicKey.size() != Sodium::boxPublicKeySize)
        fail(BoxError::Code::invalidPublicKey);
    platform::Bytes bundle(overhead + data.size());
    std::span<std::uint8_t> out(bundle);
    platform::ScratchBytes ephemeralSecret(Sodium::boxSecretKeySize);
    // The public half goes straight to the front of the bundle. The secret half stays in scratch
    // memory and is not returned, so the sender keeps nothing that could open the bundle later.
    if (!Sodium::boxKeyPair(out.first<Sodium::boxPublicKeySize>(),
                            ephemeralSecret.span().first<Sodium::boxSecretKeySize>()))
        fail(BoxError::Code::authenticationFailed);
    // The nonce is written to its place in the bundle before sealing, which reads it from there.
    platform::SecureRandom::fill(out.data() + keySize, nonceSize);
    if (!Sodium::boxEasy(out.subspan(keySize + nonceSize), data, out.subspan(keySize, nonceSize),
                         recipientPublicKey, ephemeralSecret.view()))
        fail(BoxError::Code::authenticationFailed);
    return bundle;
}

platform::Bytes Box::decrypt(platform::ByteView bundle, platform::ByteView recipientSecretKey) {
    checkOpenSizes(bundle, recipientSecretKey);
    platform::Bytes plaintext(bundle.size() - overhead);
    openInto(plaintext, bundle, recipientSecretKey);
    return plaintext;
}

SecureSecret Box::decryptSecureSecret(platform::ByteView bundle, platform::ByteView recipientSecretKey) {
    checkOpenSizes(bundle, recipientSecretKey);
    // Scratch memory takes the place of the plain Bytes used in `decrypt`; the SecureSecret is
    // built from it before it goes out of scope.
    platform::ScratchBytes plaintext(bundle.size() - overhead);
    openInto(plaintext.span(), bundle, recipientSecretKey);
    return SecureSecret(plaintext.view());
}

} // namespace zentrova::kit
