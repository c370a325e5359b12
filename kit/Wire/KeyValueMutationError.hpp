#pragma once
// One element of the "errors" of a refused key-value batch: the version the relay holds for the key.
// Other members of the relay's error objects are not read.

#include "platform/JsonFwd.hpp"

#include <cstdint>

namespace zentrova::kit {

struct KeyValueMutationError {
    std::int64_t version = 0;

    friend bool operator==(const KeyValueMutationError&, const KeyValueMutationError&) = default;
};

/// Strict: "version" must be an integer.
void from_json(const platform::Json& j, KeyValueMutationError& v);

} // namespace zentrova::kit
