#include "kit/Inject/TerminalMenuRequest.hpp"

#include "kit/Inject/TerminalInjectJson.hpp"

#include <limits>

namespace zentrova::kit {

namespace json = platform::json;

void to_json(platform::Json& j, const TerminalMenuRequest& v) {
    j = platform::Json{{"menuID", v.menuID},
                       {"action", std::string(terminalMenuRequestActionNames.name(v.action))}};
    inject_json::putOptional(j, "optionIndex", v.optionIndex);
}

void from_json(const platform::Json& j, TerminalMenuRequest& v) {
    json::requireObject(j, "terminal menu request");
    TerminalMenuRequest out;
    out.menuID = json::requiredString(j, "menuID");
    out.action = inject_json::requiredEnum(j, "action", terminalMenuRequestActionNames);
    if (auto index = json::optionalInt(j, "optionIndex")) {
        if (*index < std::numeric_limits<int>::min() || *index > std::numeric_limits<int>::max())
            throw platform::JsonError(platform::JsonError::Code::invalidValue, "optionIndex", "out of range");
        out.optionIndex = static_cast<int>(*index);
    }
    v = std::move(out);
}

} // namespace zentrova::kit
