/*
 * Signs a challenge with an Ed25519 key pair rebuilt from the seed on each call. `make` draws a
 * random challenge and goes through `sign`, so the seed's size check covers it too. The refusals
 * here share one BoxError code, so a caller cannot tell a wrong size from a failed signature.
 */
#include "kit/Crypto/AuthChallenge.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/crypto/Ed25519.hpp"
#include "platform/crypto/SecureWipe.hpp"

#include <array>

namespace zentrova::kit {

using platform::Ed25519;

AuthChallengeResponse AuthChallenge::sign(platform::ByteView seed, platform::ByteView challenge) {
    if (seed.size() != Ed25519::seedSize || challenge.size() != 32)
        throw BoxError(BoxError::Code::authenticationFailed);
    std::array<std::uint8_t, Ed25519::publicKeySize> publicKey{};
    platform::ScratchBytes secretKey(Ed25519::secretKeySize);
    auto secret = secretKey.span().first<Ed25519::secretKeySize>();
    if (!Ed25519::seedKeyPair(publicKey, secret, seed))
        throw BoxError(BoxError::Code::authenticationFailed);
    std::array<std::uint8_t, Ed25519::signatureSize> signature{};
    if (!Ed25519::signDetached(signature, challenge, secretKey.view()))
        throw BoxError(BoxError::Code::authenticationFailed);
    // The challenge is returned with the signature because after `make` the caller has no other
    // copy of the random bytes that were signed.
    return {Base64Coding::encode(publicKey), Base64Coding::encode(challenge),
            Base64Coding::encode(signature)};
}

AuthChallengeResponse AuthChallenge::make(platform::ByteView seed) {
    std::array<std::uint8_t, 32> challenge{};
    platform::SecureRandom::fill(challenge.data(), challenge.size());
    return sign(seed, challenge);
}

} // namespace zentrova::kit
