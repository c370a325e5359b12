#pragma once
// Counts the conversations a set of sessions forms by following each session's continuation link
// back to the session it started from. Pure.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct ConversationFold {
    /// The id a session continues, if any.
    using Continues = std::function<std::optional<std::string>(const std::string&)>;
    /// Longest chain followed; a longer one ends at the id reached after this many links.
    static constexpr int maxLinks = 32;

    /// The root of the id's continuation chain: the first id that continues nothing (or an empty id),
    /// or the last id before a link would come back to one already seen.
    static std::string root(const std::string& id, const Continues& continues);
    /// The number of distinct roots of the ids; 0 for none.
    static std::size_t distinctCount(const std::vector<std::string>& ids, const Continues& continues);
};

} // namespace zentrova::kit
