#pragma once
// What the caller of a normalisation pass knows beyond the messages: the local ids of user messages
// still being sent, failed or sent again, the answers to permission requests, and the session whose
// sub-agent tree is built.

#include "kit/Messages/ApprovalOutcome.hpp"
#include "kit/Messages/MessageSendState.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct MessageNormalizationOptions {
    std::set<std::string, std::less<>> sendingLocalIds;
    std::set<std::string, std::less<>> failedLocalIds;
    std::set<std::string, std::less<>> resentLocalIds;
    /// By permission request id or by tool call id.
    std::map<std::string, ApprovalOutcome, std::less<>> approvalOutcomes;
    std::optional<std::string> parentSessionId;

    /// The state of a user message with this local id: failed, else sending, else resent, else delivered.
    MessageSendState sendState(std::string_view localId) const {
        if (failedLocalIds.contains(localId))
            return MessageSendState::failed;
        if (sendingLocalIds.contains(localId))
            return MessageSendState::sending;
        if (resentLocalIds.contains(localId))
            return MessageSendState::resent;
        return MessageSendState::delivered;
    }

    friend bool operator==(const MessageNormalizationOptions&, const MessageNormalizationOptions&) = default;
};

} // namespace zentrova::kit
