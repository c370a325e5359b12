#pragma once
// The small questions every surface answers alike about a conversation chain: unread marks, what to
// mark read on open, which row previews it, which rows are searchable, who may answer an approval
// and where to open it at a given member. Pure; predicates run on the caller's thread.

#include "domain/ConversationChain.hpp"
#include "domain/TimelineRowRef.hpp"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::domain {

struct ConversationSurfacePolicy {
    /// Where an approval request goes.
    struct ApprovalRoute {
        enum class Kind { member, expired, foreign };
        Kind kind = Kind::foreign;
        /// The session that should answer, for `member`.
        std::string sessionID;
        static ApprovalRoute member(std::string id) { return {Kind::member, std::move(id)}; }
        static ApprovalRoute expired() { return {Kind::expired, {}}; }
        static ApprovalRoute foreign() { return {Kind::foreign, {}}; }
        friend bool operator==(const ApprovalRoute&, const ApprovalRoute&) = default;
    };

    /// How to open a chain at a given member's row.
    struct AnchorPlan {
        enum class Kind { openMember, pageMember, scroll, newest };
        Kind kind = Kind::newest;
        /// The member to open or page, for `openMember` and `pageMember`.
        std::string memberID;
        static AnchorPlan openMember(std::string id) { return {Kind::openMember, std::move(id)}; }
        static AnchorPlan pageMember(std::string id) { return {Kind::pageMember, std::move(id)}; }
        static AnchorPlan scroll() { return {Kind::scroll, {}}; }
        static AnchorPlan newest() { return {Kind::newest, {}}; }
        friend bool operator==(const AnchorPlan&, const AnchorPlan&) = default;
    };

    using IsLive = std::function<bool(const std::string& sessionID)>;
    using ChainOf = std::function<ConversationChain(const std::string& id)>;

    /// Any member id in the unread set makes the chain unread.
    static bool isUnread(const ConversationChain& chain, const std::set<std::string>& unread);
    /// Opening a chain clears every member id, not just the primary.
    static std::set<std::string> idsToClearOnOpen(const ConversationChain& chain);
    /// A finished turn raises the unread mark unless it finished in the open conversation's chain.
    static bool finishRaisesUnread(const std::string& finished, const std::optional<std::string>& open,
                                   const ChainOf& chainOf);
    /// The visible text row (of `role`, when given) of the newest member, latest by sequence.
    static std::optional<std::string> previewRowID(const std::vector<TimelineRowRef>& rows,
                                                   const std::optional<TimelineRowRef::Role>& role);
    static std::set<std::string> searchableIDs(const std::vector<TimelineRowRef>& rows);
    static std::set<std::string> idsToUnindex(const std::vector<TimelineRowRef>& rows);
    /// The live members that may answer an approval: the primary first, then newest to oldest.
    static std::vector<std::string> approvalMembers(const ConversationChain& chain, const IsLive& isLive);
    static ApprovalRoute route(const std::string& approvalSessionID, const ConversationChain& chain,
                               const IsLive& isLive);
    static AnchorPlan anchorPlan(const ConversationChain& chain, const std::string& anchorMember,
                                 const std::set<std::string>& loadedMembers, bool rowLoaded);
};

} // namespace zentrova::domain
