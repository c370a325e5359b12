#pragma once
// Proves possession of a 32-byte seed: derives its Ed25519 key pair and signs a 32-byte challenge.
// Kit API for the companion app.

#include "kit/Crypto/AuthChallengeResponse.hpp"
#include "platform/crypto/Bytes.hpp"

namespace zentrova::kit {

struct AuthChallenge {
    /// Signs `challenge` with the key pair of `seed` (deterministic). Throws
    /// BoxError(authenticationFailed) when either is not 32 bytes or libsodium refuses.
    static AuthChallengeResponse sign(platform::ByteView seed, platform::ByteView challenge);
    /// Signs a fresh random 32-byte challenge.
    static AuthChallengeResponse make(platform::ByteView seed);
};

} // namespace zentrova::kit
