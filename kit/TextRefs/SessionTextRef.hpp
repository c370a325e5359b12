#pragma once
// A text produced away from the screen that shows it: a code such as "approval.rm_named" with named
// arguments, rendered in the interface language where it is shown (TextRefRenderer).

#include "kit/Models/AgentStateValue.hpp"
#include "platform/JsonFwd.hpp"

#include <map>
#include <string>

namespace zentrova::kit {

struct SessionTextRef {
    using Arguments = std::map<std::string, AgentStateValue, std::less<>>;

    std::string code;
    Arguments args;

    friend bool operator==(const SessionTextRef&, const SessionTextRef&) = default;

    /// {"code": …, "args": {…}}, both members always written.
    platform::Json encode() const;
    /// Throws JsonError when `json` is not an object or "code" is missing or not a string; a missing
    /// or malformed "args" reads as no arguments.
    static SessionTextRef decode(const platform::Json& json);
};

} // namespace zentrova::kit
