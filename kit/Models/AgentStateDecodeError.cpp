#include "kit/Models/AgentStateDecodeError.hpp"

namespace zentrova::kit {

namespace {

std::string message(AgentStateDecodeError::Code code, const std::string& path,
                    const std::string& description) {
    std::string kind;
    switch (code) {
    case AgentStateDecodeError::Code::typeMismatch:
        kind = "type mismatch";
        break;
    case AgentStateDecodeError::Code::keyNotFound:
        kind = "key not found";
        break;
    case AgentStateDecodeError::Code::dataCorrupted:
        kind = "data corrupted";
        break;
    }
    return kind + (path.empty() ? "" : " at " + path) + ": " + description;
}

} // namespace

AgentStateDecodeError::AgentStateDecodeError(Code code_, std::string path_, std::string description_)
    : Error(message(code_, path_, description_))
    , code(code_)
    , path(std::move(path_))
    , description(std::move(description_)) {}

AgentStateDecodeError AgentStateDecodeError::nested(const std::string& key) const {
    return AgentStateDecodeError(code, path.empty() ? key : key + "." + path, description);
}

} // namespace zentrova::kit
