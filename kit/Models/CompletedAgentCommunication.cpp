/*
 * Reads and writes a closed communication, leaving the form and each answer to the decode and
 * encode of their own types. Every field is optional, so `{}` decodes to a record with nothing
 * set. Nested values are decoded under a path such as "form" or "answers.q1", which ties a failure
 * to its place.
 */
#include "kit/Models/CompletedAgentCommunication.hpp"

#include "kit/Models/AgentStateDecoding.hpp"

namespace zentrova::kit {

CompletedAgentCommunication CompletedAgentCommunication::decode(const platform::Json& json) {
    AgentStateDecoding::requireObject(json, "completed communication");
    CompletedAgentCommunication c;
    c.kind = AgentStateDecoding::string(json, "kind");
    c.createdAt = AgentStateDecoding::integer(json, "createdAt");
    c.toolUseId = AgentStateDecoding::string(json, "toolUseId");
    c.title = AgentStateDecoding::string(json, "title");
    if (const auto* form = AgentStateDecoding::member(json, "form"))
        c.form = AgentStateDecoding::nested("form", [&] { return AgentForm::decode(*form); });
    c.completedAt = AgentStateDecoding::integer(json, "completedAt");
    c.status = AgentStateDecoding::string(json, "status");
    if (const auto* answers = AgentStateDecoding::member(json, "answers")) {
        // Needed before the loop, because it.key() works only on objects; on an array it would
        // raise the JSON library's own error.
        if (!answers->is_object())
            throw AgentStateDecodeError(AgentStateDecodeError::Code::typeMismatch, "answers",
                                        "expected object");
        std::map<std::string, AgentQuestionAnswer> map;
        // One answer that can't be decoded abandons the whole record; no entry is skipped.
        for (auto it = answers->begin(); it != answers->end(); ++it)
            map.emplace(it.key(), AgentStateDecoding::nested("answers." + it.key(), [&] {
                            return AgentQuestionAnswer::decode(it.value());
                        }));
        c.answers = std::move(map);
    }
    return c;
}

platform::Json CompletedAgentCommunication::encode() const {
    platform::Json out = platform::Json::object();
    AgentStateDecoding::put(out, "kind", kind);
    AgentStateDecoding::put(out, "createdAt", createdAt);
    AgentStateDecoding::put(out, "toolUseId", toolUseId);
    AgentStateDecoding::put(out, "title", title);
    if (form)
        out["form"] = form->encode();
    AgentStateDecoding::put(out, "completedAt", completedAt);
    AgentStateDecoding::put(out, "status", status);
    // Tests presence, not emptiness: an empty map is still written, as `{}`.
    if (answers) {
        // Created as an object because a default Json would leave null in the output for an empty
        // map.
        platform::Json map = platform::Json::object();
        for (const auto& [key, answer] : *answers)
            map[key] = answer.encode();
        out["answers"] = std::move(map);
    }
    return out;
}

} // namespace zentrova::kit
