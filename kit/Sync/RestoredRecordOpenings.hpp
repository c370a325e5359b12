#pragma once
// The saved session records as the engine's construction opened them, by session id: each with the
// key, metadata and agent-state texts it was opened from, taken once by the restore that applies it.

#include "kit/Models/AgentState.hpp"
#include "kit/Models/SessionMetadata.hpp"
#include "kit/SessionCrypto.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace zentrova::kit {

/// One record as it was opened: the texts it was opened from beside what they gave, so that the
/// engine can tell whether the record it applies is still the one that was opened.
struct RestoredRecordOpening {
    /// The key text the crypto was built from.
    std::string keyText;
    SessionCrypto crypto;
    /// The metadata text and what it decoded to; nothing when it did not open or decode.
    std::optional<std::string> metadataText;
    std::optional<SessionMetadata> metadata;
    /// The agent-state text and what it decoded to; nothing when it did not open or decode.
    std::optional<std::string> agentStateText;
    std::optional<AgentState> agentState;
};

/// The openings by session id, taken one by one.
class RestoredRecordOpenings {
public:
    RestoredRecordOpenings() = default;
    explicit RestoredRecordOpenings(std::map<std::string, RestoredRecordOpening> byID)
        : byID_(std::move(byID)) {}

    /// Removes and returns the opening of `sessionId` when it was made from `keyText`; nothing
    /// otherwise (none, or a record that now carries another key).
    std::optional<RestoredRecordOpening> take(const std::string& sessionId,
                                              const std::optional<std::string>& keyText);
    std::size_t size() const { return byID_.size(); }
    const std::map<std::string, RestoredRecordOpening>& byID() const { return byID_; }

private:
    std::map<std::string, RestoredRecordOpening> byID_;
};

} // namespace zentrova::kit
