#pragma once
// Folds the rows of one conversation (a continued session, or one agent session seen through several
// channels) into its primary row, finds the row that owns an id, lists a folded row's members in
// reading order and merges their transcripts. Pure functions.

#include "app/SessionsWindow/SessionItem.hpp"
#include "app/SessionsWindow/SessionWindowTranscript.hpp"
#include "domain/ConversationMember.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct ConversationFolder {
    /// The row as the conversation identity sees it (one machine, always online).
    static domain::ConversationMember member(const SessionItem& item);
    /// Order kept; superseded rows dropped; each chain's primary carries its chain and members.
    static std::vector<SessionItem> fold(const std::vector<SessionItem>& items);
    /// The row with that id, else the row whose chain holds it.
    static std::optional<SessionItem> owner(const std::string& id, const std::vector<SessionItem>& items);
    /// The chain's rows in chain order (the primary in its place), or just the item.
    static std::vector<SessionItem> readOrder(const SessionItem& item);
    /// The members' messages as one timeline; ids are the timeline positions.
    static SessionWindowTranscript merge(const domain::ConversationChain& chain,
                                         const std::map<std::string, SessionWindowTranscript>& transcripts);
};

} // namespace zentrova::app
