/*
 * Builds a new snapshot from an older one and the session states read since, without changing
 * either. The cards come first: those of the base are kept, altered or dropped, then pending
 * requests without a card are added and the list is sorted by time. The waiting count is then
 * corrected by comparing the sessions that had cards before with those that have them now. Last,
 * sessions read as ended are marked done, the running count drops with them, and the remaining
 * fields are copied over.
 */
#include "watchdirect/WatchDirectMerger.hpp"

#include "watchdirect/WatchDirectClassifier.hpp"
#include "watchkit/WatchAgentBrand.hpp"
#include "watchkit/WatchKitResources.hpp"

#include <algorithm>
#include <map>

namespace zentrova::watchdirect {

namespace {

using watch::WatchApprovalItem;
using watch::WatchItemKind;
using watch::WatchSessionItem;
using watch::WatchSnapshot;

constexpr std::string_view unknownAgent = "unknown";

/// Whether the approval item stays, by the first rule that applies.
bool keepsApproval(const WatchApprovalItem& item,
                   const std::map<std::string, const WatchDirectSessionState*>& states) {
    // Without a state nothing is known about the session, so its card stays; an ended session
    // loses its cards.
    auto found = states.find(item.sessionId);
    if (found == states.end())
        return true;
    const WatchDirectSessionState& state = *found->second;
    if (!state.active)
        return false;
    // Without a pending list there is nothing to compare with, and a card with the id "question"
    // is not looked up in it, so both stay. An empty list is different: it drops the session's
    // other cards.
    if (!state.pending || item.approvalId == "question")
        return true;
    return std::any_of(state.pending->begin(), state.pending->end(),
                       [&](const WatchDirectRequest& request) { return request.id == item.approvalId; });
}

WatchApprovalItem newApproval(const WatchDirectRequest& request, const WatchSessionItem* session) {
    const auto classified = WatchDirectClassifier::classify(request);
    WatchApprovalItem item;
    item.approvalId = request.id;
    item.sessionId = request.sessionId;
    // A request whose session is not in the snapshot still gets a card, under the placeholder
    // agent and without a computer name.
    item.agentId = session != nullptr ? session->agentId : std::string(unknownAgent);
    item.agentName =
        session != nullptr ? session->agentName : watch::WatchAgentBrand::shortName(unknownAgent);
    item.title = classified.title;
    item.command = classified.kind == WatchItemKind::question ? std::string() : request.target;
    item.computerName = session != nullptr ? session->computerName : std::nullopt;
    item.risk = classified.risk;
    item.riskNote = classified.riskNote;
    item.kind = classified.kind;
    item.phoneNote = classified.note;
    item.createdAt = request.createdAt;
    if (classified.kind == WatchItemKind::question)
        item.replyOptions = request.options;
    return item;
}

std::set<std::string> sessionIdsOf(const std::vector<WatchApprovalItem>& approvals) {
    std::set<std::string> ids;
    for (const auto& item : approvals)
        ids.insert(item.sessionId);
    return ids;
}

std::int64_t countMissing(const std::set<std::string>& from, const std::set<std::string>& in) {
    return static_cast<std::int64_t>(
        std::count_if(from.begin(), from.end(), [&](const std::string& id) { return !in.contains(id); }));
}

} // namespace

WatchSnapshot WatchDirectMerger::merge(const WatchSnapshot& base,
                                       const std::vector<WatchDirectSessionState>& states,
                                       const std::set<std::string>& granted, WatchTime now) {
    // Both maps point into the arguments, so they are valid only during this call.
    std::map<std::string, const WatchDirectSessionState*> stateOf;
    for (const auto& state : states)
        stateOf.emplace(state.sessionId, &state); // the first state of an id wins
    std::map<std::string, const WatchSessionItem*> sessionOf;
    for (const auto& session : base.sessions)
        sessionOf.emplace(session.id, &session);

    std::vector<WatchApprovalItem> approvals;
    std::set<std::string> seen;
    for (const auto& item : base.approvals) {
        // Outside the grant the states are not consulted, so a card stays even if its session was
        // read as ended. Only the approval kind turns phone-only; a question keeps its kind and
        // note.
        if (!granted.contains(item.sessionId)) {
            WatchApprovalItem kept = item;
            if (kept.kind == WatchItemKind::approval) {
                kept.kind = WatchItemKind::phoneOnly;
                kept.phoneNote = watch::trWatch("请在 iPhone 上处理");
            }
            seen.insert(kept.id());
            approvals.push_back(std::move(kept));
            continue;
        }
        if (!keepsApproval(item, stateOf))
            continue;
        seen.insert(item.id());
        approvals.push_back(item);
    }

    for (const auto& state : states) {
        if (!granted.contains(state.sessionId) || !state.active || !state.pending)
            continue;
        auto session = sessionOf.find(state.sessionId);
        for (const auto& request : *state.pending) {
            // This text has to equal what the item's id() gives, or a request that already has a
            // card would get a second one.
            if (seen.contains(request.sessionId + ":" + request.id))
                continue;
            approvals.push_back(newApproval(request, session == sessionOf.end() ? nullptr : session->second));
        }
    }
    // Newest first; cards of equal time keep their order, so those from the base stay ahead of the
    // added ones.
    std::stable_sort(
        approvals.begin(), approvals.end(),
        [](const WatchApprovalItem& a, const WatchApprovalItem& b) { return a.createdAt > b.createdAt; });

    // Counts sessions, not cards, and applies only the difference, so sessions the base counts
    // without a card stay counted. With a count of 5, cards for s1 and s2 before and for s2 alone
    // after, the result is 5 - 1 + 0 = 4.
    const auto before = sessionIdsOf(base.approvals);
    const auto after = sessionIdsOf(approvals);
    const std::int64_t waiting = std::max<std::int64_t>(0, base.waitingCount - countMissing(before, after) +
                                                               countMissing(after, before));

    std::int64_t running = base.runningCount;
    std::vector<WatchSessionItem> sessions;
    sessions.reserve(base.sessions.size());
    for (const auto& session : base.sessions) {
        auto state = stateOf.find(session.id);
        // Only a session still shown as running lowers the count, so one that had already stopped
        // is not subtracted again.
        if (state != stateOf.end() && !state->second->active && session.isRunning == true) {
            WatchSessionItem ended = session;
            ended.isRunning = false;
            ended.isLive = false;
            ended.status = domain::ConversationStatus::done;
            running = std::max<std::int64_t>(0, running - 1);
            sessions.push_back(std::move(ended));
            continue;
        }
        sessions.push_back(session);
    }

    WatchSnapshot merged;
    merged.schemaVersion = 1;
    merged.generatedAt = now;
    merged.scope = base.scope;
    merged.computersOnline = base.computersOnline;
    merged.computersTotal = base.computersTotal;
    merged.waitingCount = waiting;
    merged.runningCount = running;
    merged.computers = base.computers;
    // The move empties the list, so the waiting count has to be worked out before this point.
    merged.approvals = std::move(approvals);
    merged.sessions = std::move(sessions);
    merged.voiceTarget = base.voiceTarget;
    merged.voicePreference = std::nullopt;
    merged.source = std::string(WatchSnapshot::directSource);
    return merged;
}

} // namespace zentrova::watchdirect
