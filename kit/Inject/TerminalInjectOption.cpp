#include "kit/Inject/TerminalInjectOption.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

void to_json(platform::Json& j, const TerminalInjectOption& v) {
    j = platform::Json{{"digit", v.digit}, {"label", v.label}};
}

void from_json(const platform::Json& j, TerminalInjectOption& v) {
    json::requireObject(j, "terminal inject option");
    v = TerminalInjectOption{.digit = json::requiredString(j, "digit"),
                             .label = json::requiredString(j, "label")};
}

} // namespace zentrova::kit
