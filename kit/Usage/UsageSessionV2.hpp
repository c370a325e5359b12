#pragma once
// Usage of one recent agent session within an agent section.

#include "kit/Usage/UsageDate.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct UsageSessionV2 {
    /// Opaque reference of the session within its section (the Claude Code report writes a short hash).
    std::string ref{};
    std::optional<std::string> projectRef{};
    std::optional<std::string> projectName{};
    std::optional<UsageDate> lastActivityAt{};
    std::optional<std::int64_t> totalTokens{};
    std::optional<std::int64_t> requestCount{};
    /// True when the session is also a relay session (run by the agent runtime or mirrored).
    std::optional<bool> managedByPelto{};

    /// Throws JsonError for a value that is not an object and, without a text "ref", missingKey
    /// "session without ref". An unreadable date reads as absent.
    static UsageSessionV2 decode(const platform::Json& json);
    platform::Json encode() const;

    friend bool operator==(const UsageSessionV2&, const UsageSessionV2&) = default;
};

} // namespace zentrova::kit
