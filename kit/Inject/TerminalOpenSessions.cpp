#include "kit/Inject/TerminalOpenSessions.hpp"

#include "kit/Inject/TerminalInjectJson.hpp"

namespace zentrova::kit {

namespace json = platform::json;

const TerminalOpenSession* TerminalOpenSessions::session(std::string_view id) const {
    for (const auto& s : sessions)
        if (s.sessionId == id)
            return &s;
    return nullptr;
}

void to_json(platform::Json& j, const TerminalOpenSession& v) {
    j = platform::Json{{"sessionId", v.sessionId},
                       {"open", v.open},
                       {"injectable", v.injectable},
                       {"state", std::string(terminalOpenStateNames.name(v.state))},
                       {"updatedAt", v.updatedAt}};
}

void from_json(const platform::Json& j, TerminalOpenSession& v) {
    json::requireObject(j, "terminal open session");
    v = TerminalOpenSession{.sessionId = json::requiredString(j, "sessionId"),
                            .open = json::requiredBool(j, "open"),
                            .injectable = json::requiredBool(j, "injectable"),
                            .state = inject_json::requiredEnum(j, "state", terminalOpenStateNames),
                            .updatedAt = json::requiredInt(j, "updatedAt")};
}

void to_json(platform::Json& j, const TerminalOpenSessions& v) {
    j = platform::Json{{"v", v.v}, {"sessions", v.sessions}, {"updatedAt", v.updatedAt}};
}

void from_json(const platform::Json& j, TerminalOpenSessions& v) {
    json::requireObject(j, "terminal open sessions");
    TerminalOpenSessions out;
    out.v = static_cast<int>(json::requiredInt(j, "v"));
    out.sessions = inject_json::decodeList<TerminalOpenSession>(inject_json::requiredArray(j, "sessions"));
    out.updatedAt = json::requiredInt(j, "updatedAt");
    v = std::move(out);
}

} // namespace zentrova::kit
