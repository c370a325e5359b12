#pragma once
// The identity of a bot that a session's metadata names under "bot".

#include "platform/JsonFwd.hpp"

#include <string>

namespace zentrova::kit {

struct BotMetadata {
    std::string id;
    std::string name;

    friend bool operator==(const BotMetadata&, const BotMetadata&) = default;
};

void to_json(platform::Json& j, const BotMetadata& v);
/// Strict: both fields are required strings.
void from_json(const platform::Json& j, BotMetadata& v);

} // namespace zentrova::kit
