#pragma once
// The legacy file "RelayAck.json": per session, the highest relay sequence the engine acknowledged.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <map>
#include <string>

namespace zentrova::kit {

struct PersistedAckHighWater {
    std::map<std::string, std::int64_t> highWater{};

    /// Throws JsonError when "highWater" is missing or not an object of integers.
    static PersistedAckHighWater decode(const platform::Json& json);

    friend bool operator==(const PersistedAckHighWater&, const PersistedAckHighWater&) = default;
};

} // namespace zentrova::kit
