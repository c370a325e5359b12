#pragma once
// The account service's answer to deleting the account: gone now, or scheduled for after the
// cooling-off period.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>

namespace zentrova::kit {

struct AccountDeletionResult {
    bool deleted = false;
    bool scheduled = false;
    std::optional<std::int64_t> deleteAfterMs;

    /// Reads {"deleted" (required), "scheduled", "deleteAfterMs"}; AccountError(invalidResponse) for a
    /// missing "deleted" or a member of another kind.
    static AccountDeletionResult decode(const platform::Json& json);

    friend bool operator==(const AccountDeletionResult&, const AccountDeletionResult&) = default;
};

} // namespace zentrova::kit
