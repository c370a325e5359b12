// Answering an agent's questions from the phone: the question forms a session still waits on, the
// data keys handed to the watch, and the "permission" and "communication" calls as the computer gets
// them, refused without the session's key before anything is sent.

#include "kit/Models/AgentState.hpp"
#include "kit/tests/SyncEngineActionsTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using platform::Json;

/// An agent state whose communications are given as JSON members.
AgentState approvalsFixtureState(const Json& communications, const Json& completed = Json::object()) {
    // Goes through the decoder instead of filling the members by hand, so the cases also cover how
    // a missing "kind" or "createdAt" is read. Leaving out completed means that nothing has been
    // answered yet.
    return AgentState::decode(
        Json{{"communications", communications}, {"completedCommunications", completed}});
}

// Keeps the order of the summaries, so comparing the result with a vector checks the sorting as
// well as the selection.
std::vector<std::string> approvalsFixtureIds(const std::vector<AgentCommunicationSummary>& summaries) {
    std::vector<std::string> ids;
    for (const auto& summary : summaries)
        ids.push_back(summary.id);
    return ids;
}

TEST(SyncEngineApprovalsTest, PendingFormsAreListedByKindAndAnswerabilityOldestFirst) {
    ActionsEngine fixture;
    auto record = fixture.session("s1", Json{{"path", "/srv/p"}});
    // The record has to be live, because a session that is not live lists no communications at
    // all.
    record.active = true;
    fixture.install(record);
    // Seven communications go in and four come out. "plain" has an option to pick, and the
    // question of "customOnly" does not forbid custom text. "closed" forbids it and offers no
    // options, "empty" has no questions, and "answered" is in the completed map. Those three are
    // dated 10 to 12, so one that slipped through would show up between "noDate" at 0 and "noKind"
    // at 20.
    const Json communications = {
        {"plain",
         {{"kind", "form"},
          {"createdAt", 30},
          {"form", {{"questions", {{{"options", {{{"label", "a"}}}}}}}}}}},
        {"noKind", {{"createdAt", 20}}},
        {"noDate", {{"kind", "notice"}}},
        {"customOnly", {{"kind", "form"}, {"createdAt", 40}, {"form", {{"questions", {Json::object()}}}}}},
        {"closed",
         {{"kind", "form"}, {"createdAt", 10}, {"form", {{"questions", {{{"allowCustom", false}}}}}}}},
        {"empty", {{"kind", "form"}, {"createdAt", 11}, {"form", {{"questions", Json::array()}}}}},
        {"answered", {{"kind", "notice"}, {"createdAt", 12}}},
    };
    fixture.harness.onEngine([&](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::agentStates(engine)["s1"] =
            approvalsFixtureState(communications, {{"answered", {{"status", "answered"}}}});
        auto pending = engine.pendingCommunications("s1");
        // Without a date a communication counts as made at 0; a form needs an answerable question.
        EXPECT_EQ(approvalsFixtureIds(pending),
                  (std::vector<std::string>{"noDate", "noKind", "plain", "customOnly"}));
        // Stops here on a wrong count, since the checks below index up to 3.
        ASSERT_EQ(pending.size(), 4u);
        EXPECT_EQ(pending[0].createdAt, 0);
        EXPECT_EQ(pending[1].kind, "form") << "a communication without a kind is shown as a form";
        EXPECT_EQ(pending[2].sessionId, "s1");
        // The summary also carries the communication itself, equal to the decoded one in the agent
        // state.
        EXPECT_EQ(pending[3].communication,
                  SyncCoordinatorTestPeer::agentStates(engine)["s1"].communications->at("customOnly"));
    });
}

// The activity's flag decides when there is an activity, and the record's own flag when there is
// none. Without a record neither counts, so even a live activity lists nothing.
TEST(SyncEngineApprovalsTest, SessionsNotLiveOrUnknownListNoForms) {
    struct Case {
        const char* what;
        bool recorded;
        bool recordActive;
        // Empty means that no activity is stored at all, which is not the same as one stored as
        // inactive.
        std::optional<bool> activity;
        std::size_t listed;
    } cases[] = {
        {"a live session", true, true, std::nullopt, 1},
        {"a live activity wins over an inactive record", true, false, true, 1},
        {"an inactive activity wins over an active record", true, true, false, 0},
        {"an inactive record without activity", true, false, std::nullopt, 0},
        {"a session without a record", false, true, true, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A new engine for each case keeps the record and activity of one case out of the next.
        ActionsEngine fixture;
        auto record = fixture.session("s1", Json::object());
        record.active = k.recordActive;
        if (k.recorded)
            fixture.install(record);
        fixture.harness.onEngine([&](SyncCoordinator& engine) {
            // A notice needs no answerable question, so whether it is listed depends here on the
            // session alone.
            SyncCoordinatorTestPeer::agentStates(engine)["s1"] =
                approvalsFixtureState({{"q", {{"kind", "notice"}}}});
            if (k.activity)
                SyncCoordinatorTestPeer::activities(engine)["s1"].active = *k.activity;
            EXPECT_EQ(engine.pendingCommunications("s1").size(), k.listed);
        });
    }
}

TEST(SyncEngineApprovalsTest, WatchKeysAreTheThirtyTwoByteDataKeysOnly) {
    ActionsEngine fixture;
    // The last argument is the byte that fills the session's data key, so the key of s1 is 32
    // bytes of 3.
    fixture.install(fixture.session("s1", std::nullopt, 3));
    fixture.harness.onEngine([&](SyncCoordinator& engine) {
        // This session does have a data key, but one of 16 bytes, so it is left out for the key's
        // length and not for being unknown.
        SyncCoordinatorTestPeer::sessionCryptos(engine).insert_or_assign(
            "short", SessionCrypto(std::make_shared<DataKeySessionEncryptor>(platform::Bytes(16, 1))));
        // The repeated "s1" gives one entry, and the unknown id is skipped without failing the
        // whole request.
        auto keys = engine.dataKeysForWatch({"s1", "short", "unknown", "s1"});
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys.at("s1"), platform::Bytes(32, 3));
        EXPECT_TRUE(engine.dataKeysForWatch({}).empty());
    });
}

TEST(SyncEngineApprovalsTest, DecisionsAndAnswersGoToTheSessionAsTheComputerReadsThem) {
    ActionsEngine fixture;
    const auto record = fixture.session("s1", Json::object(), 5);
    fixture.install(record);
    std::vector<ApprovalSummary> before;
    fixture.harness.onEngine([&](SyncCoordinator& engine) {
        ApprovalSummary shown;
        shown.id = "req-1";
        shown.sessionId = "s1";
        SyncCoordinatorTestPeer::snapshot(engine).approvals = {shown};
        // A copy taken before the calls, which the end of the test compares with the approvals
        // after them.
        before = engine.approvals();
    });

    SyncPermissionDecision decision;
    decision.id = "req-1";
    decision.approved = true;
    decision.decision = "approved";
    decision.allowTools = std::vector<std::string>{"Bash"};
    // The request id passed beside the decision does not reach the computer: the call checked
    // below carries "req-1", which comes from decision.id.
    fixture.runOK([&](SyncCoordinator& engine) { return engine.approve("s1", "ignored", decision); });
    AgentQuestionAnswer picked;
    // The same option twice must arrive twice; answers are not deduplicated on the way.
    picked.options = std::vector<std::string>{"yes", "yes"};
    AgentQuestionAnswer typed;
    typed.custom = "later";
    fixture.runOK([&](SyncCoordinator& engine) {
        // The last argument becomes the call's "kind". The "status" seen below is not passed here;
        // the engine adds it.
        return engine.answerCommunication("s1", "form-9", {{"q1", picked}, {"q2", typed}}, "question");
    });

    ASSERT_EQ(fixture.rpc->calls.size(), 2u);
    const auto& permission = fixture.rpc->calls[0];
    EXPECT_EQ(permission.route, "session");
    EXPECT_EQ(permission.id, "s1");
    EXPECT_EQ(permission.method, "permission");
    // Compared as a whole object, so a member of the decision that was left unset but sent anyway
    // would fail here.
    EXPECT_EQ(
        permission.json(),
        (Json{{"id", "req-1"}, {"approved", true}, {"decision", "approved"}, {"allowTools", {"Bash"}}}));
    const auto& answer = fixture.rpc->calls[1];
    EXPECT_EQ(answer.method, "communication");
    // Compared as text, which fixes the order of the keys too. The part of an answer that was not
    // given is left out rather than sent as null: q1 has no "custom" and q2 has no "options".
    EXPECT_EQ(answer.params, R"({"id":"form-9","kind":"question","status":"answered","answers":)"
                             R"({"q1":{"options":["yes","yes"]},"q2":{"custom":"later"}}})");
    // Sealed with the session's own key: the key opens what the encryptor seals.
    const auto sealed = permission.encryptor->encrypt(platform::bytesOf("{}"));
    EXPECT_EQ(fixture.cryptoOf(record).encryptor()->decrypt(sealed), (platform::Bytes{'{', '}'}));
    fixture.harness.onEngine([&](SyncCoordinator& engine) {
        EXPECT_EQ(engine.approvals(), before) << "nothing is marked until the computer publishes";
    });
}

TEST(SyncEngineApprovalsTest, WithoutTheSessionKeyNothingIsSent) {
    ActionsEngine fixture;
    // No session is installed, so "nobody" has no key. The two calls refuse with different codes:
    // approving gives approvalUnavailable, answering gives sessionUnavailable.
    EXPECT_TRUE(isSyncError(fixture.attempt([](SyncCoordinator& engine) {
        return engine.approve("nobody", "r", SyncPermissionDecision{});
    }),
                            SyncError::Code::approvalUnavailable));
    EXPECT_TRUE(isSyncError(fixture.attempt([](SyncCoordinator& engine) {
        return engine.answerCommunication("nobody", "c", {}, "form");
    }),
                            SyncError::Code::sessionUnavailable));
    EXPECT_TRUE(fixture.rpc->calls.empty());
}

TEST(SyncEngineApprovalsTest, TheTransportsFailureReachesTheCaller) {
    ActionsEngine fixture;
    // The session needs its key here, or approve would refuse with approvalUnavailable before it
    // reached the transport.
    fixture.install(fixture.session("s1", Json::object()));
    fixture.rpc->answer = [](const ActionsRealtime::Call&) -> std::string {
        throw SyncError::of(SyncError::Code::machineUnavailable);
    };
    // The code thrown by the transport has to come through as it is, not turned into
    // approvalUnavailable.
    EXPECT_TRUE(isSyncError(fixture.attempt([](SyncCoordinator& engine) {
        return engine.approve("s1", "r", SyncPermissionDecision{});
    }),
                            SyncError::Code::machineUnavailable));
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
