#pragma once
// The keys of an account, derived once from its 32-byte secret so that this computer, the daemon and
// the companion apps hold the same keys without exchanging them. Also wraps per-session and
// per-machine data keys to the account (0x00 followed by a Box bundle, 105 bytes for a 32-byte key).

#include "kit/Crypto/BoxKeyPair.hpp"
#include "platform/crypto/Bytes.hpp"

#include <iosfwd>
#include <string>

namespace zentrova::kit {

class AccountKeys {
public:
    static constexpr std::uint8_t wrapVersion = 0x00;

    /// Throws KeyDerivationError(invalidMasterSecret) when the secret is not 32 bytes.
    explicit AccountKeys(platform::ByteView masterSecret);

    const platform::Bytes& masterSecret() const { return masterSecret_; }
    const platform::Bytes& contentDataKey() const { return contentDataKey_; }
    const BoxKeyPair& contentKeyPair() const { return contentKeyPair_; }
    const BoxKeyPair& upstreamContentKeyPair() const { return upstreamContentKeyPair_; }
    /// The first 8 bytes of the analytics key as 16 lower-case hex digits.
    const std::string& analyticsID() const { return analyticsID_; }
    const platform::Bytes& legacyBlobKey() const { return legacyBlobKey_; }
    const platform::Bytes& upstreamLegacyBlobKey() const { return upstreamLegacyBlobKey_; }
    const platform::Bytes& contentPublicKey() const { return contentKeyPair_.publicKey; }

    /// 0x00 followed by a Box of the data key to `contentPublicKey`. Throws
    /// AESGCMEnvelopeError(invalidKey) for a data key that is not 32 bytes, and BoxError unchanged.
    static platform::Bytes wrap(platform::ByteView dataEncryptionKey, platform::ByteView contentPublicKey);
    platform::Bytes wrap(platform::ByteView dataEncryptionKey) const;

    /// The data key of a wrapped key. Throws AESGCMEnvelopeError: unsupportedVersion (a derived-key
    /// marker or tombstone, or another version byte), invalidBundle (72 bytes or shorter); then
    /// BoxError unchanged. The length of the result is not checked.
    static platform::Bytes unwrapDataEncryptionKey(platform::ByteView bundle,
                                                   platform::ByteView contentSecretKey);
    /// As above with the content key pair, falling back to the upstream pair when the first does
    /// not authenticate.
    platform::Bytes unwrapDataEncryptionKey(platform::ByteView bundle) const;

    /// True for the public key of either content key pair.
    bool ownsContentPublicKey(platform::ByteView publicKey) const;

    bool operator==(const AccountKeys&) const = default;

private:
    platform::Bytes masterSecret_;
    platform::Bytes contentDataKey_;
    BoxKeyPair contentKeyPair_;
    BoxKeyPair upstreamContentKeyPair_;
    std::string analyticsID_;
    platform::Bytes legacyBlobKey_;
    platform::Bytes upstreamLegacyBlobKey_;
};

/// "AccountKeys(<redacted>)": the keys never reach a log or a test report.
std::ostream& operator<<(std::ostream& out, const AccountKeys& keys);

} // namespace zentrova::kit
