#pragma once
// One device signed in to the account, as the service lists it; rows are identified by `id`.

#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct AccountDevice {
    std::string id;
    std::optional<std::string> kind; ///< the service's own kind text
    std::optional<std::string> name;
    std::optional<std::string> appVersion;
    /// When the service last saw the device, in seconds.
    std::optional<double> lastSeenAt;
    /// This is the device that asked.
    bool current = false;

    /// Reads the devices answer {"devices": [{"id", "kind", "name", "appVersion", "lastSeenMs",
    /// "current"}]} in array order; one bad entry makes the whole answer AccountError(invalidResponse).
    static std::vector<AccountDevice> decodeList(const platform::Json& json);

    friend bool operator==(const AccountDevice&, const AccountDevice&) = default;
};

} // namespace zentrova::kit
