/*
 * Unseals a stored account value with one of the account's two key pairs and hands back the
 * plaintext with the matching public key.
 */
#include "kit/Prefs/AccountDocument.hpp"

#include "kit/Crypto/Box.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"

namespace zentrova::kit {

OpenedAccountDocument<platform::Bytes>
AccountDocument::openBytes(std::string_view text, const AccountKeys& keys, std::uint8_t formatByte) {
    const platform::Bytes sealed = UsageSnapshotCodec::sealedBundle(text, formatByte);
    const platform::ByteView bundle(sealed);
    try {
        return {Box::decrypt(bundle, keys.contentKeyPair().secretKey), keys.contentKeyPair().publicKey};
    } catch (const BoxError& error) {
        // Only failed authentication suggests another key; other errors leave here unchanged,
        // without a second attempt.
        if (error.code != BoxError::Code::authenticationFailed)
            throw;
    }
    return {Box::decrypt(bundle, keys.upstreamContentKeyPair().secretKey),
            keys.upstreamContentKeyPair().publicKey};
}

} // namespace zentrova::kit
