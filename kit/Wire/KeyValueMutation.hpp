#pragma once
// One mutation of a key-value batch: write `value` (or delete, when it is absent) if the key still
// stands at `version`. Written as "key", then "value" only when present, then "version".

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct KeyValueMutation {
    std::string key;
    std::optional<std::string> value;
    /// The expected version; -1 for a key that has no entry yet.
    std::int64_t version = 0;

    friend bool operator==(const KeyValueMutation&, const KeyValueMutation&) = default;
};

void to_json(platform::OrderedJson& j, const KeyValueMutation& v);

} // namespace zentrova::kit
