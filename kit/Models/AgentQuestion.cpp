#include "kit/Models/AgentQuestion.hpp"

#include "kit/Models/AgentStateDecoding.hpp"
#include "kit/Models/HashMix.hpp"

namespace zentrova::kit {

AgentQuestion AgentQuestion::decode(const platform::Json& json) {
    AgentStateDecoding::requireObject(json, "question");
    AgentQuestion q;
    q.id = AgentStateDecoding::string(json, "id");
    q.header = AgentStateDecoding::string(json, "header");
    q.question = AgentStateDecoding::string(json, "question");
    if (const auto* options = AgentStateDecoding::member(json, "options")) {
        if (!options->is_array())
            throw AgentStateDecodeError(AgentStateDecodeError::Code::typeMismatch, "options",
                                        "expected array");
        std::vector<AgentQuestionOption> list;
        for (std::size_t i = 0; i < options->size(); ++i)
            list.push_back(AgentStateDecoding::nested(
                "options." + std::to_string(i), [&] { return AgentQuestionOption::decode((*options)[i]); }));
        q.options = std::move(list);
    }
    q.multiSelect = AgentStateDecoding::boolean(json, "multiSelect");
    q.allowCustom = AgentStateDecoding::boolean(json, "allowCustom");
    q.required = AgentStateDecoding::boolean(json, "required");
    q.note = AgentStateDecoding::string(json, "note");
    return q;
}

platform::Json AgentQuestion::encode() const {
    platform::Json out = platform::Json::object();
    AgentStateDecoding::put(out, "id", id);
    AgentStateDecoding::put(out, "header", header);
    AgentStateDecoding::put(out, "question", question);
    if (options) {
        platform::Json list = platform::Json::array();
        for (const auto& option : *options)
            list.push_back(option.encode());
        out["options"] = std::move(list);
    }
    AgentStateDecoding::put(out, "multiSelect", multiSelect);
    AgentStateDecoding::put(out, "allowCustom", allowCustom);
    AgentStateDecoding::put(out, "required", required);
    AgentStateDecoding::put(out, "note", note);
    return out;
}

std::size_t AgentQuestion::hash() const {
    return records::hashFields(id, header, question, options, multiSelect, allowCustom, required, note);
}

} // namespace zentrova::kit
