#pragma once
// The outcome of the status rule: the status (none for a deleted conversation), the flags every
// surface shows beside it, and the key of the rule that decided.

#include "domain/ConversationStatus.hpp"

#include <optional>
#include <string>

namespace zentrova::domain {

struct ConversationStatusFlags {
    bool hasApproval = false;
    bool hasQuestion = false;
    bool subagentOnly = false;
    bool ended = false;
    bool resumable = false;
    bool continuedElsewhere = false;
    bool undecryptable = false;
    bool machineOffline = false;
    friend bool operator==(const ConversationStatusFlags&, const ConversationStatusFlags&) = default;
};

struct ConversationStatusResolution {
    std::optional<ConversationStatus> status;
    ConversationStatusFlags flags;
    std::string detailKey;
    friend bool operator==(const ConversationStatusResolution&,
                           const ConversationStatusResolution&) = default;
};

void to_json(platform::Json& j, const ConversationStatusFlags& v);
void from_json(const platform::Json& j, ConversationStatusFlags& v);
/// "status" is written only when present and may be missing; "flags" and "detail_key" are required.
void to_json(platform::Json& j, const ConversationStatusResolution& v);
void from_json(const platform::Json& j, ConversationStatusResolution& v);

} // namespace zentrova::domain
