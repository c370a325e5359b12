#pragma once
// One push token registered for the account.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <string>

namespace zentrova::kit {

struct PushToken {
    std::string id;
    std::string token;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;

    friend bool operator==(const PushToken&, const PushToken&) = default;
};

void to_json(platform::Json& j, const PushToken& v);
/// Strict: a required field missing or null, or any field of the wrong kind, throws JsonError.
void from_json(const platform::Json& j, PushToken& v);

} // namespace zentrova::kit
