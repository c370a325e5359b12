#include "kit/Models/AgentLimitHint.hpp"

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

} // namespace

AgentLimitHint::AgentLimitHint(std::string kind_, std::optional<double> resetsAt_)
    : kind(std::move(kind_))
    , resetsAt(usableTime(resetsAt_)) {}

bool AgentLimitHint::isActive(std::int64_t nowMs) const {
    return !resetsAt || static_cast<double>(nowMs) < *resetsAt;
}

AgentLimitHint AgentLimitHint::decode(const platform::Json& json) {
    AgentStateDecoding::requireObject(json, "limit hint");
    const auto* kindValue = AgentStateDecoding::member(json, "kind");
    if (kindValue == nullptr)
        throw AgentStateDecodeError(AgentStateDecodeError::Code::keyNotFound, "kind", "required");
    if (!kindValue->is_string())
        throw AgentStateDecodeError(AgentStateDecodeError::Code::typeMismatch, "kind", "expected string");
    std::string kind = platform::text::trim(kindValue->get<std::string>(), platform::text::isLabelSpace);
    if (kind.empty())
        throw AgentStateDecodeError(AgentStateDecodeError::Code::dataCorrupted, "kind", "empty limit kind");
    std::optional<double> resetsAt;
    if (const auto* value = AgentStateDecoding::member(json, "resetsAt"))
        resetsAt = platform::json::finiteNumber(*value);
    return AgentLimitHint(std::move(kind), resetsAt);
}

platform::Json AgentLimitHint::encode() const {
    platform::Json out = platform::Json::object();
    out["kind"] = kind;
    AgentStateDecoding::put(out, "resetsAt", resetsAt);
    return out;
}

std::size_t AgentLimitHint::hash() const {
    std::size_t h = std::hash<std::string>{}(kind);
    std::size_t t = resetsAt ? std::hash<double>{}(*resetsAt == 0.0 ? 0.0 : *resetsAt) : 0x51ED;
    return h ^ (t + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}

} // namespace zentrova::kit
