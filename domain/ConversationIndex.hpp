#pragma once
// The folded view of a session list: which sessions are superseded by their chain's primary, each
// chain's members and its last activity. Only chains of two or more members are recorded.

#include "domain/ConversationChain.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::domain {

struct ConversationIndex {
    /// Every member of a chain except its primary; the same set as the keys of `continuation`.
    std::set<std::string> supersededIDs;
    /// Each superseded member to its chain's primary.
    std::map<std::string, std::string> continuation;
    /// Each primary to its chain's members, primary included, ordered by creation.
    std::map<std::string, std::vector<std::string>> memberIDs;
    /// Each primary to the chain's latest activity (milliseconds since 1970).
    std::map<std::string, std::int64_t> lastActivity;

    /// The chain the id belongs to; the standalone chain of the id when it is in none.
    ConversationChain chain(const std::string& id) const;
    /// Where a route to the session goes: its chain's primary for a superseded session, else itself.
    std::string routeTarget(const std::string& id) const;
    /// Which session the composer writes to; the same rule as `routeTarget`.
    std::string composerTarget(const std::string& id) const;
    bool isSuperseded(const std::string& id) const;
    /// The primary of a superseded session; nothing otherwise.
    std::optional<std::string> primary(const std::string& id) const;
    std::vector<std::string> members(const std::string& id) const;
    /// The last activity of the id's chain; 0 for a session in no chain.
    std::int64_t lastActivityOf(const std::string& id) const;

    friend bool operator==(const ConversationIndex&, const ConversationIndex&) = default;
};

} // namespace zentrova::domain
