/*
 * Plain value type that carries a session's identity, title candidates, links to other sessions,
 * activity times and preview texts together. It has no behaviour beyond memberwise equality, and
 * every member has a default, so a record can be filled in piece by piece.
 */
#pragma once
// One session of the list the application sees, as the conversation writer projects it.

#include "db/Models/ConversationAliasSource.hpp"
#include "db/Models/ConversationLastTurnOutcome.hpp"
#include "db/Models/ConversationStartedBy.hpp"
#include "domain/ConversationMember.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::store {

// An aggregate: designated initializers must follow the declaration order, so moving a member can
// break code that builds records that way.
struct ConversationListSessionRecord {
    std::string sessionID{};
    /// May be empty: the session's computer is not identified.
    std::string machineID{};
    std::string agentID{};
    std::optional<std::string> agentFlavor{};
    std::string tag{};
    std::optional<std::string> titleUser{};
    std::optional<std::string> titleNative{};
    std::optional<std::string> titleSummary{};
    std::optional<std::string> titlePrompt{};
    std::optional<std::string> fallbackTitle{};
    std::vector<std::string> nativeKeys{};
    std::optional<std::string> continuesSessionID{};
    std::optional<std::string> parentSessionID{};
    // Held separately from `parentSessionID`; nothing here ties the two together, so whoever fills
    // the record must keep them consistent.
    bool isChildSession = false;
    bool isSideChat = false;
    bool active = false;
    domain::ConversationMember::Channel channel = domain::ConversationMember::Channel::readOnlyMirror;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    // Empty means no value is known, which compares unequal to a stored 0.
    std::optional<std::int64_t> lastMessageAt{};
    std::optional<std::int64_t> serverSequence{};
    std::optional<std::int64_t> lastAliveMs{};
    std::optional<std::string> cwd{};
    std::optional<std::string> gitBranch{};
    std::optional<std::string> firstUserText{};
    std::optional<std::string> lastAgentText{};
    std::optional<db::ConversationLastTurnOutcome> lastTurnOutcome{};
    std::optional<db::ConversationStartedBy> startedBy{};
    db::ConversationAliasSource aliasSource = db::ConversationAliasSource::server;
    std::optional<std::string> hostName{};

    // Compares every member, including the order of `nativeKeys`: the same keys in another order
    // make two records differ.
    friend bool operator==(const ConversationListSessionRecord&,
                           const ConversationListSessionRecord&) = default;
};

} // namespace zentrova::store
