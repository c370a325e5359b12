/*
 * Derives an account's whole key set from its secret in the constructor, then uses the content key
 * pairs to wrap and unwrap data keys. Content and blob keys are each derived twice over the same
 * usage and path, once with deriveKey and once with deriveUpstreamKey. Wrapping without a given
 * public key uses the first content pair, while unwrapping without a given secret key and the
 * ownership test take either pair.
 */
#include "kit/Crypto/AccountKeys.hpp"

#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Crypto/DerivedSessionKey.hpp"
#include "kit/Crypto/KeyDerivation.hpp"
#include "kit/Crypto/KeyLabels.hpp"
#include "platform/crypto/SecureWipe.hpp"

#include <ostream>

namespace zentrova::kit {

using platform::Bytes;
using platform::ByteView;

AccountKeys::AccountKeys(ByteView masterSecret) {
    if (masterSecret.size() != KeyDerivation::accountSecretByteCount)
        throw KeyDerivationError();
    masterSecret_.assign(masterSecret.begin(), masterSecret.end());
    contentDataKey_ =
        KeyDerivation::deriveKey(masterSecret, KeyLabels::contentUsage, {KeyLabels::contentPath});
    Bytes analyticsKey =
        KeyDerivation::deriveKey(masterSecret, KeyLabels::analyticsUsage,
                                 {KeyLabels::analyticsPathFirst, KeyLabels::analyticsPathSecond});
    legacyBlobKey_ = KeyDerivation::deriveKey(masterSecret, KeyLabels::blobUsage, {KeyLabels::blobPath});
    contentKeyPair_ = Box::keyPair(contentDataKey_);
    Bytes upstreamContentSeed =
        KeyDerivation::deriveUpstreamKey(masterSecret, KeyLabels::contentUsage, {KeyLabels::contentPath});
    // The seed has no use once the pair is built, so it is wiped next; contentDataKey_, the seed
    // of the first pair, is kept because callers can ask for it.
    upstreamContentKeyPair_ = Box::keyPair(upstreamContentSeed);
    platform::SecureWipe::bytes(upstreamContentSeed);
    // Must run before the wipe on the next line, which clears the bytes it reads.
    analyticsID_ = platform::Hex::encode(ByteView(analyticsKey).first(8));
    platform::SecureWipe::bytes(analyticsKey);
    upstreamLegacyBlobKey_ =
        KeyDerivation::deriveUpstreamKey(masterSecret, KeyLabels::blobUsage, {KeyLabels::blobPath});
}

Bytes AccountKeys::wrap(ByteView dataEncryptionKey, ByteView contentPublicKey) {
    if (dataEncryptionKey.size() != AESGCMEnvelope::keySize)
        throw AESGCMEnvelopeError(AESGCMEnvelopeError::Code::invalidKey);
    // For a 32-byte key the box is 72 + 32 = 104 bytes, and the version byte makes 105.
    Bytes box = Box::encrypt(dataEncryptionKey, contentPublicKey);
    Bytes out;
    out.reserve(1 + box.size());
    out.push_back(wrapVersion);
    out.insert(out.end(), box.begin(), box.end());
    return out;
}

Bytes AccountKeys::wrap(ByteView dataEncryptionKey) const {
    return wrap(dataEncryptionKey, contentPublicKey());
}

// Looks for the marker bytes ahead of the length, so that a short marker or tombstone is reported
// as an unsupported version and not as a bundle that is too short.
Bytes AccountKeys::unwrapDataEncryptionKey(ByteView bundle, ByteView contentSecretKey) {
    // A derived-key marker or a tombstone sits in the same field but holds no wrapped key.
    if (!bundle.empty() &&
        (bundle[0] == DerivedSessionKey::markerVersion || bundle[0] == DerivedSessionKey::tombstoneVersion))
        throw AESGCMEnvelopeError(AESGCMEnvelopeError::Code::unsupportedVersion);
    // The version byte comes on top of the box's 72 bytes, so the shortest bundle let through is
    // 73 bytes, a box with empty content.
    if (bundle.size() <= Box::overhead)
        throw AESGCMEnvelopeError(AESGCMEnvelopeError::Code::invalidBundle);
    if (bundle[0] != wrapVersion)
        throw AESGCMEnvelopeError(AESGCMEnvelopeError::Code::unsupportedVersion);
    return Box::decrypt(bundle.subspan(1), contentSecretKey);
}

Bytes AccountKeys::unwrapDataEncryptionKey(ByteView bundle) const {
    try {
        return unwrapDataEncryptionKey(bundle, contentKeyPair_.secretKey);
    } catch (const BoxError& e) {
        // Only a failed authentication suggests that the key was wrapped to the other pair. Other
        // box errors go straight out, and an AESGCMEnvelopeError is not caught here at all.
        if (e.code != BoxError::Code::authenticationFailed)
            throw;
    }
    // When this attempt fails too, the caller sees its error and not the first one.
    return unwrapDataEncryptionKey(bundle, upstreamContentKeyPair_.secretKey);
}

bool AccountKeys::ownsContentPublicKey(ByteView publicKey) const {
    return platform::SecureWipe::equal(publicKey, contentKeyPair_.publicKey) ||
           platform::SecureWipe::equal(publicKey, upstreamContentKeyPair_.publicKey);
}

std::ostream& operator<<(std::ostream& out, const AccountKeys&) {
    return out << "AccountKeys(<redacted>)";
}

} // namespace zentrova::kit
