#pragma once
// One JSON value of free shape inside the agent-state records (tool arguments, goal status): the
// platform's JsonValue, whose decoding failures are reported as agent-state decoding errors.

#include "platform/JsonValue.hpp"

#include <functional>
#include <optional>
#include <string_view>

namespace zentrova::kit {

class AgentStateValue : public platform::JsonValue {
public:
    using JsonValue = platform::JsonValue;
    using JsonValue::JsonValue;
    AgentStateValue(platform::JsonValue value)
        : JsonValue(std::move(value)) {}

    /// Any JSON value; throws AgentStateDecodeError(dataCorrupted) for values that JSON text cannot
    /// hold (binary, discarded) and for nesting deeper than the JSON depth limit.
    static AgentStateValue decode(const platform::Json& json);
    /// The value of JSON text; nothing when the text is not well-formed JSON.
    static std::optional<AgentStateValue> decodeText(std::string_view text);
};

} // namespace zentrova::kit

template <>
struct std::hash<zentrova::kit::AgentStateValue> {
    std::size_t operator()(const zentrova::kit::AgentStateValue& value) const { return value.hash(); }
};
