#pragma once
// The status filter of the conversation list.

#include <optional>
#include <string_view>

namespace zentrova::store {

enum class ConversationListStatus { running, needsYou, done, failed };

constexpr std::string_view rawValue(ConversationListStatus status) {
    switch (status) {
    case ConversationListStatus::running:
        return "running";
    case ConversationListStatus::needsYou:
        return "needs_you";
    case ConversationListStatus::done:
        return "done";
    case ConversationListStatus::failed:
        return "failed";
    }
    return "running";
}

/// The status of an exact raw text; none for any other text.
constexpr std::optional<ConversationListStatus> conversationListStatus(std::string_view raw) {
    for (auto status : {ConversationListStatus::running, ConversationListStatus::needsYou,
                        ConversationListStatus::done, ConversationListStatus::failed})
        if (rawValue(status) == raw)
            return status;
    return std::nullopt;
}

} // namespace zentrova::store
