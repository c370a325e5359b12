#include "app/Inject/Service/TerminalBridgeEntry.hpp"

#include "platform/Json.hpp"

namespace zentrova::app {

void to_json(platform::Json& j, const TerminalBridgeEntry& v) {
    j = platform::Json{{"peltoSessionId", v.peltoSessionId},
                       {"agentSessionId", v.agentSessionId},
                       {"cwd", v.cwd},
                       {"agent", v.agent},
                       {"seenAt", v.seenAt}};
}

void from_json(const platform::Json& j, TerminalBridgeEntry& v) {
    v.peltoSessionId = platform::json::requiredString(j, "peltoSessionId");
    v.agentSessionId = platform::json::requiredString(j, "agentSessionId");
    v.cwd = platform::json::requiredString(j, "cwd");
    v.agent = platform::json::requiredString(j, "agent");
    v.seenAt = platform::json::requiredDouble(j, "seenAt");
}

} // namespace zentrova::app
