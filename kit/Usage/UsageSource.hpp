#pragma once
// Where an agent section's or a quota window's figures come from: the kind of source, the tool or
// reader, the channel, and the days it covers.

#include "kit/Usage/UsageSourceKind.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct UsageSource {
    struct Coverage {
        /// First and last local day covered, "yyyy-MM-dd".
        std::optional<std::string> from{};
        std::optional<std::string> to{};
        /// True when the source's own retention limits how far back it reaches.
        std::optional<bool> retentionLimited{};

        /// Throws JsonError only for a value that is not an object.
        static Coverage decode(const platform::Json& json);
        platform::Json encode() const;
        friend bool operator==(const Coverage&, const Coverage&) = default;
    };

    UsageSourceKind kind = UsageSourceKind::unknown;
    std::optional<std::string> tool{};
    std::optional<std::string> toolVersion{};
    std::optional<std::string> via{};
    std::optional<Coverage> coverage{};

    /// Throws JsonError only for a value that is not an object; a missing or unknown kind reads as
    /// `unknown`.
    static UsageSource decode(const platform::Json& json);
    platform::Json encode() const;

    friend bool operator==(const UsageSource&, const UsageSource&) = default;
};

} // namespace zentrova::kit
