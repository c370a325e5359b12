#pragma once
// The account service's answer to migrating an identity of the earlier product: whether it migrated,
// the new bearer token and the device id the service assigned. The text form hides the token.

#include "platform/JsonFwd.hpp"

#include <string>

namespace zentrova::kit {

struct MigrateResult {
    bool migrated = false;
    std::string token;
    std::string deviceId;

    /// Reads {"migrated", "token", "deviceId"}, all required; AccountError(invalidResponse) otherwise.
    static MigrateResult decode(const platform::Json& json);

    /// "MigrateResult(migrated: true, deviceId: …, token: <redacted>)".
    std::string description() const;

    friend bool operator==(const MigrateResult&, const MigrateResult&) = default;
};

} // namespace zentrova::kit
