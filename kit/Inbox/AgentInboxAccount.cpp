/*
 * Hashes content public keys down to short hex names and checks whether a push's name matches the
 * current account's.
 */
#include "kit/Inbox/AgentInboxAccount.hpp"

#include "kit/Crypto/AccountKeys.hpp"
#include "platform/crypto/Digest.hpp"

namespace zentrova::kit {

std::string AgentInboxAccount::fingerprint(platform::ByteView contentPublicKey) {
    const auto digest = platform::Digest::sha256(contentPublicKey);
    return platform::Hex::encode(platform::ByteView(digest.data(), 8));
}

std::set<std::string> AgentInboxAccount::fingerprints(const AccountKeys& keys) {
    // Being a set, this holds one entry when both keys give the same fingerprint.
    return {fingerprint(keys.contentKeyPair().publicKey),
            fingerprint(keys.upstreamContentKeyPair().publicKey)};
}

bool AgentInboxAccount::accepts(const std::optional<std::string>& pushAccount,
                                const std::optional<std::string>& current) {
    if (!pushAccount || pushAccount->empty())
        return true;
    // With no current account, a push that names one is refused.
    if (!current)
        return false;
    return *pushAccount == *current;
}

} // namespace zentrova::kit
