#include "kit/Inject/TerminalHandoffProgress.hpp"

#include "kit/Inject/TerminalInjectJson.hpp"

namespace zentrova::kit {

namespace json = platform::json;

void to_json(platform::Json& j, const TerminalHandoffProgress& v) {
    j = platform::Json{{"requestId", v.requestId},
                       {"phase", std::string(terminalHandoffPhaseNames.name(v.phase))},
                       {"updatedAt", v.updatedAt}};
}

void from_json(const platform::Json& j, TerminalHandoffProgress& v) {
    json::requireObject(j, "terminal handoff progress");
    v = TerminalHandoffProgress{.requestId = json::requiredString(j, "requestId"),
                                .phase = inject_json::requiredEnum(j, "phase", terminalHandoffPhaseNames),
                                .updatedAt = json::requiredInt(j, "updatedAt")};
}

} // namespace zentrova::kit
