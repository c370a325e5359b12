#pragma once
// The account's identity as the inbox names it: a short fingerprint of a content public key, which
// also names the pending-changes file and is what a push carries to say whose it is.

#include "platform/crypto/Bytes.hpp"

#include <optional>
#include <set>
#include <string>

namespace zentrova::kit {

class AccountKeys;

struct AgentInboxAccount {
    /// The first 8 bytes of the key's SHA-256, as 16 lower-case hex digits.
    static std::string fingerprint(platform::ByteView contentPublicKey);
    /// The fingerprints of the content key and of the upstream content key.
    static std::set<std::string> fingerprints(const AccountKeys& keys);
    /// A push naming no account belongs to everyone; one naming an account only to that account.
    static bool accepts(const std::optional<std::string>& pushAccount,
                        const std::optional<std::string>& current);
};

} // namespace zentrova::kit
