/*
 * Fits JsonValue's failures to the agent-state records: decode rethrows a JsonError as
 * dataCorrupted with an empty path, which nested can put keys in front of, and decodeText answers
 * unreadable text with nothing.
 */
#include "kit/Models/AgentStateValue.hpp"

#include "kit/Models/AgentStateDecodeError.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

AgentStateValue AgentStateValue::decode(const platform::Json& json) {
    try {
        return JsonValue::decode(json);
    } catch (const platform::JsonError& error) {
        throw AgentStateDecodeError(AgentStateDecodeError::Code::dataCorrupted, "", error.what());
    }
}

std::optional<AgentStateValue> AgentStateValue::decodeText(std::string_view text) {
    if (auto value = JsonValue::tryParse(text))
        return AgentStateValue(std::move(*value));
    return std::nullopt;
}

} // namespace zentrova::kit
