#include "kit/Inject/TerminalMirrorNotifyState.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

void to_json(platform::Json& j, const TerminalMirrorNotifyState& v) {
    j = platform::Json{
        {"v", v.v}, {"enabled", v.enabled}, {"explicitlyOff", v.explicitlyOff}, {"updatedAt", v.updatedAt}};
}

void from_json(const platform::Json& j, TerminalMirrorNotifyState& v) {
    json::requireObject(j, "terminal mirror notify state");
    TerminalMirrorNotifyState out(json::requiredBool(j, "enabled"), json::requiredBool(j, "explicitlyOff"),
                                  json::requiredInt(j, "updatedAt"));
    out.v = static_cast<int>(json::requiredInt(j, "v"));
    v = out;
}

} // namespace zentrova::kit
