#pragma once
// The relay's answer of endpoints that report only an outcome. Every field is optional, so an empty
// object decodes, and an empty answer body stands for the value with all three absent.

#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct SuccessResponse {
    std::optional<bool> success;
    /// The server's error text.
    std::optional<std::string> error;
    std::optional<std::string> machineId;

    friend bool operator==(const SuccessResponse&, const SuccessResponse&) = default;
};

void to_json(platform::Json& j, const SuccessResponse& v);
/// Strict: a required field missing or null, or any field of the wrong kind, throws JsonError.
void from_json(const platform::Json& j, SuccessResponse& v);

} // namespace zentrova::kit
