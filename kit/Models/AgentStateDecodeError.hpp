#pragma once
// The decoding failure of the agent-state records: which kind of failure, at which key path, and why.

#include "platform/Error.hpp"

#include <string>

namespace zentrova::kit {

class AgentStateDecodeError : public Error {
public:
    enum class Code {
        typeMismatch,  ///< a value of another JSON kind than the record asks for
        keyNotFound,   ///< a required key is missing or null
        dataCorrupted, ///< the value has the right kind but cannot be used (an empty name, an unknown word)
    };
    AgentStateDecodeError(Code code, std::string path, std::string description);

    Code code;
    /// The key path of the failing value, keys joined with "." (empty for the value itself).
    std::string path;
    std::string description;

    /// The same failure one level down, under `key`.
    AgentStateDecodeError nested(const std::string& key) const;
};

} // namespace zentrova::kit
