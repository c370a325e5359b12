#pragma once
// The relay's answer to a key-value batch: whether it was applied and, when it was refused, the
// versions the relay holds.

#include "kit/Wire/KeyValueMutationError.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <vector>

namespace zentrova::kit {

struct KeyValueMutationResponse {
    bool success = false;
    std::optional<std::vector<KeyValueMutationError>> errors;

    friend bool operator==(const KeyValueMutationResponse&, const KeyValueMutationResponse&) = default;
};

/// Strict: "success" is required; "errors", when present and not null, must be a list of errors.
void from_json(const platform::Json& j, KeyValueMutationResponse& v);

} // namespace zentrova::kit
