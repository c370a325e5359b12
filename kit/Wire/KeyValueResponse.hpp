#pragma once
// The relay's answer to a read of one key-value key; all three members are required.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <string>

namespace zentrova::kit {

struct KeyValueResponse {
    std::string key;
    std::string value;
    std::int64_t version = 0;

    friend bool operator==(const KeyValueResponse&, const KeyValueResponse&) = default;
};

/// Strict: a missing member or one of the wrong kind throws JsonError.
void from_json(const platform::Json& j, KeyValueResponse& v);

} // namespace zentrova::kit
