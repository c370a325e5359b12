#include "kit/Inject/TerminalInjectFileRecord.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

TerminalInjectFileRecord TerminalInjectFileRecord::of(const platform::Json& object) {
    json::requireObject(object, "terminal file record");
    return TerminalInjectFileRecord{json::writeCompact(object)};
}

platform::Json TerminalInjectFileRecord::object() const {
    return json::parse(json);
}

void to_json(platform::Json& j, const TerminalInjectFileRecord& v) {
    j = v.object();
}

void from_json(const platform::Json& j, TerminalInjectFileRecord& v) {
    v = TerminalInjectFileRecord::of(j);
}

} // namespace zentrova::kit
