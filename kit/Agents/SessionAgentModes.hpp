#pragma once
// The modes chosen for a session: permission mode, model and reasoning effort.

#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct SessionAgentModes {
    std::optional<std::string> permissionMode;
    std::optional<std::string> modelMode;
    std::optional<std::string> effortLevel;

    /// Only the fields that are present.
    platform::Json encode() const;
    /// A missing or null key reads as absent; a value of another type throws platform::JsonError.
    static SessionAgentModes decode(const platform::Json& json);
    friend bool operator==(const SessionAgentModes&, const SessionAgentModes&) = default;
};

} // namespace zentrova::kit
