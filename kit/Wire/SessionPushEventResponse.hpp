#pragma once
// The relay's report on a push event: what became of it and to how many devices it went.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct SessionPushEventResponse {
    std::optional<std::string> result;
    std::optional<std::int64_t> tokens;
    std::optional<std::int64_t> delivered;
    std::optional<std::string> reason;

    friend bool operator==(const SessionPushEventResponse&, const SessionPushEventResponse&) = default;
};

/// Every member optional; one of the wrong kind throws JsonError.
void from_json(const platform::Json& j, SessionPushEventResponse& v);

} // namespace zentrova::kit
