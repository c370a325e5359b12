#pragma once
// What a caller knows about one conversation, gathered for the status rule.

#include "domain/ConversationStatus.hpp"

#include <cstdint>
#include <optional>

namespace zentrova::domain {

struct ConversationStatusFacts {
    bool deleted = false;
    bool undecryptable = false;
    bool ended = false;
    bool channelLive = false;
    ConversationMachineState machine = ConversationMachineState::unknown;
    std::int64_t pendingApprovals = 0;
    std::int64_t pendingQuestions = 0;
    bool mainTurnRunning = false;
    std::int64_t subagentsRunning = 0;
    ConversationTurnOutcome lastTurnOutcome = ConversationTurnOutcome::none;
    std::optional<ConversationTerminalScreen> terminalScreen;
    bool resumable = false;
    bool continuedElsewhere = false;
    friend bool operator==(const ConversationStatusFacts&, const ConversationStatusFacts&) = default;
};

/// Every key is written; "terminal_screen" only when present. Reading requires every other key.
void to_json(platform::Json& j, const ConversationStatusFacts& v);
void from_json(const platform::Json& j, ConversationStatusFacts& v);

} // namespace zentrova::domain
