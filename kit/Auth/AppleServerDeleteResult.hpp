#pragma once
// The service's answer to an account deletion: whether it revoked the account's Apple grant too.

namespace zentrova::kit {

struct AppleServerDeleteResult {
    bool appleRevoked = false;
    friend bool operator==(const AppleServerDeleteResult&, const AppleServerDeleteResult&) = default;
};

} // namespace zentrova::kit
