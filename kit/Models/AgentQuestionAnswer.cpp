#include "kit/Models/AgentQuestionAnswer.hpp"

#include "kit/Models/AgentStateDecoding.hpp"

namespace zentrova::kit {

AgentQuestionAnswer AgentQuestionAnswer::decode(const platform::Json& json) {
    AgentStateDecoding::requireObject(json, "answer");
    AgentQuestionAnswer answer;
    answer.options = AgentStateDecoding::stringList(json, "options");
    answer.custom = AgentStateDecoding::string(json, "custom");
    return answer;
}

platform::Json AgentQuestionAnswer::encode() const {
    platform::Json out = platform::Json::object();
    AgentStateDecoding::put(out, "options", options);
    AgentStateDecoding::put(out, "custom", custom);
    return out;
}

} // namespace zentrova::kit
