#pragma once
// The signed-in account as the service's profile call shows it: the masked e-mail address, which
// proofs it has, whether the earlier identity was migrated into it, a scheduled deletion and the
// calling device's id.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct AccountProfile {
    std::optional<std::string> emailMasked;
    bool hasPassword = false;
    bool appleLinked = false;
    bool migrated = false;
    /// The service's time (milliseconds) after which the account is deleted; only while scheduled.
    std::optional<std::int64_t> deleteAfterMs;
    std::optional<std::string> deviceId;

    bool deletionScheduled() const { return deleteAfterMs.has_value(); }

    /// Reads the profile answer ("email_masked", "hasPassword", "appleLinked", "migrated", "deletion"
    /// {"scheduled", "deleteAfterMs"}, "deviceId"). A deletion object that is not scheduled or whose
    /// time is not after 0 is inconsistent: AccountError(invalidResponse), as for any missing member.
    static AccountProfile decode(const platform::Json& json);

    friend bool operator==(const AccountProfile&, const AccountProfile&) = default;
};

} // namespace zentrova::kit
