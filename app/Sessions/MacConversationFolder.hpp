#pragma once
// Folds the rows of one conversation (a continued session, or one agent session seen through several
// channels) into its primary row, finds the row that owns an id, lists a folded row's members in
// reading order and merges their transcripts. Pure functions.

#include "app/Sessions/MacSessionItem.hpp"
#include "app/Sessions/SessionWindowTranscript.hpp"
#include "domain/ConversationMember.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct MacConversationFolder {
    /// The row as the conversation identity sees it (one machine, always online).
    static domain::ConversationMember member(const MacSessionItem& item);
    /// Order kept; superseded rows dropped; each chain's primary carries its chain and members.
    static std::vector<MacSessionItem> fold(const std::vector<MacSessionItem>& items);
    /// The row with that id, else the row whose chain holds it.
    static std::optional<MacSessionItem> owner(const std::string& id,
                                               const std::vector<MacSessionItem>& items);
    /// The chain's rows in chain order (the primary in its place), or just the item.
    static std::vector<MacSessionItem> readOrder(const MacSessionItem& item);
    /// The members' messages as one timeline; ids are the timeline positions.
    static SessionWindowTranscript merge(const domain::ConversationChain& chain,
                                         const std::map<std::string, SessionWindowTranscript>& transcripts);
};

} // namespace zentrova::app
