#pragma once
// What the account service offers: logins, the migration of earlier identities, and whether an
// account's deletion waits for a cooling-off period.

#include "platform/JsonFwd.hpp"

namespace zentrova::kit {

struct AccountCapabilities {
    bool login = false;
    bool migrate = false;
    bool deleteCooling = false;

    /// The three required booleans; throws AccountError(invalidResponse) when one is missing or not a
    /// boolean.
    static AccountCapabilities decode(const platform::Json& json);
    platform::Json encode() const;

    friend bool operator==(const AccountCapabilities&, const AccountCapabilities&) = default;
};

} // namespace zentrova::kit
