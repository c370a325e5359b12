// The operations of ApprovalRuleStore that talk to the computer's side.
// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "db/Repositories/CVRepository.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/RepeatedFailureLog.hpp"
#include "store/Approvals/ApprovalRuleRemoteFailure.hpp"
#include "store/Approvals/ApprovalRuleStore.hpp"

#include <exception>

namespace zentrova::store {

namespace {

constexpr std::string_view savingQueue = "saving the queue of rules not yet on the computer";

/// Each failure here leaves a state that the next replay or refresh repairs; one that keeps coming
/// back is logged once.
platform::RepeatedFailureLog& failures() {
    static platform::RepeatedFailureLog log(platform::Logger(platform::logSubsystem, "approval-rules"));
    return log;
}

bool isRetryable(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApprovalRuleRemoteFailure& failure) {
        return failure.retryable();
    } catch (...) {
        return false;
    }
}

bool blank(const std::optional<std::string>& value) {
    return !value || value->empty();
}

} // namespace

platform::Async<ApprovalRuleCreated> ApprovalRuleStore::create(ApprovalRuleProposal proposal,
                                                               std::optional<std::string> originDeviceID) {
    const auto r = request(proposal, originDeviceID);
    if (blank(r.machineId))
        throw ApprovalRuleRemoteFailure(kit::KitResources::tr("这台电脑还没有连上，稍后再试。"), true);
    {
        std::lock_guard guard(lock_);
        if (auto existing = findIdenticalLocked(r, proposal.conversationID)) {
            const bool pending = pendingIDs_.contains(existing->ruleID);
            co_return ApprovalRuleCreated{.rule = std::move(*existing), .pendingSync = pending};
        }
    }
    if (!remote_)
        co_return queueLocal(proposal, r);

    std::exception_ptr failure;
    std::optional<ApprovalRuleRemoteRule> created;
    try {
        created = co_await remote_->createRule(*r.machineId, r);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        try {
            std::lock_guard guard(lock_);
            auto row = mergeRemoteLocked(*created, proposal.conversationID, r.machineId, std::nullopt);
            co_return ApprovalRuleCreated{.rule = std::move(row), .pendingSync = false};
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (isRetryable(failure))
        co_return queueLocal(proposal, r);
    std::rethrow_exception(failure);
}

platform::Async<std::int64_t> ApprovalRuleStore::refresh(std::string machineID, ApprovalRuleListQuery query) {
    if (!remote_)
        co_return 0;
    const auto answer = co_await remote_->listRules(machineID, query);
    std::set<std::string> ids;
    for (const auto& rule : answer.rules)
        ids.insert(rule.rule_id);
    const auto t = now_();
    const auto fallbackMachine = query.machineID ? query.machineID : std::optional<std::string>(machineID);

    std::lock_guard guard(lock_);
    for (const auto& rule : answer.rules) {
        try {
            mergeRemoteLocked(rule, query.conversationID, fallbackMachine, std::nullopt);
        } catch (const std::exception&) {
            // A rule the local table cannot hold costs only itself.
        }
    }
    // An answer as long as the limit may have been cut: rules it leaves out may still exist on the
    // computer, so only a shorter answer is taken as the complete window.
    if (static_cast<std::int64_t>(answer.rules.size()) >= query.limit)
        co_return static_cast<std::int64_t>(answer.rules.size());
    auto rules = database_.cv().approvalRules();
    for (const auto& local : listLocked(query)) {
        if (ids.contains(local.ruleID) || pendingIDs_.contains(local.ruleID))
            continue;
        try {
            rules.softDelete(t, local.ruleID);
            failures().succeeded("removing a rule the computer no longer has");
        } catch (const std::exception&) {
            // The rule stays listed here until a later complete answer leaves it out again.
            failures().failedWithCurrent("removing a rule the computer no longer has");
        }
    }
    co_return static_cast<std::int64_t>(answer.rules.size());
}

platform::Async<void> ApprovalRuleStore::revoke(db::ApprovalRule rule) {
    if (!remote_)
        throw ApprovalRuleRemoteFailure(kit::KitResources::tr("电脑暂时不可达，稍后再撤销。"), true);
    if (blank(rule.machineID))
        throw ApprovalRuleRemoteFailure(kit::KitResources::tr("这条规则没有关联的电脑。"), false);
    co_await remote_->revokeRule(*rule.machineID, rule.ruleID);
    const auto t = now_();
    std::lock_guard guard(lock_);
    try {
        database_.cv().approvalRules().softDelete(t, rule.ruleID);
        failures().succeeded("removing a revoked rule");
    } catch (const std::exception&) {
        // The computer has revoked it; the local row goes with the next complete refresh.
        failures().failedWithCurrent("removing a revoked rule");
    }
    pendingIDs_.erase(rule.ruleID);
    try {
        savePendingLocked();
        failures().succeeded(savingQueue);
    } catch (const std::exception&) {
        // The queue file keeps the id; the next replay finds the rule revoked and drops it.
        failures().failedWithCurrent(savingQueue);
    }
}

platform::Async<std::int64_t> ApprovalRuleStore::replayPending() {
    std::set<std::string> queued;
    {
        std::lock_guard guard(lock_);
        if (replaying_)
            co_return 0;
        replaying_ = true;
        queued = pendingIDs_;
    }
    auto finish = [this] {
        std::lock_guard guard(lock_);
        replaying_ = false;
    };
    if (!remote_) {
        finish();
        co_return 0;
    }
    auto forget = [this](const std::string& id) {
        std::lock_guard guard(lock_);
        pendingIDs_.erase(id);
        try {
            savePendingLocked();
            failures().succeeded(savingQueue);
        } catch (const std::exception&) {
            // The queue file keeps the id; the next replay drops it again.
            failures().failedWithCurrent(savingQueue);
        }
    };
    std::int64_t accepted = 0;
    try {
        for (const auto& id : queued) {
            std::optional<db::ApprovalRule> row;
            {
                std::lock_guard guard(lock_);
                try {
                    row = database_.cv().approvalRules().find(id);
                    failures().succeeded("reading a queued rule");
                } catch (const std::exception&) {
                    // The rule may well be there: it stays queued for the next run.
                    failures().failedWithCurrent("reading a queued rule");
                    continue;
                }
            }
            if (!row) {
                forget(id);
                continue;
            }
            if (blank(row->machineID))
                continue;
            if (row->deletedMs) {
                forget(id);
                continue;
            }
            std::optional<ApprovalRuleRemoteRule> created;
            try {
                created = co_await remote_->createRule(*row->machineID, request(*row));
            } catch (const std::exception&) {
                continue; // stays queued for the next run
            }
            {
                std::lock_guard guard(lock_);
                try {
                    mergeRemoteLocked(*created, row->conversationID, row->machineID, row->ruleID);
                    failures().succeeded("storing the computer's copy of a queued rule");
                } catch (const std::exception&) {
                    // The computer holds the rule; the next refresh brings its copy here.
                    failures().failedWithCurrent("storing the computer's copy of a queued rule");
                }
                if (created->rule_id != row->ruleID) {
                    try {
                        database_.cv().approvalRules().remove(row->ruleID);
                        failures().succeeded("removing a queued rule's local copy");
                    } catch (const std::exception&) {
                        // Both copies are listed until the next refresh drops the local one.
                        failures().failedWithCurrent("removing a queued rule's local copy");
                    }
                }
                pendingIDs_.erase(id);
                try {
                    savePendingLocked();
                    failures().succeeded(savingQueue);
                } catch (const std::exception&) {
                    // The queue file keeps the id; the next replay sends the rule once more and merges the
                    // answer.
                    failures().failedWithCurrent(savingQueue);
                }
            }
            ++accepted;
        }
    } catch (...) {
        finish(); // a cancelled run must not block every later one
        throw;
    }
    finish();
    co_return accepted;
}

} // namespace zentrova::store
