#pragma once
// A communication that has been closed, with its outcome and the answers given. Held under the same
// identifier that it had while it was open.

#include "kit/Models/AgentForm.hpp"
#include "kit/Models/AgentQuestionAnswer.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zentrova::kit {

struct CompletedAgentCommunication {
    std::optional<std::string> kind;
    std::optional<std::int64_t> createdAt;
    std::optional<std::string> toolUseId;
    std::optional<std::string> title;
    std::optional<AgentForm> form;
    /// Milliseconds since 1970.
    std::optional<std::int64_t> completedAt;
    /// Free text ("answered" when the phone replied).
    std::optional<std::string> status;
    /// One answer per key; the keys are not checked against the form.
    std::optional<std::map<std::string, AgentQuestionAnswer>> answers;

    /// Strict: throws AgentStateDecodeError for a non-object or any value of the wrong kind, a null
    /// answer included.
    static CompletedAgentCommunication decode(const platform::Json& json);
    platform::Json encode() const;
    friend bool operator==(const CompletedAgentCommunication&, const CompletedAgentCommunication&) = default;
};

} // namespace zentrova::kit
