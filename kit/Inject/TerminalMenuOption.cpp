#include "kit/Inject/TerminalMenuOption.hpp"

#include "kit/Inject/TerminalInjectJson.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using inject_json::putOptional;

void to_json(platform::Json& j, const TerminalMenuOption& v) {
    j = platform::Json{{"label", v.label},
                       {"isCursor", v.isCursor},
                       {"role", std::string(terminalMenuOptionRoleNames.name(v.role))}};
    putOptional(j, "detail", v.detail);
    putOptional(j, "shortcut", v.shortcut);
    putOptional(j, "isChecked", v.isChecked);
}

void from_json(const platform::Json& j, TerminalMenuOption& v) {
    json::requireObject(j, "terminal menu option");
    v = TerminalMenuOption{.label = json::requiredString(j, "label"),
                           .detail = json::optionalString(j, "detail"),
                           .shortcut = json::optionalString(j, "shortcut"),
                           .isCursor = json::requiredBool(j, "isCursor"),
                           .isChecked = json::optionalBool(j, "isChecked"),
                           .role = inject_json::requiredEnum(j, "role", terminalMenuOptionRoleNames)};
}

} // namespace zentrova::kit
