/*
 * Converts the captured limits to and from JSON, leaving each window to AgentUsageLimitWindow and
 * adding the window's position to its errors.
 */
#include "kit/Models/AgentUsageLimits.hpp"

#include "kit/Models/AgentStateDecoding.hpp"

namespace zentrova::kit {

AgentUsageLimits AgentUsageLimits::decode(const platform::Json& json) {
    AgentStateDecoding::requireObject(json, "usage limits");
    AgentUsageLimits limits;
    limits.capturedAt = AgentStateDecoding::integer(json, "capturedAt");
    // A missing or null list stays unset, while an empty array becomes an empty vector; encode
    // keeps the two apart by writing [] for the second.
    if (const auto* windows = AgentStateDecoding::member(json, "windows")) {
        if (!windows->is_array())
            throw AgentStateDecodeError(AgentStateDecodeError::Code::typeMismatch, "windows",
                                        "expected array");
        std::vector<AgentUsageLimitWindow> out;
        out.reserve(windows->size());
        // A bad utilization in the third window is reported under "windows.2". nested runs the
        // lambda at once, so the captured i is still the current index.
        for (std::size_t i = 0; i < windows->size(); ++i)
            out.push_back(AgentStateDecoding::nested("windows." + std::to_string(i), [&] {
                return AgentUsageLimitWindow::decode((*windows)[i]);
            }));
        limits.windows = std::move(out);
    }
    return limits;
}

platform::Json AgentUsageLimits::encode() const {
    platform::Json out = platform::Json::object();
    AgentStateDecoding::put(out, "capturedAt", capturedAt);
    if (windows) {
        platform::Json list = platform::Json::array();
        for (const auto& window : *windows)
            list.push_back(window.encode());
        out["windows"] = std::move(list);
    }
    return out;
}

} // namespace zentrova::kit
