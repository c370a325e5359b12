#pragma once
// The delivery state of a continuation of a Codex session.

#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace zentrova::kit {

struct CodexContinuationDelivery {
    enum class State { queued, sending, sent };
    static constexpr auto stateNames =
        platform::makeWireTable<State>(std::pair{State::queued, "queued"},
                                       std::pair{State::sending, "sending"}, std::pair{State::sent, "sent"});

    State state = State::queued;
    std::optional<std::string> submissionId;
    std::optional<std::string> reason;

    /// Throws AgentStateDecodeError for a non-object, a missing or unknown `state`, or a non-string
    /// `submissionId` or `reason`.
    static CodexContinuationDelivery decode(const platform::Json& json);
    platform::Json encode() const;
    std::size_t hash() const;
    friend bool operator==(const CodexContinuationDelivery&, const CodexContinuationDelivery&) = default;
};

} // namespace zentrova::kit
