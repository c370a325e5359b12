#include "kit/Models/AgentCurrentTool.hpp"

#include "kit/Models/AgentStateDecoding.hpp"
#include "platform/text/Text.hpp"

#include <cmath>
#include <functional>

namespace zentrova::kit {

namespace {

std::optional<double> usableTime(std::optional<double> value) {
    if (value && std::isfinite(*value) && *value >= 0)
        return value;
    return std::nullopt;
}

AgentCurrentTool named(const std::string& raw, std::optional<double> startedAt) {
    AgentCurrentTool tool(raw, startedAt);
    if (tool.name.empty())
        throw AgentStateDecodeError(AgentStateDecodeError::Code::dataCorrupted, "name", "empty tool name");
    return tool;
}

} // namespace

AgentCurrentTool::AgentCurrentTool(const std::string& name_, std::optional<double> startedAt_)
    : name(sanitize(name_))
    , startedAt(usableTime(startedAt_)) {}

std::string AgentCurrentTool::sanitize(const std::string& name) {
    std::string collapsed = platform::text::collapse(name, platform::text::isLabelSpace);
    return platform::text::trim(platform::text::prefixCharacters(collapsed, maxNameLength),
                                platform::text::isLabelSpace);
}

AgentCurrentTool AgentCurrentTool::decode(const platform::Json& json) {
    if (json.is_string())
        return named(json.get<std::string>(), std::nullopt);
    AgentStateDecoding::requireObject(json, "current tool");
    const auto* nameValue = AgentStateDecoding::member(json, "name");
    if (nameValue == nullptr)
        throw AgentStateDecodeError(AgentStateDecodeError::Code::keyNotFound, "name", "required");
    if (!nameValue->is_string())
        throw AgentStateDecodeError(AgentStateDecodeError::Code::typeMismatch, "name", "expected string");
    std::optional<double> startedAt;
    if (const auto* value = AgentStateDecoding::member(json, "startedAt"))
        startedAt = platform::json::finiteNumber(*value);
    return named(nameValue->get<std::string>(), startedAt);
}

platform::Json AgentCurrentTool::encode() const {
    platform::Json out = platform::Json::object();
    out["name"] = name;
    AgentStateDecoding::put(out, "startedAt", startedAt);
    return out;
}

std::size_t AgentCurrentTool::hash() const {
    std::size_t h = std::hash<std::string>{}(name);
    std::size_t t = startedAt ? std::hash<double>{}(*startedAt == 0.0 ? 0.0 : *startedAt) : 0x51ED;
    return h ^ (t + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}

} // namespace zentrova::kit
