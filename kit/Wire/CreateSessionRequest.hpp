#pragma once
// The body of a relay session creation. The documents are passed as the caller prepared them
// (encrypted); absent fields are left out of the JSON.

#include <optional>
#include <string>

namespace zentrova::kit {

struct CreateSessionRequest {
    std::string tag;
    std::string metadata;
    std::optional<std::string> agentState;
    std::optional<std::string> dataEncryptionKey;
    std::optional<std::string> projectId;

    friend bool operator==(const CreateSessionRequest&, const CreateSessionRequest&) = default;
};

} // namespace zentrova::kit
