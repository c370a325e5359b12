// The operations of ApprovalRuleStore that talk to the computer's side.
// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "db/Repositories/CVRepository.hpp"
#include "kit/Localization/KitResources.hpp"
#include "store/Approvals/ApprovalRuleRemoteFailure.hpp"
#include "store/Approvals/ApprovalRuleStore.hpp"

#include <exception>

namespace zentrova::store {

namespace {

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
        } catch (const std::exception&) {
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
    } catch (const std::exception&) {
    }
    pendingIDs_.erase(rule.ruleID);
    try {
        savePendingLocked();
    } catch (const std::exception&) {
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
        } catch (const std::exception&) {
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
                } catch (const std::exception&) {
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
                } catch (const std::exception&) {
                }
                if (created->rule_id != row->ruleID) {
                    try {
                        database_.cv().approvalRules().remove(row->ruleID);
                    } catch (const std::exception&) {
                    }
                }
                pendingIDs_.erase(id);
                try {
                    savePendingLocked();
                } catch (const std::exception&) {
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
