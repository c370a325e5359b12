/*
 * Walks continuation links from an id to its root and counts distinct roots, so sessions whose
 * walks end at the same id count once.
 */
#include "kit/Sync/ConversationFold.hpp"

#include <set>

namespace zentrova::kit {

std::string ConversationFold::root(const std::string& id, const Continues& continues) {
    std::set<std::string> seen{id};
    std::string current = id;
    for (int step = 0; step < maxLinks; ++step) {
        auto next = continues(current);
        // The seen check ends a loop of links: with a continuing b and b continuing a, the root of
        // a is b.
        if (!next || next->empty() || seen.contains(*next))
            return current;
        seen.insert(*next);
        current = std::move(*next);
    }
    return current;
}

std::size_t ConversationFold::distinctCount(const std::vector<std::string>& ids, const Continues& continues) {
    std::set<std::string> roots;
    for (const auto& id : ids)
        roots.insert(root(id, continues));
    return roots.size();
}

} // namespace zentrova::kit
