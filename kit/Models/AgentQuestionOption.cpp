#include "kit/Models/AgentQuestionOption.hpp"

#include "kit/Models/AgentStateDecoding.hpp"
#include "kit/Models/HashMix.hpp"

namespace zentrova::kit {

AgentQuestionOption AgentQuestionOption::decode(const platform::Json& json) {
    AgentStateDecoding::requireObject(json, "question option");
    AgentQuestionOption option;
    option.label = AgentStateDecoding::string(json, "label");
    option.description = AgentStateDecoding::string(json, "description");
    return option;
}

platform::Json AgentQuestionOption::encode() const {
    platform::Json out = platform::Json::object();
    AgentStateDecoding::put(out, "label", label);
    AgentStateDecoding::put(out, "description", description);
    return out;
}

std::size_t AgentQuestionOption::hash() const {
    return records::hashFields(label, description);
}

} // namespace zentrova::kit
