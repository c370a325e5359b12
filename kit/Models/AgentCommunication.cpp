#include "kit/Models/AgentCommunication.hpp"

#include "kit/Models/AgentStateDecoding.hpp"

namespace zentrova::kit {

AgentCommunication AgentCommunication::decode(const platform::Json& json) {
    AgentStateDecoding::requireObject(json, "communication");
    AgentCommunication c;
    c.kind = AgentStateDecoding::string(json, "kind");
    c.createdAt = AgentStateDecoding::integer(json, "createdAt");
    c.toolUseId = AgentStateDecoding::string(json, "toolUseId");
    c.title = AgentStateDecoding::string(json, "title");
    if (const auto* form = AgentStateDecoding::member(json, "form"))
        c.form = AgentStateDecoding::nested("form", [&] { return AgentForm::decode(*form); });
    return c;
}

platform::Json AgentCommunication::encode() const {
    platform::Json out = platform::Json::object();
    AgentStateDecoding::put(out, "kind", kind);
    AgentStateDecoding::put(out, "createdAt", createdAt);
    AgentStateDecoding::put(out, "toolUseId", toolUseId);
    AgentStateDecoding::put(out, "title", title);
    if (form)
        out["form"] = form->encode();
    return out;
}

} // namespace zentrova::kit
