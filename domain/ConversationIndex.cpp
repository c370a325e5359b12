/*
 * Answers lookups by session id on the folded index. An id is first mapped to its primary through
 * the continuation map, and the chain data is then found under that primary. A primary has no
 * continuation entry, so it maps to itself, as does an id in no chain; only the second lookup
 * tells those two apart.
 */
#include "domain/ConversationIndex.hpp"

namespace zentrova::domain {

namespace {

// Returns a reference to either the map's value or the id argument, so the result must not outlive
// either of them.
const std::string& primaryOrSelf(const std::map<std::string, std::string>& continuation,
                                 const std::string& id) {
    auto it = continuation.find(id);
    return it == continuation.end() ? id : it->second;
}

} // namespace

ConversationChain ConversationIndex::chain(const std::string& id) const {
    const std::string& primaryID = primaryOrSelf(continuation, id);
    auto it = memberIDs.find(primaryID);
    if (it == memberIDs.end())
        return ConversationChain::standalone(id);
    return ConversationChain(primaryID, it->second);
}

std::string ConversationIndex::routeTarget(const std::string& id) const {
    return primaryOrSelf(continuation, id);
}

std::string ConversationIndex::composerTarget(const std::string& id) const {
    return primaryOrSelf(continuation, id);
}

bool ConversationIndex::isSuperseded(const std::string& id) const {
    return continuation.contains(id);
}

// Gives nothing for a primary as well as for an unchained session, so an empty result does not
// mean the session stands alone.
std::optional<std::string> ConversationIndex::primary(const std::string& id) const {
    auto it = continuation.find(id);
    if (it == continuation.end())
        return std::nullopt;
    return it->second;
}

std::vector<std::string> ConversationIndex::members(const std::string& id) const {
    // Tries the id as a superseded member, then as a primary; an id in no chain is returned as its
    // own single member.
    if (auto p = continuation.find(id); p != continuation.end())
        if (auto list = memberIDs.find(p->second); list != memberIDs.end())
            return list->second;
    if (auto list = memberIDs.find(id); list != memberIDs.end())
        return list->second;
    return {id};
}

std::int64_t ConversationIndex::lastActivityOf(const std::string& id) const {
    auto it = lastActivity.find(primaryOrSelf(continuation, id));
    return it == lastActivity.end() ? 0 : it->second;
}

} // namespace zentrova::domain
