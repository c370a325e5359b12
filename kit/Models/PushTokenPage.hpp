#pragma once
// The account's push tokens; one bad token fails the whole list.

#include "kit/Models/PushToken.hpp"
#include "platform/JsonFwd.hpp"

#include <vector>

namespace zentrova::kit {

struct PushTokenPage {
    std::vector<PushToken> tokens;

    friend bool operator==(const PushTokenPage&, const PushTokenPage&) = default;
};

void to_json(platform::Json& j, const PushTokenPage& v);
/// Strict: a required field missing or null, or any field of the wrong kind, throws JsonError.
void from_json(const platform::Json& j, PushTokenPage& v);

} // namespace zentrova::kit
