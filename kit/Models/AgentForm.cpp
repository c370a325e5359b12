#include "kit/Models/AgentForm.hpp"

#include "kit/Models/AgentStateDecoding.hpp"

namespace zentrova::kit {

AgentForm AgentForm::decode(const platform::Json& json) {
    AgentStateDecoding::requireObject(json, "form");
    AgentForm form;
    if (const auto* questions = AgentStateDecoding::member(json, "questions")) {
        if (!questions->is_array())
            throw AgentStateDecodeError(AgentStateDecodeError::Code::typeMismatch, "questions",
                                        "expected array");
        std::vector<AgentQuestion> list;
        for (std::size_t i = 0; i < questions->size(); ++i)
            list.push_back(AgentStateDecoding::nested(
                "questions." + std::to_string(i), [&] { return AgentQuestion::decode((*questions)[i]); }));
        form.questions = std::move(list);
    }
    return form;
}

platform::Json AgentForm::encode() const {
    platform::Json out = platform::Json::object();
    if (questions) {
        platform::Json list = platform::Json::array();
        for (const auto& question : *questions)
            list.push_back(question.encode());
        out["questions"] = std::move(list);
    }
    return out;
}

} // namespace zentrova::kit
