#include "domain/AgentIdentity.hpp"

#include "platform/Json.hpp"

namespace zentrova::domain {

namespace json = platform::json;

const AgentIdentity AgentIdentity::claude{"claude"};
const AgentIdentity AgentIdentity::codex{"codex"};
const AgentIdentity AgentIdentity::dsh{"dsh"};
const AgentIdentity AgentIdentity::openCode{"opencode"};
const AgentIdentity AgentIdentity::gemini{"gemini"};
const AgentIdentity AgentIdentity::openClaw{"openclaw"};
const AgentIdentity AgentIdentity::hermes{"hermes"};
const AgentIdentity AgentIdentity::kimi{"kimi"};

const std::vector<AgentIdentity>& AgentIdentity::builtIn() {
    static const std::vector<AgentIdentity> all{claude, codex, dsh, kimi, openCode, gemini, openClaw, hermes};
    return all;
}

AgentIdentity AgentIdentity::customACP(const UUID& uuid) {
    return AgentIdentity{"custom:" + uuid.string()};
}

void to_json(platform::Json& j, const AgentIdentity& v) {
    j = platform::Json{{"id", v.id}};
}
void from_json(const platform::Json& j, AgentIdentity& v) {
    v.id = json::requiredString(j, "id");
}
void to_json(platform::Json& j, const MachineIdentity& v) {
    j = platform::Json{{"id", v.id}};
}
void from_json(const platform::Json& j, MachineIdentity& v) {
    v.id = json::requiredString(j, "id");
}

} // namespace zentrova::domain
