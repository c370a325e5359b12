#pragma once
// The account's always-allow approval rules in the local database, reconciled with the copy on the
// computer each rule is for, and the preferred scope of new rules. Rules the computer does not have
// yet wait in a pending queue (one kv_doc row) until they are sent again.
//
// One non-recursive lock guards every database statement of the store and the pending queue.
// Operations named ...Locked run with the lock already held and never take it; the lock is never
// held across a remote call.

#include "db/KXDB.hpp"
#include "db/Models/ApprovalRule.hpp"
#include "platform/runtime/Async.hpp"
#include "store/Approvals/ApprovalRuleCreateRequest.hpp"
#include "store/Approvals/ApprovalRuleCreated.hpp"
#include "store/Approvals/ApprovalRuleListQuery.hpp"
#include "store/Approvals/ApprovalRuleProposal.hpp"
#include "store/Approvals/ApprovalRuleRemote.hpp"
#include "store/Approvals/ApprovalRuleRemoteRule.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::store {

class ApprovalRuleStore {
public:
    static constexpr std::string_view pendingKey = "approval_rules.pending.v1";
    static constexpr std::string_view preferredScopeKey = "approval.always_allow_scope";
    static constexpr std::string_view preferredScopeSurface = "shared";

    using Clock = std::function<std::int64_t()>;

    ApprovalRuleStore(db::KXDB& database, std::shared_ptr<ApprovalRuleRemote> remote, Clock now);
    ApprovalRuleStore(const ApprovalRuleStore&) = delete;
    ApprovalRuleStore& operator=(const ApprovalRuleStore&) = delete;

    // Preferred scope of new rules ("approval.always_allow_scope", surface "shared").
    /// Nothing when unset, unreadable or not one of the two scope texts.
    std::optional<db::ApprovalRuleScope> storedPreferredScope();
    /// The stored scope, else the conversation.
    db::ApprovalRuleScope preferredScope();
    /// Errors are dropped.
    void setPreferredScope(db::ApprovalRuleScope scope);
    /// Throws the database error.
    void writePreferredScope(db::ApprovalRuleScope scope);

    /// Rules not deleted, newest first; the limit is clamped to 1...200; a failed query gives none.
    std::vector<db::ApprovalRule> list(const ApprovalRuleListQuery& query);
    std::vector<db::ApprovalRule> list(const std::optional<std::string>& conversationID,
                                       std::optional<db::ApprovalRuleScope> scope,
                                       const std::optional<std::string>& machineID,
                                       const std::optional<std::string>& agentID, bool includeExpired,
                                       std::int64_t limit);
    /// Rules not deleted, expired ones included.
    std::int64_t countActive();
    /// The plan the database chooses for the conversation lookup (diagnostics).
    std::vector<std::string> explainConversationQuery();
    /// From the session alias, the session row, then a conversation's primary session.
    std::optional<std::string> conversationID(const std::string& sessionID);
    std::size_t pendingCount();

    // Operations with the computer. None holds the lock while the remote side is awaited.
    /// Sends the rule to the proposal's computer; a retryable failure, or no remote side, queues it
    /// locally (pendingSync true). An identical rule already stored is returned as it is.
    platform::Async<ApprovalRuleCreated> create(ApprovalRuleProposal proposal,
                                                std::optional<std::string> originDeviceID);
    /// Takes in the computer's rules of the query's window; the number it returned (0 without a
    /// remote side). Local rules it does not name are deleted only when its answer was not cut by the
    /// query's limit.
    platform::Async<std::int64_t> refresh(std::string machineID, ApprovalRuleListQuery query);
    platform::Async<void> revoke(db::ApprovalRule rule);
    /// Sends the queued rules again; the number the computer accepted. A second call while one runs
    /// returns 0.
    platform::Async<std::int64_t> replayPending();

    // Create requests.
    static ApprovalRuleCreateRequest request(const ApprovalRuleProposal& proposal,
                                             const std::optional<std::string>& originDeviceID);
    static ApprovalRuleCreateRequest request(const db::ApprovalRule& rule);

    // The local half of reconciliation.
    std::optional<db::ApprovalRule> findIdenticalLocked(const ApprovalRuleCreateRequest& request,
                                                        const std::optional<std::string>& conversationID);
    /// Takes in the computer's copy; throws the error of the final upsert.
    db::ApprovalRule mergeRemoteLocked(const ApprovalRuleRemoteRule& rule,
                                       const std::optional<std::string>& localConversationID,
                                       const std::optional<std::string>& fallbackMachineID,
                                       const std::optional<std::string>& removeLocalID);
    /// As list, but expired rules are included and the limit is 200.
    std::vector<db::ApprovalRule> listLocked(const ApprovalRuleListQuery& query);
    bool conversationExistsLocked(const std::string& conversationID);
    /// Throws encoding or database errors.
    void savePendingLocked();
    /// Stores the rule locally and queues it for the computer; throws database or encoding errors.
    ApprovalRuleCreated queueLocal(const ApprovalRuleProposal& proposal,
                                   const ApprovalRuleCreateRequest& request);

    /// The stored pending ids; an unreadable or malformed document gives none.
    static std::set<std::string> loadPendingIDs(db::KXDB& database);
    /// A UUID version 7 from the time and the system's secure random source, lower case.
    static std::string uuidv7(std::int64_t nowMs);

private:
    /// Nothing when the query itself failed (the stored list is then unknown, not empty).
    static std::optional<std::set<std::string>> readPendingIDs(db::KXDB& database);
    std::vector<db::ApprovalRule> selectRulesLocked(const ApprovalRuleListQuery& query, bool expiryFilter,
                                                    std::int64_t limit, std::int64_t nowMs);

    db::KXDB& database_;
    std::shared_ptr<ApprovalRuleRemote> remote_;
    Clock now_;
    std::mutex lock_;
    std::set<std::string> pendingIDs_;
    /// False while the stored queue could not be read: it is read again and merged before a save.
    bool pendingKnown_ = true;
    bool replaying_ = false;
};

} // namespace zentrova::store
