#include "kit/Inject/TerminalSlashCommand.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

void to_json(platform::Json& j, const TerminalSlashCommand& v) {
    j = platform::Json{{"name", v.name}, {"description", v.description}, {"isCustom", v.isCustom}};
}

void from_json(const platform::Json& j, TerminalSlashCommand& v) {
    json::requireObject(j, "terminal slash command");
    v = TerminalSlashCommand{.name = json::requiredString(j, "name"),
                             .description = json::requiredString(j, "description"),
                             .isCustom = json::requiredBool(j, "isCustom")};
}

} // namespace zentrova::kit
