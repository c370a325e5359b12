// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "store/Approvals/ApprovalRuleStore.hpp"

#include "db/Repositories/CVRepository.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"
#include "store/Approvals/ApprovalRuleRemoteFailure.hpp"
#include "store/tests/StoreDatabase.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <variant>

namespace {

namespace asio = boost::asio;
using zentrova::db::ApprovalRule;
using zentrova::db::ApprovalRuleMatchKind;
using zentrova::db::ApprovalRuleRiskCap;
using zentrova::db::ApprovalRuleScope;
using zentrova::db::SQLiteValue;
using zentrova::kit::KitResources;
using zentrova::platform::Async;
using namespace zentrova::store;

/// A computer's side that answers from a script; a gate holds calls until it is opened.
class ScriptedRemote : public ApprovalRuleRemote {
public:
    using CreateAnswer = std::variant<ApprovalRuleRemoteRule, std::exception_ptr>;
    // The timer is set to the far end of time and so does not expire by itself; cancelling it is
    // what lets waiting calls continue.
    explicit ScriptedRemote(asio::io_context& io)
        : gate_(io) {
        gate_.expires_at(asio::steady_timer::time_point::max());
    }

    // Answers are used up in order, one per call. A test must queue an answer for each call it
    // expects, since taking one from an empty queue is undefined behaviour.
    std::deque<CreateAnswer> creates;
    std::deque<std::variant<ApprovalRuleListResult, std::exception_ptr>> lists;
    std::vector<std::pair<std::string, ApprovalRuleCreateRequest>> createCalls;
    std::vector<std::pair<std::string, std::string>> revokeCalls;
    bool holdCalls = false;

    // The flag is cleared first, so calls made after this pass straight through. Cancelling wakes
    // just those already waiting.
    void open() {
        holdCalls = false;
        gate_.cancel();
    }

    Async<ApprovalRuleRemoteRule> createRule(std::string machineID,
                                             ApprovalRuleCreateRequest request) override {
        // Recorded before the gate, so a test can count the calls that are still being held.
        createCalls.emplace_back(machineID, request);
        co_await hold();
        // The answer is taken after the gate opens, so with several held calls it is the order of
        // waking that decides who gets which.
        auto answer = std::move(creates.front());
        creates.pop_front();
        if (auto* error = std::get_if<std::exception_ptr>(&answer))
            std::rethrow_exception(*error);
        co_return std::get<ApprovalRuleRemoteRule>(std::move(answer));
    }
    Async<ApprovalRuleListResult> listRules(std::string, ApprovalRuleListQuery) override {
        co_await hold();
        auto answer = std::move(lists.front());
        lists.pop_front();
        if (auto* error = std::get_if<std::exception_ptr>(&answer))
            std::rethrow_exception(*error);
        co_return std::get<ApprovalRuleListResult>(std::move(answer));
    }
    // Revoking has no scripted answers: it records the call, waits at the gate if asked to, and
    // succeeds.
    Async<void> revokeRule(std::string machineID, std::string ruleID) override {
        revokeCalls.emplace_back(machineID, ruleID);
        co_await hold();
    }

private:
    Async<void> hold() {
        if (!holdCalls)
            co_return;
        boost::system::error_code ignored;
        // Cancelling ends the wait with an error. It is redirected into a local variable, because
        // otherwise it would be thrown and would look like a remote failure.
        co_await gate_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    asio::steady_timer gate_;
};

// Drives the task to its end on the calling thread and passes on its result or exception through
// the future. The restart is needed because a finished run leaves the context stopped. Do not use
// this for a task that reaches the closed gate: run() would not return while the timer is pending.
template <typename T>
T run(asio::io_context& io, Async<T> task) {
    auto future = asio::co_spawn(io, std::move(task), asio::use_future);
    io.restart();
    io.run();
    return future.get();
}

std::exception_ptr failure(bool retryable) {
    return std::make_exception_ptr(ApprovalRuleRemoteFailure("offline", retryable));
}

// Matches the default proposal() in conversation, agent, tool, prefix and cap, so the store sees
// the two as the same rule. Tests that need different rules must change match_value.
ApprovalRuleRemoteRule remoteRule(std::string id, std::string conversation = "c-1") {
    ApprovalRuleRemoteRule r;
    r.rule_id = std::move(id);
    r.scope = "conversation";
    r.conversation_id = std::move(conversation);
    r.machine_id = "m-1";
    r.agent_id = "claude";
    r.tool = "Bash";
    r.match_kind = "command_prefix";
    r.match_value = "git status";
    r.risk_cap = "caution";
    r.used_count = 2;
    r.created_ms = 500;
    r.updated_ms = 600;
    return r;
}

// The prefix is the one field tests usually vary, because a different prefix makes a different
// rule.
ApprovalRuleProposal proposal(std::string prefix = "git status") {
    return ApprovalRuleProposal{.scope = ApprovalRuleScope::conversation,
                                .conversationID = "c-1",
                                .machineID = "m-1",
                                .agentID = "claude",
                                .tool = "Bash",
                                .matchKind = ApprovalRuleMatchKind::commandPrefix,
                                .matchValue = std::move(prefix),
                                .riskCap = ApprovalRuleRiskCap::caution,
                                .sourceApprovalID = "ap-1",
                                .description = "text"};
}

// Shares one database, one event loop and one scripted remote between the stores a test creates.
// The loop is declared before the remote because the remote's timer is built on it and must be
// destroyed first.
struct ApprovalRuleStoreTest : ::testing::Test {
    fixtures::StoreDatabase fx;
    asio::io_context io;
    // Stores read this through a lambda, so assigning to it moves the time for stores that already
    // exist.
    std::int64_t clock = 10'000;
    std::shared_ptr<ScriptedRemote> remote = std::make_shared<ScriptedRemote>(io);

    void SetUp() override {
        fx.conversation("c-1", "m-1", "claude", "s-primary");
        fx.conversation("c-2", "m-1", "claude");
    }
    // Several stores can work on the same database, which is how tests imitate a restart or a
    // store without a connection.
    std::unique_ptr<ApprovalRuleStore> makeStore(bool withRemote = true) {
        return std::make_unique<ApprovalRuleStore>(fx.db, withRemote ? remote : nullptr,
                                                   [this] { return clock; });
    }
    // Writes straight to the table, so the rule is neither sent to the remote nor added to the
    // pending queue.
    ApprovalRule insertRule(std::string id, std::int64_t created, std::string conversation = "c-1",
                            std::optional<std::int64_t> expires = std::nullopt) {
        ApprovalRule r;
        r.ruleID = std::move(id);
        r.conversationID = std::move(conversation);
        r.agentID = "claude";
        r.tool = "Read";
        r.createdMs = created;
        r.updatedMs = created;
        r.expiresMs = expires;
        fx.db.cv().approvalRules().insert(r);
        return r;
    }
    // Reads the saved document itself, independent of the ids a store holds in memory.
    std::optional<std::string> pendingJSON() {
        return fx.db.scalarText("SELECT value_json FROM kv_doc WHERE key = 'approval_rules.pending.v1'");
    }
    std::int64_t liveRules() {
        return fx.count("SELECT COUNT(*) FROM approval_rule WHERE deleted_ms IS NULL");
    }
};

TEST_F(ApprovalRuleStoreTest, PreferredScopeTextsAndRevival) {
    auto store = makeStore(false);
    EXPECT_EQ(store->preferredScope(), ApprovalRuleScope::conversation);
    // An absent scope means the stored text does not count as a choice. White space around the
    // JSON is fine, but different letter case, null and an empty string are not, and the preferred
    // scope then falls back to conversation.
    struct Case {
        std::string json;
        std::optional<ApprovalRuleScope> scope;
    };
    for (const auto& c : std::vector<Case>{{"\"machine_agent\"", ApprovalRuleScope::machineAgent},
                                           {" \"machine_agent\"\n", ApprovalRuleScope::machineAgent},
                                           {"\"conversation\"", ApprovalRuleScope::conversation},
                                           {"\"Machine_Agent\"", std::nullopt},
                                           {"null", std::nullopt},
                                           {"\"\"", std::nullopt}}) {
        SCOPED_TRACE(c.json);
        fx.db.execute(
            "INSERT OR REPLACE INTO setting (surface, key, scope, value_json, updated_ms, created_ms)"
            " VALUES ('shared', 'approval.always_allow_scope', 'account', ?, 1, 1)",
            {SQLiteValue(c.json)});
        EXPECT_EQ(store->storedPreferredScope(), c.scope);
        EXPECT_EQ(store->preferredScope(), c.scope.value_or(ApprovalRuleScope::conversation));
    }
    // The value is valid here, so it is the deletion stamp alone that makes the setting read as
    // unset.
    fx.db.execute("UPDATE setting SET deleted_ms = 5, value_json = '\"machine_agent\"' WHERE key = "
                  "'approval.always_allow_scope'");
    EXPECT_EQ(store->storedPreferredScope(), std::nullopt);

    fx.db.execute("DELETE FROM setting WHERE key = 'approval.always_allow_scope'");
    clock = 100;
    store->writePreferredScope(ApprovalRuleScope::machineAgent);
    // Marks the row as synced and deleted, so the next write has both stamps to clear.
    fx.db.execute(
        "UPDATE setting SET synced_ms = 7, deleted_ms = 8 WHERE key = 'approval.always_allow_scope'");
    clock = 200;
    store->setPreferredScope(ApprovalRuleScope::machineAgent);
    // Writing again revives the same row instead of replacing it: the creation time stays 100, the
    // update time moves to 200, and the cleared sync stamp no longer claims that the new value was
    // sent.
    auto row = fx.db.queryOne("SELECT * FROM setting WHERE key = 'approval.always_allow_scope'");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text("value_json"), "\"machine_agent\"");
    EXPECT_EQ(row->text("scope"), "account");
    EXPECT_EQ(row->int64("rev"), 1);
    EXPECT_EQ(row->int64("created_ms"), 100);
    EXPECT_EQ(row->int64("updated_ms"), 200);
    EXPECT_EQ(row->optionalInt64("synced_ms"), std::nullopt);
    EXPECT_EQ(row->optionalInt64("deleted_ms"), std::nullopt);
    EXPECT_EQ(store->preferredScope(), ApprovalRuleScope::machineAgent);
}

TEST_F(ApprovalRuleStoreTest, ListPredicatesAndLimitClamp) {
    auto store = makeStore();
    fx.db.transaction([&](auto&) {
        for (int i = 0; i < 205; ++i)
            insertRule("r" + std::to_string(i), i, i % 2 ? "c-1" : "c-2");
        return 0;
    });
    // One rule expires exactly at the current time and one a millisecond later. Their creation
    // times put both ahead of the 205 rules above, so they come first in a list sorted from the
    // newest.
    insertRule("expired-now", 1002, "c-1", clock);
    insertRule("expires-later", 1001, "c-1", clock + 1);
    auto all = [&](std::int64_t limit, std::optional<std::string> conversation = std::nullopt,
                   bool includeExpired = false) {
        return store->list(conversation, std::nullopt, std::nullopt, std::nullopt, includeExpired, limit);
    };
    // The limit is clamped to 1 through 200, so zero and negative values still return one rule and
    // 1000 returns 200.
    EXPECT_EQ(all(0).size(), 1u);
    EXPECT_EQ(all(-5).size(), 1u);
    EXPECT_EQ(all(1000).size(), 200u);
    // The newest rule, "expired-now", is skipped because it is already over. With expired rules
    // included it comes first, and the empty conversation id in that call filters nothing.
    EXPECT_EQ(all(1).front().ruleID, "expires-later");
    EXPECT_EQ(all(1, "", true).front().ruleID, "expired-now");
    // Even numbers from 0 to 204 went to "c-2", which makes 103 rules.
    EXPECT_EQ(all(200, "c-2").size(), 103u);
    EXPECT_EQ(store->list({.scope = ApprovalRuleScope::machineAgent, .limit = 10}).size(), 0u);
    // The 205 rules from the loop and the two added later make 207, so this count includes the
    // expired one.
    EXPECT_EQ(store->countActive(), 207);
}

// The query plan must name the index, so a change to the query or the schema that stops its use
// fails here rather than just running slower.
TEST_F(ApprovalRuleStoreTest, ExplainNamesThePartialIndexAndSessionsFindTheirConversation) {
    auto store = makeStore();
    auto plan = store->explainConversationQuery();
    ASSERT_FALSE(plan.empty());
    EXPECT_NE(plan.front().find("approval_rule_conv"), std::string::npos) << plan.front();

    fx.session("s-row", "c-2");
    fx.session("s-deleted", "c-2", true);
    // The session row for "s-row" points to "c-2" and this alias to "c-1", so the answer tells
    // which source wins.
    fx.db.execute("INSERT INTO conversation_alias (kind, value, conversation_id, source, created_ms)"
                  " VALUES ('session', 's-row', 'c-1', 'wrapper', 1)");
    EXPECT_EQ(store->conversationID("s-row"), "c-1");     // the alias comes first
    EXPECT_EQ(store->conversationID("s-primary"), "c-1"); // a conversation's primary session
    EXPECT_EQ(store->conversationID("s-deleted"), std::nullopt);
    EXPECT_EQ(store->conversationID(""), std::nullopt);
}

// A rule is identical when its scope, the owner for that scope, the agent, tool and match agree.
// The store uses this to avoid a second copy of a rule it already has.
TEST_F(ApprovalRuleStoreTest, IdenticalRules) {
    auto store = makeStore(false);
    ApprovalRule local;
    local.ruleID = "local";
    local.conversationID = "c-1";
    local.agentID = "claude";
    local.tool = "Bash";
    local.matchKind = ApprovalRuleMatchKind::commandPrefix;
    local.matchValue = "git status";
    fx.db.cv().approvalRules().insert(local);
    auto request = ApprovalRuleStore::request(proposal(), std::nullopt);
    // A conversation rule stored without its computer is the same rule.
    EXPECT_EQ(store->findIdenticalLocked(request, "c-1").value().ruleID, "local");
    // The same request for another conversation finds nothing, and neither does another match
    // value in the same conversation.
    EXPECT_EQ(store->findIdenticalLocked(request, "c-2"), std::nullopt);
    request.matchValue = "git log";
    EXPECT_EQ(store->findIdenticalLocked(request, "c-1"), std::nullopt);

    // For the machine scope it is the computer that has to agree: "m-1" finds the new rule and
    // "m-2" finds none. The conversation rule with the same tool and prefix must not be returned
    // in its place.
    auto machine = proposal();
    machine.scope = ApprovalRuleScope::machineAgent;
    auto machineRule = local;
    machineRule.ruleID = "machine";
    machineRule.scope = ApprovalRuleScope::machineAgent;
    machineRule.conversationID.reset();
    machineRule.machineID = "m-1";
    fx.db.cv().approvalRules().insert(machineRule);
    EXPECT_EQ(
        store->findIdenticalLocked(ApprovalRuleStore::request(machine, std::nullopt), std::nullopt)->ruleID,
        "machine");
    machine.machineID = "m-2";
    EXPECT_EQ(store->findIdenticalLocked(ApprovalRuleStore::request(machine, std::nullopt), std::nullopt),
              std::nullopt);
}

TEST_F(ApprovalRuleStoreTest, MergesAndThePendingDocument) {
    auto store = makeStore(false);
    // A rule for a conversation this database does not have is returned and not stored.
    auto foreign =
        store->mergeRemoteLocked(remoteRule("x-1", "c-missing"), std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(foreign.conversationID, "c-missing");
    EXPECT_EQ(liveRules(), 0);
    EXPECT_EQ(pendingJSON(), std::nullopt);

    clock = 1'700'000'000'000;
    // Both rules are queued at the same clock value, so the time part of their ids is equal and
    // does not say which id sorts first.
    auto queued = store->queueLocal(proposal(), ApprovalRuleStore::request(proposal(), "dev-1"));
    auto second =
        store->queueLocal(proposal("npm test"), ApprovalRuleStore::request(proposal("npm test"), {}));
    EXPECT_TRUE(queued.pendingSync);
    EXPECT_EQ(queued.rule.originDeviceID, "dev-1");
    // The saved document lists the ids in sorted order, so the expected text has to sort them too.
    std::vector<std::string> ids{queued.rule.ruleID, second.rule.ruleID};
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(pendingJSON(), "[\"" + ids[0] + "\",\"" + ids[1] + "\"]");
    auto doc = fx.db.queryOne("SELECT * FROM kv_doc WHERE key = 'approval_rules.pending.v1'");
    EXPECT_EQ(doc->int64("dirty"), 0);
    EXPECT_EQ(doc->int64("kv_version"), -1);
    EXPECT_EQ(doc->optionalInt64("fetched_ms"), std::nullopt);

    // The computer's copy replaces the pending twin and leaves the queue.
    auto merged = store->mergeRemoteLocked(remoteRule("remote-1"), "c-1", std::nullopt, std::nullopt);
    EXPECT_EQ(merged.v, 1);
    EXPECT_EQ(merged.usedCount, 2);
    // The twin is removed from the table altogether. A soft delete would not pass this check,
    // because find() also returns rows that carry a deletion stamp.
    EXPECT_FALSE(fx.db.cv().approvalRules().find(queued.rule.ruleID));
    EXPECT_TRUE(fx.db.cv().approvalRules().find("remote-1"));
    EXPECT_EQ(store->pendingCount(), 1u);
    EXPECT_EQ(pendingJSON(), "[\"" + second.rule.ruleID + "\"]");

    // A malformed document loads as an empty queue.
    for (auto json : {"{\"a\":1}", "[1]", "\"x\""}) {
        fx.db.execute("UPDATE kv_doc SET value_json = ?", {SQLiteValue(std::string(json))});
        EXPECT_TRUE(ApprovalRuleStore::loadPendingIDs(fx.db).empty()) << json;
    }
}

TEST_F(ApprovalRuleStoreTest, AnUnreadableQueueIsMergedBeforeTheNextSave) {
    {
        // The first store goes away at the end of the block, and its queue lives on in the
        // database alone.
        auto store = makeStore(false);
        store->queueLocal(proposal(), ApprovalRuleStore::request(proposal(), {}));
    }
    const auto before = pendingJSON().value();
    // Renaming the table makes the queue unreadable while the next store is created. That store
    // must start with an empty queue instead of failing.
    fx.db.execute("ALTER TABLE kv_doc RENAME TO kv_doc_away");
    auto store = makeStore(false);
    EXPECT_EQ(store->pendingCount(), 0u);
    fx.db.execute("ALTER TABLE kv_doc_away RENAME TO kv_doc");
    auto added =
        store->queueLocal(proposal("npm test"), ApprovalRuleStore::request(proposal("npm test"), {}));
    // The new store knew of no queued rule, so a count of two shows that it read the saved ids
    // again before writing. Saving just its own id would have lost the earlier rule for good.
    EXPECT_EQ(store->pendingCount(), 2u);
    const auto after = pendingJSON().value();
    // The surrounding brackets are cut off, which leaves the quoted id to look for inside the
    // longer list.
    EXPECT_NE(after.find(before.substr(1, before.size() - 2)), std::string::npos) << after;
    EXPECT_NE(after.find(added.rule.ruleID), std::string::npos);
}

TEST_F(ApprovalRuleStoreTest, CreateFailuresAndTheLocalQueue) {
    auto store = makeStore();
    // An empty machine id counts as no computer. The failure is marked retryable, yet nothing is
    // queued, because there is no computer the rule could later be sent to.
    auto noMachine = proposal();
    noMachine.machineID = "";
    try {
        run(io, store->create(noMachine, std::nullopt));
        ADD_FAILURE() << "no failure";
    } catch (const ApprovalRuleRemoteFailure& f) {
        EXPECT_TRUE(f.retryable());
        EXPECT_EQ(f.message(), KitResources::tr("这台电脑还没有连上，稍后再试。"));
    }
    EXPECT_EQ(liveRules(), 0);

    // A failure that is not retryable stores nothing.
    remote->creates.push_back(std::make_exception_ptr(std::runtime_error("refused")));
    EXPECT_THROW(run(io, store->create(proposal(), std::nullopt)), std::runtime_error);
    EXPECT_EQ(liveRules(), 0);

    // A retryable one queues the rule; the identical rule then comes back without a remote call.
    remote->creates.push_back(failure(true));
    auto queued = run(io, store->create(proposal(), "dev-1"));
    EXPECT_TRUE(queued.pendingSync);
    // The character at index 14 is the version digit of a UUID, so a locally queued rule gets a
    // version 7 id.
    EXPECT_EQ(queued.rule.ruleID[14], '7');
    auto again = run(io, store->create(proposal(), "dev-1"));
    EXPECT_EQ(again, queued);
    // The two calls are the refused one and the retryable one. The request without a computer did
    // not reach the remote, and the repeated request was answered from the stored rule.
    EXPECT_EQ(remote->createCalls.size(), 2u);
    EXPECT_EQ(liveRules(), 1);

    // Without a remote side the rule is queued at once.
    auto offline = makeStore(false);
    EXPECT_TRUE(run(io, offline->create(proposal("npm test"), std::nullopt)).pendingSync);
    // The second store loads the queue saved by the first and adds its own rule, which makes two.
    EXPECT_EQ(offline->pendingCount(), 2u);
}

TEST_F(ApprovalRuleStoreTest, CreateTakesInTheComputersCopy) {
    auto store = makeStore();
    remote->creates.push_back(remoteRule("remote-1"));
    // The rule comes back under the computer's id, so the local database and the computer refer to
    // it by the same name from the start.
    auto created = run(io, store->create(proposal(), "dev-1"));
    EXPECT_FALSE(created.pendingSync);
    EXPECT_EQ(created.rule.ruleID, "remote-1");
    EXPECT_EQ(remote->createCalls.at(0).first, "m-1");
    EXPECT_EQ(remote->createCalls.at(0).second.originDeviceId, "dev-1");
    EXPECT_TRUE(fx.db.cv().approvalRules().find("remote-1"));

    // A conversation this database does not have: the computer's row, nothing stored.
    auto elsewhere = proposal("npm test");
    elsewhere.conversationID = "c-missing";
    auto foreign = remoteRule("remote-2", "c-missing");
    remote->creates.push_back(foreign);
    auto result = run(io, store->create(elsewhere, std::nullopt));
    EXPECT_FALSE(result.pendingSync);
    EXPECT_FALSE(fx.db.cv().approvalRules().find("remote-2"));

    // A returned row the table cannot hold fails the create.
    auto broken = remoteRule("remote-3");
    broken.match_kind = "tool"; // a tool match with a match value breaks the table's rule
    remote->creates.push_back(broken);
    EXPECT_THROW(run(io, store->create(proposal("make"), std::nullopt)), std::exception);
    // Just "remote-1" is left: the failed create neither stored the broken row nor queued the
    // proposal for a later attempt.
    EXPECT_EQ(liveRules(), 1);
}

TEST_F(ApprovalRuleStoreTest, TwoRacingCreatesLeaveOneRule) {
    auto store = makeStore();
    // Holding the calls lets both creates look for an identical rule before either has stored one,
    // which is the race under test.
    remote->holdCalls = true;
    remote->creates.push_back(remoteRule("remote-a"));
    remote->creates.push_back(remoteRule("remote-b"));
    auto first = asio::co_spawn(io, store->create(proposal(), std::nullopt), asio::use_future);
    auto second = asio::co_spawn(io, store->create(proposal(), std::nullopt), asio::use_future);
    io.restart();
    // Poll runs what is ready and returns, whereas run() would block on the closed gate.
    io.poll();
    EXPECT_EQ(remote->createCalls.size(), 2u);
    remote->open();
    io.run();
    // Each caller gets the answer to its own call, but the second merge replaces the identical
    // rule stored by the first, so a single row remains.
    EXPECT_EQ(first.get().rule.ruleID, "remote-a");
    EXPECT_EQ(second.get().rule.ruleID, "remote-b");
    EXPECT_EQ(liveRules(), 1);
    EXPECT_TRUE(fx.db.cv().approvalRules().find("remote-b"));
}

TEST_F(ApprovalRuleStoreTest, RefreshMergesAndDeletesOnlyAfterACompleteAnswer) {
    auto store = makeStore();
    // The remote never lists this rule, so whether it survives shows when a refresh is willing to
    // delete.
    insertRule("stale", 1);
    insertRule("other-conversation", 2, "c-2");
    auto pending = store->queueLocal(proposal(), ApprovalRuleStore::request(proposal(), {}));
    const ApprovalRuleListQuery window{.conversationID = "c-1", .includeExpired = true, .limit = 2};

    // An answer as long as the limit may be cut: it merges but deletes nothing.
    ApprovalRuleListResult full;
    full.rules = {remoteRule("remote-1", "c-elsewhere"), remoteRule("remote-2", "c-elsewhere")};
    // Without a different prefix the two remote rules would be identical, and the second would
    // replace the first during the merge.
    full.rules[1].match_value = "git log";
    remote->lists.push_back(full);
    // The result is the number of rules merged from the answer: two here, and zero for the empty
    // answer further down.
    EXPECT_EQ(run(io, store->refresh("m-1", window)), 2);
    EXPECT_TRUE(fx.db.cv().approvalRules().find("stale"));
    EXPECT_EQ(fx.db.cv().approvalRules().find("remote-1")->conversationID, "c-1"); // mapped onto the query's
    // The pending twin of remote-1 was replaced by the computer's copy.
    EXPECT_FALSE(fx.db.cv().approvalRules().find(pending.rule.ruleID));

    auto later =
        store->queueLocal(proposal("npm test"), ApprovalRuleStore::request(proposal("npm test"), {}));
    // An empty answer is shorter than the limit of 2, so it is complete, and local rules of this
    // conversation that it does not mention are deleted.
    remote->lists.push_back(ApprovalRuleListResult{});
    clock = 20'000;
    EXPECT_EQ(run(io, store->refresh("m-1", window)), 0);
    auto stale = fx.db.cv().approvalRules().find("stale");
    // The row is kept with a deletion time and a higher rev. Rules still in the queue are spared
    // because the computer has not heard of them yet, and rules of another conversation lie
    // outside the query.
    EXPECT_EQ(stale->deletedMs, 20'000);
    EXPECT_EQ(stale->rev, 1);
    EXPECT_TRUE(fx.db.cv().approvalRules().find("remote-1")->deletedMs);
    EXPECT_FALSE(fx.db.cv().approvalRules().find(later.rule.ruleID)->deletedMs); // pending stays
    EXPECT_FALSE(fx.db.cv().approvalRules().find("other-conversation")->deletedMs);

    // A failed listing is passed on to the caller, while a store without a remote side has nothing
    // to fetch and reports zero.
    remote->lists.push_back(std::make_exception_ptr(std::runtime_error("down")));
    EXPECT_THROW(run(io, store->refresh("m-1", window)), std::runtime_error);
    EXPECT_EQ(run(io, makeStore(false)->refresh("m-1", window)), 0);
}

TEST_F(ApprovalRuleStoreTest, Revoke) {
    auto store = makeStore();
    auto queued = store->queueLocal(proposal(), ApprovalRuleStore::request(proposal(), {}));
    auto noMachine = queued.rule;
    noMachine.machineID.reset();
    // Returns the remote failure of a revoke, if there is one, so that its retryable flag and
    // message can be compared. Other exceptions still end the test.
    auto failureOf = [&](ApprovalRuleStore& s,
                         const ApprovalRule& r) -> std::optional<ApprovalRuleRemoteFailure> {
        try {
            run(io, s.revoke(r));
        } catch (const ApprovalRuleRemoteFailure& f) {
            return f;
        }
        return std::nullopt;
    };
    // With a remote side present, a rule without a computer can never be revoked there, so trying
    // again is pointless. The store without a remote side reports a retryable failure for the same
    // rule, which shows that the connection is checked first.
    auto none = failureOf(*store, noMachine);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->retryable());
    EXPECT_EQ(none->message(), KitResources::tr("这条规则没有关联的电脑。"));
    auto offline = makeStore(false);
    auto unreachable = failureOf(*offline, noMachine);
    ASSERT_TRUE(unreachable);
    EXPECT_TRUE(unreachable->retryable());
    EXPECT_TRUE(remote->revokeCalls.empty());

    clock = 30'000;
    // After the remote accepts, the row gets a deletion time and its id leaves the queue, so a
    // later replay cannot create the rule again. The emptied queue is saved as an empty list.
    run(io, store->revoke(queued.rule));
    EXPECT_EQ(remote->revokeCalls.at(0), (std::pair<std::string, std::string>{"m-1", queued.rule.ruleID}));
    EXPECT_EQ(fx.db.cv().approvalRules().find(queued.rule.ruleID)->deletedMs, 30'000);
    EXPECT_EQ(store->pendingCount(), 0u);
    EXPECT_EQ(pendingJSON(), "[]");
}

// Queues one rule for each outcome: accepted by the computer, deleted before the replay, lacking a
// computer, and failing once more.
TEST_F(ApprovalRuleStoreTest, ReplayPending) {
    auto store = makeStore();
    auto accepted = store->queueLocal(proposal(), ApprovalRuleStore::request(proposal(), {}));
    auto deleted =
        store->queueLocal(proposal("npm test"), ApprovalRuleStore::request(proposal("npm test"), {}));
    auto machineless = proposal("make");
    machineless.machineID.reset();
    auto waiting = store->queueLocal(machineless, ApprovalRuleStore::request(machineless, {}));
    auto failing = store->queueLocal(proposal("ls"), ApprovalRuleStore::request(proposal("ls"), {}));
    fx.db.cv().approvalRules().softDelete(5, deleted.rule.ruleID);

    // Without a remote side the replay leaves the queue as it is, so nothing is lost while
    // offline.
    EXPECT_EQ(run(io, makeStore(false)->replayPending()), 0);
    EXPECT_EQ(store->pendingCount(), 4u);

    // The ids are visited in the queue's order; script answers to match.
    std::map<std::string, ScriptedRemote::CreateAnswer> answers{
        {accepted.rule.ruleID, remoteRule("remote-1")},
        {failing.rule.ruleID, failure(true)},
    };
    // The deleted rule and the one without a computer cause no call, so answers are scripted for
    // the other two alone. Ids are visited in sorted order, which differs from run to run, hence
    // the lookup by id.
    for (const auto& id : ApprovalRuleStore::loadPendingIDs(fx.db))
        if (answers.contains(id))
            remote->creates.push_back(answers[id]);
    remote->holdCalls = true;
    auto running = asio::co_spawn(io, store->replayPending(), asio::use_future);
    io.restart();
    io.poll();
    // A second run while one is under way does nothing.
    auto overlapping = asio::co_spawn(io, store->replayPending(), asio::use_future);
    io.poll();
    // The overlapping run has to be finished by now: get() would block the very thread that drives
    // the event loop.
    EXPECT_EQ(overlapping.get(), 0);
    remote->open();
    io.run();
    // Just the accepted rule counts, although two calls were made.
    EXPECT_EQ(running.get(), 1);
    EXPECT_EQ(remote->createCalls.size(), 2u);

    EXPECT_FALSE(fx.db.cv().approvalRules().find(accepted.rule.ruleID));
    EXPECT_TRUE(fx.db.cv().approvalRules().find("remote-1"));
    auto left = ApprovalRuleStore::loadPendingIDs(fx.db);
    // The accepted and the deleted rule have left the queue. The rule without a computer and the
    // one that failed in a retryable way stay for a later run.
    EXPECT_EQ(left, (std::set<std::string>{waiting.rule.ruleID, failing.rule.ruleID}));
}

TEST_F(ApprovalRuleStoreTest, ReplayKeepsARuleQueuedWhileItsRowCannotBeRead) {
    auto store = makeStore();
    const auto queued = store->queueLocal(proposal(), ApprovalRuleStore::request(proposal(), {}));
    // The rules table is out of reach (as while the database is locked); the queue document is not.
    fx.db.execute("ALTER TABLE approval_rule RENAME TO approval_rule_away");
    EXPECT_EQ(run(io, store->replayPending()), 0);
    EXPECT_TRUE(remote->createCalls.empty());
    // A row that cannot be read must not be taken for one that is gone. A deleted rule leaves the
    // queue, but here the id has to stay or the rule would never be sent.
    EXPECT_EQ(store->pendingCount(), 1u);
    EXPECT_EQ(ApprovalRuleStore::loadPendingIDs(fx.db), std::set<std::string>{queued.rule.ruleID});

    // Once the rules read again the queued rule goes up.
    fx.db.execute("ALTER TABLE approval_rule_away RENAME TO approval_rule");
    remote->creates.push_back(remoteRule("remote-1"));
    EXPECT_EQ(run(io, store->replayPending()), 1);
    EXPECT_EQ(remote->createCalls.size(), 1u);
    EXPECT_TRUE(ApprovalRuleStore::loadPendingIDs(fx.db).empty());
}

TEST(ApprovalRuleStoreIDs, UUIDv7Bits) {
    auto id = ApprovalRuleStore::uuidv7(-1);
    ASSERT_EQ(id.size(), 36u);
    // A negative time is treated as zero instead of filling the time digits with sign bits.
    EXPECT_EQ(id.substr(0, 13), "00000000-0000");
    // Repeated because the digits after the time differ between ids, and one lucky value could
    // hide a wrong bit. The time 0x0123456789AB fills the first 12 hex digits exactly, index 14
    // holds the version, and index 19 must be 8, 9, a or b, the values the UUID variant bits
    // allow.
    for (int i = 0; i < 20; ++i) {
        auto u = ApprovalRuleStore::uuidv7(0x0123456789ABLL);
        EXPECT_EQ(u.substr(0, 13), "01234567-89ab");
        EXPECT_EQ(u[14], '7');
        EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
        EXPECT_TRUE(std::none_of(u.begin(), u.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) << u;
    }
}

} // namespace
