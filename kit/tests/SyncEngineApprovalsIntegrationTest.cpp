// The engine's session and computer calls through the local relay's realtime channel, answered by the
// relay's scripted daemon (testing/relay/routes/rpc-daemon.js), which opens each call's parameters with
// the key the test gave it: what the computer reads, what its answers become, and that a call refused
// for want of a key never reaches the relay.

#include "kit/tests/SyncEngineActionsTestSupport.hpp"
#include "platform/crypto/Bytes.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using platform::Json;

// Returns void because ASSERT_EQ needs that. A failed assertion leaves only this helper, and the
// calling test runs on.
void approvalsRelayControl(const zentrova::testing::LocalRelay& relay, const std::string& path,
                           const Json& body) {
    ASSERT_EQ(relay.request("POST", path, body.dump()).status, 200) << path;
}

// Fetches the journal afresh each time, so a caller sees the calls made up to that moment, in
// order.
Json approvalsRelayCalls(const zentrova::testing::LocalRelay& relay) {
    return platform::json::parse(relay.request("GET", "/__rpc/journal").body)["calls"];
}

// Makes two calls that must be refused locally, then four that reach the relay, and finally
// compares the relay's opened journal with what was asked. Since the refused calls leave no entry,
// indexes 0 to 3 belong to the four later calls.
TEST(SyncEngineApprovalsIntegrationTest, TheComputerReadsTheCallsAsSentAndItsAnswersComeBack) {
    // Declared before the fixture, so it is destroyed after the engine that talks to it.
    zentrova::testing::LocalRelay relay;
    ActionsEngine fixture;
    // The fill byte 7 here and the 9 for the machine must match the keys registered with the relay
    // below; otherwise the daemon could not open the parameters.
    fixture.install(fixture.session("s1", Json::object(), 7));
    fixture.installMachine("m1", platform::Bytes(32, 9));
    approvalsRelayControl(relay, "/__rpc/keys",
                          {{"id", "s1"}, {"dataKey", platform::Hex::encode(platform::Bytes(32, 7))}});
    approvalsRelayControl(relay, "/__rpc/keys",
                          {{"id", "m1"}, {"dataKey", platform::Hex::encode(platform::Bytes(32, 9))}});
    approvalsRelayControl(relay, "/__rpc/script",
                          {{"id", "m1"},
                           {"method", "spawn-pelto-session"},
                           {"answers", {{{"answer", {{"type", "success"}, {"sessionId", "new-1"}}}}}}});
    // The daemon will answer this call, but with `success` false, which the engine must turn into
    // an error later on.
    approvalsRelayControl(
        relay, "/__rpc/script",
        {{"id", "s1"}, {"method", "killSession"}, {"answers", {{{"answer", {{"success", false}}}}}}});
    auto transport = actionsRelayChannel(fixture, relay);
    ASSERT_TRUE(transport);

    // Refused for want of a key: nothing reaches the relay.
    EXPECT_TRUE(isSyncError(fixture.attempt([](SyncCoordinator& engine) {
        return engine.approve("other", "r", SyncPermissionDecision{});
    }),
                            SyncError::Code::approvalUnavailable));
    // The same missing session gives a different code here: `sessionUnavailable`, where an
    // approval gives `approvalUnavailable`.
    EXPECT_TRUE(isSyncError(fixture.attempt([](SyncCoordinator& engine) {
        return engine.answerCommunication("other", "c", {}, "form");
    }),
                            SyncError::Code::sessionUnavailable));
    EXPECT_TRUE(approvalsRelayCalls(relay).empty());

    // All four members set here are expected unchanged in the first journal entry, including
    // `approved` as an explicit false.
    SyncPermissionDecision decision;
    decision.id = "req-1";
    decision.approved = false;
    decision.reason = "not now";
    decision.decision = "denied";
    fixture.runOK([&](SyncCoordinator& engine) { return engine.approve("s1", "req-1", decision); });
    AgentQuestionAnswer answer;
    answer.options = std::vector<std::string>{"B"};
    fixture.runOK([&](SyncCoordinator& engine) {
        return engine.answerCommunication("s1", "form-1", {{"q1", answer}}, "form");
    });
    SpawnResult spawned;
    // The arguments passed as nullopt must be absent from the parameters checked below, while the
    // final false is sent explicitly and "gpt" arrives as `modelMode`.
    fixture.runOK([&](SyncCoordinator& engine) -> platform::Async<void> {
        spawned = co_await engine.spawnSession("m1", "/srv/p", SyncAgent::codex, std::nullopt, std::nullopt,
                                               "gpt", std::nullopt, false);
    });
    EXPECT_EQ(spawned, (SpawnResult{SpawnResult::Success{"new-1"}}));
    // Unlike the two refusals above, this call does reach the computer. The error comes from its
    // `success` false answer, so the call still counts as the fourth journal entry.
    EXPECT_TRUE(isSyncError(fixture.attempt([](SyncCoordinator& engine) { return engine.killSession("s1"); }),
                            SyncError::Code::sessionUnavailable));

    const auto calls = approvalsRelayCalls(relay);
    // Asserted, not just expected, because the checks below index up to entry 3.
    ASSERT_EQ(calls.size(), 4u);
    // Opens a copy of entry i, and checks on the way that the call carried a language before
    // dropping it.
    auto params = [&](std::size_t i) {
        Json opened = calls[i]["params"];
        // The transport's own additions: the submission id and the interface language.
        opened.erase("_submissionId");
        EXPECT_TRUE(opened["meta"].contains("lang"));
        opened.erase("meta");
        return opened;
    };
    EXPECT_EQ(calls[0]["id"], "s1");
    EXPECT_EQ(calls[0]["method"], "permission");
    EXPECT_EQ(params(0),
              (Json{{"id", "req-1"}, {"approved", false}, {"reason", "not now"}, {"decision", "denied"}}));
    EXPECT_EQ(calls[1]["method"], "communication");
    // The engine adds the status "answered" itself; the kind is the "form" argument, and the
    // answers stay keyed by question id, so q1 holds the option B.
    EXPECT_EQ(params(1), (Json{{"id", "form-1"},
                               {"kind", "form"},
                               {"status", "answered"},
                               {"answers", {{"q1", {{"options", {"B"}}}}}}}));
    EXPECT_EQ(calls[2]["id"], "m1");
    EXPECT_EQ(calls[2]["method"], "spawn-pelto-session");
    EXPECT_EQ(params(2), (Json{{"type", "spawn-in-directory"},
                               {"directory", "/srv/p"},
                               {"approvedNewDirectoryCreation", false},
                               {"agent", "codex"},
                               {"modelMode", "gpt"}}));
    EXPECT_EQ(calls[3]["method"], "killSession");
    // Stopping a session sends nothing beyond the transport's own additions.
    EXPECT_EQ(params(3), Json::object());
    fixture.harness.run([&]() -> platform::Async<void> { co_await transport->disconnect(); });
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
