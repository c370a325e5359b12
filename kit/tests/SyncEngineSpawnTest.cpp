// Starting and ending a session on a computer from the phone: the spawn request as the computer gets
// it, its answer handed back as read, and the kill call's answer.

#include "kit/tests/SyncEngineActionsTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using platform::Json;

TEST(SyncEngineSpawnTest, TheRequestKeepsFalseAndLeavesAbsentModesOut) {
    ActionsEngine fixture;
    fixture.installMachine("m1");
    fixture.rpc->answer = [](const ActionsRealtime::Call&) {
        return std::string(R"({"type":"success","sessionId":"new-1"})");
    };
    SpawnResult result;
    fixture.runOK([&](SyncCoordinator& engine) -> platform::Async<void> {
        result = co_await engine.spawnSession("m1", "/srv/a b", SyncAgent::unknown, std::nullopt,
                                              std::nullopt, std::nullopt, std::nullopt, false);
    });
    fixture.runOK([&](SyncCoordinator& engine) -> platform::Async<void> {
        co_await engine.spawnSession("m1", "/srv/p", std::string("claude"), "plan", "workspace-write", "opus",
                                     "high", true);
    });
    EXPECT_EQ(result, (SpawnResult{SpawnResult::Success{"new-1"}}));
    ASSERT_EQ(fixture.rpc->calls.size(), 2u);
    EXPECT_EQ(fixture.rpc->calls[0].route, "machine");
    EXPECT_EQ(fixture.rpc->calls[0].id, "m1");
    EXPECT_EQ(fixture.rpc->calls[0].method, "spawn-pelto-session");
    EXPECT_EQ(fixture.rpc->calls[0].params, R"({"type":"spawn-in-directory","directory":"\/srv\/a b",)"
                                            R"("approvedNewDirectoryCreation":false,"agent":"unknown"})");
    EXPECT_EQ(fixture.rpc->calls[1].json(), (Json{{"type", "spawn-in-directory"},
                                                  {"directory", "/srv/p"},
                                                  {"approvedNewDirectoryCreation", true},
                                                  {"agent", "claude"},
                                                  {"permissionMode", "plan"},
                                                  {"sandboxMode", "workspace-write"},
                                                  {"modelMode", "opus"},
                                                  {"effortLevel", "high"}}));
}

TEST(SyncEngineSpawnTest, EveryAnswerOfTheComputerIsReadAsItsResult) {
    struct Case {
        const char* reply;
        std::optional<SpawnResult> result; ///< nothing: invalidSpawnResult
    } cases[] = {
        {R"({"type":"pending"})", SpawnResult{SpawnResult::Pending{1000}}},
        {R"({"type":"success"})", SpawnResult{SpawnResult::Failed{"Unknown spawn failure"}}},
        {R"({"type":"requestToApproveDirectoryCreation"})",
         SpawnResult{SpawnResult::DirectoryConfirmationRequired{""}}},
        {R"({"error":"busy"})", SpawnResult{SpawnResult::Failed{"busy"}}},
        {R"({"error":""})", std::nullopt},
        {R"([{"type":"success","sessionId":"x"}])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.reply);
        ActionsEngine fixture;
        fixture.installMachine("m1");
        fixture.rpc->answer = [&](const ActionsRealtime::Call&) { return std::string(k.reply); };
        std::optional<SpawnResult> result;
        auto failure = fixture.attempt([&](SyncCoordinator& engine) -> platform::Async<void> {
            result = co_await engine.spawnSession("m1", "/srv", SyncAgent::codex, std::nullopt, std::nullopt,
                                                  std::nullopt, std::nullopt, false);
        });
        if (k.result) {
            EXPECT_EQ(result, k.result);
        } else {
            EXPECT_TRUE(isSyncError(failure, SyncError::Code::invalidSpawnResult));
        }
    }
}

TEST(SyncEngineSpawnTest, WithoutTheKeysNothingIsSent) {
    ActionsEngine fixture;
    EXPECT_TRUE(isSyncError(fixture.attempt([](SyncCoordinator& engine) -> platform::Async<void> {
        co_await engine.spawnSession("m-unknown", "/srv", SyncAgent::claude, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, false);
    }),
                            SyncError::Code::machineUnavailable));
    EXPECT_TRUE(
        isSyncError(fixture.attempt([](SyncCoordinator& engine) { return engine.killSession("s-unknown"); }),
                    SyncError::Code::sessionUnavailable));
    EXPECT_TRUE(fixture.rpc->calls.empty());
}

TEST(SyncEngineSpawnTest, AKillSucceedsOnlyWhenTheComputerSaysSo) {
    struct Case {
        const char* reply;
        enum { ok, refused, undecodable } outcome;
    } cases[] = {
        {R"({"success":true})", Case::ok},
        {R"({"success":false,"message":"not running"})", Case::refused},
        {R"({})", Case::undecodable},
        {R"({"success":"yes"})", Case::undecodable},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.reply);
        ActionsEngine fixture;
        fixture.install(fixture.session("s1", Json::object()));
        fixture.rpc->answer = [&](const ActionsRealtime::Call&) { return std::string(k.reply); };
        auto failure = fixture.attempt([](SyncCoordinator& engine) { return engine.killSession("s1"); });
        ASSERT_EQ(fixture.rpc->calls.size(), 1u);
        EXPECT_EQ(fixture.rpc->calls[0].route, "session");
        EXPECT_EQ(fixture.rpc->calls[0].method, "killSession");
        EXPECT_EQ(fixture.rpc->calls[0].params, "{}");
        switch (k.outcome) {
        case Case::ok:
            EXPECT_FALSE(failure);
            break;
        case Case::refused:
            EXPECT_TRUE(isSyncError(failure, SyncError::Code::sessionUnavailable));
            break;
        case Case::undecodable:
            EXPECT_TRUE(thrownAs<platform::JsonError>(failure));
            break;
        }
    }
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
