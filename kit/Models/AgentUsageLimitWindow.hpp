#pragma once
// One usage-limit window of an agent's account as the daemon captured it: identifier, label, status,
// how much of it is used (percent) and when it resets (milliseconds since 1970).

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct AgentUsageLimitWindow {
    std::optional<std::string> id;
    std::optional<std::string> label;
    std::optional<std::string> status;
    std::optional<double> utilization;
    std::optional<std::int64_t> resetsAt;

    /// Strict: a present value of the wrong kind (or a `resetsAt` that is no whole number) throws
    /// AgentStateDecodeError.
    static AgentUsageLimitWindow decode(const platform::Json& json);
    platform::Json encode() const;
    friend bool operator==(const AgentUsageLimitWindow&, const AgentUsageLimitWindow&) = default;
};

} // namespace zentrova::kit
