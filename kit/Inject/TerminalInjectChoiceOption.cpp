#include "kit/Inject/TerminalInjectChoiceOption.hpp"

#include "kit/Inject/TerminalInjectJson.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using inject_json::putOptional;

void to_json(platform::Json& j, const TerminalInjectChoiceOption& v) {
    j = platform::Json{{"digit", v.digit}, {"label", v.label}};
    putOptional(j, "detail", v.detail);
    putOptional(j, "isCustom", v.isCustom);
    putOptional(j, "isCursor", v.isCursor);
    putOptional(j, "isChat", v.isChat);
}

void from_json(const platform::Json& j, TerminalInjectChoiceOption& v) {
    json::requireObject(j, "terminal choice option");
    v = TerminalInjectChoiceOption{.digit = json::requiredString(j, "digit"),
                                   .label = json::requiredString(j, "label"),
                                   .detail = json::optionalString(j, "detail"),
                                   .isCustom = json::optionalBool(j, "isCustom"),
                                   .isCursor = json::optionalBool(j, "isCursor"),
                                   .isChat = json::optionalBool(j, "isChat")};
}

} // namespace zentrova::kit
