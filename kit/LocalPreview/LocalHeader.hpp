#pragma once
// One HTTP header relayed through the tunnel, in the order the computer sent it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct LocalHeader {
    std::string name;
    std::string value;

    /// The value of the first header named `name`, letter case ignored; later duplicates are never
    /// returned. Nothing when none matches.
    static std::optional<std::string> valueFor(const std::vector<LocalHeader>& headers,
                                               std::string_view name);

    friend bool operator==(const LocalHeader&, const LocalHeader&) = default;
};

} // namespace zentrova::kit
