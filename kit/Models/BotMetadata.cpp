/*
 * Converts a bot's identity to and from JSON; reading builds the whole value before assigning, so
 * a failed read leaves the target untouched.
 */
#include "kit/Models/BotMetadata.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

void to_json(platform::Json& j, const BotMetadata& v) {
    j = platform::Json{{"id", v.id}, {"name", v.name}};
}

void from_json(const platform::Json& j, BotMetadata& v) {
    json::requireObject(j, "bot");
    v = BotMetadata{.id = json::requiredString(j, "id"), .name = json::requiredString(j, "name")};
}

} // namespace zentrova::kit
