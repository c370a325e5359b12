/*
 * Answers questions about a chain from its member ids, its timeline rows and the caller's
 * predicates, and keeps no state between calls. Unread marks, approvals and anchors are decided by
 * chain membership, so a superseded session counts like its primary. Preview and search both take
 * their rows from the relay duplicate hider, which keeps them agreed on what is visible.
 */
#include "domain/ConversationSurfacePolicy.hpp"

#include "domain/RelayDuplicateHider.hpp"

#include <algorithm>
#include <tuple>

namespace zentrova::domain {

using Policy = ConversationSurfacePolicy;

bool Policy::isUnread(const ConversationChain& chain, const std::set<std::string>& unread) {
    const auto& ids = chain.memberIDs();
    return std::any_of(ids.begin(), ids.end(), [&](const auto& id) { return unread.contains(id); });
}

std::set<std::string> Policy::idsToClearOnOpen(const ConversationChain& chain) {
    return std::set<std::string>(chain.memberIDs().begin(), chain.memberIDs().end());
}

bool Policy::finishRaisesUnread(const std::string& finished, const std::optional<std::string>& open,
                                const ChainOf& chainOf) {
    // With no conversation open the answer is known at once and chainOf is not called.
    if (!open)
        return true;
    return !chainOf(*open).contains(finished);
}

std::optional<std::string> Policy::previewRowID(const std::vector<TimelineRowRef>& rows,
                                                const std::optional<TimelineRowRef::Role>& role) {
    const TimelineRowRef* best = nullptr;
    // Kept in a local because best points into it until the id is returned.
    auto visible = RelayDuplicateHider::visible(rows);
    for (const auto& row : visible) {
        if (row.kind != TimelineRowRef::Kind::text || (role && row.role != *role))
            continue;
        // The member index outweighs the sequence: member 1 with seq 2 beats member 0 with seq 90.
        // On a full tie the earlier row stays.
        if (best == nullptr || std::tie(row.memberIndex, row.seq) > std::tie(best->memberIndex, best->seq))
            best = &row;
    }
    if (best == nullptr)
        return std::nullopt;
    return best->id;
}

std::set<std::string> Policy::searchableIDs(const std::vector<TimelineRowRef>& rows) {
    std::set<std::string> ids;
    for (const auto& row : RelayDuplicateHider::visible(rows))
        ids.insert(row.id);
    return ids;
}

// Takes its ids from the same hider as searchableIDs, so a row that becomes hidden can be removed
// from the index.
std::set<std::string> Policy::idsToUnindex(const std::vector<TimelineRowRef>& rows) {
    return RelayDuplicateHider::hiddenIDs(rows);
}

std::vector<std::string> Policy::approvalMembers(const ConversationChain& chain, const IsLive& isLive) {
    std::vector<std::string> out;
    if (isLive(chain.primaryID()))
        out.push_back(chain.primaryID());
    const auto& ids = chain.memberIDs();
    // Walks the members backwards and skips the primary, which was already handled. Members a, b,
    // c with primary b, all live, give b, c, a.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it)
        if (*it != chain.primaryID() && isLive(*it))
            out.push_back(*it);
    return out;
}

Policy::ApprovalRoute Policy::route(const std::string& approvalSessionID, const ConversationChain& chain,
                                    const IsLive& isLive) {
    // Membership is tested before liveness, so a session outside the chain is foreign whether or
    // not it is live.
    if (!chain.contains(approvalSessionID))
        return ApprovalRoute::foreign();
    if (!isLive(approvalSessionID))
        return ApprovalRoute::expired();
    return ApprovalRoute::member(approvalSessionID);
}

Policy::AnchorPlan Policy::anchorPlan(const ConversationChain& chain, const std::string& anchorMember,
                                      const std::set<std::string>& loadedMembers, bool rowLoaded) {
    if (!chain.contains(anchorMember))
        return AnchorPlan::newest();
    // rowLoaded matters only once the member is loaded: it then chooses between scrolling to the
    // row and paging that member to reach it. A member not yet loaded has to be opened first.
    if (loadedMembers.contains(anchorMember))
        return rowLoaded ? AnchorPlan::scroll() : AnchorPlan::pageMember(anchorMember);
    return AnchorPlan::openMember(anchorMember);
}

} // namespace zentrova::domain
