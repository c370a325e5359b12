#pragma once
// An agent account's credits with its provider. A figure the source does not report stays absent,
// never 0.

#include "kit/Usage/UsageDate.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct UsageCredits {
    std::optional<bool> hasCredits{};
    std::optional<bool> unlimited{};
    /// Remaining balance in units of `currency`.
    std::optional<double> balance{};
    std::optional<std::string> currency{};
    std::optional<UsageDate> resetsAt{};

    /// Throws JsonError only for a value that is not an object.
    static UsageCredits decode(const platform::Json& json);
    platform::Json encode() const;

    friend bool operator==(const UsageCredits&, const UsageCredits&) = default;
};

} // namespace zentrova::kit
