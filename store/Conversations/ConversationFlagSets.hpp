#pragma once
// The flagged conversations as sets of legacy session ids (primary session ids and session or tag
// aliases), for callers that still key their state by session.

#include <set>
#include <string>

namespace zentrova::store {

struct ConversationFlagSets {
    std::set<std::string> archived{};
    std::set<std::string> pinned{};
    std::set<std::string> hidden{};
    std::set<std::string> unread{};

    friend bool operator==(const ConversationFlagSets&, const ConversationFlagSets&) = default;
};

} // namespace zentrova::store
