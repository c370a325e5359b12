#pragma once
// One open question form of a session as the sync engine lists it.

#include "kit/Models/AgentCommunication.hpp"

#include <cstdint>
#include <string>

namespace zentrova::kit {

struct AgentCommunicationSummary {
    /// The form's id within the session's agent state.
    std::string id{};
    std::string sessionId{};
    std::string kind{};
    AgentCommunication communication{};
    /// Milliseconds since 1970.
    std::int64_t createdAt = 0;

    friend bool operator==(const AgentCommunicationSummary&, const AgentCommunicationSummary&) = default;
};

} // namespace zentrova::kit
