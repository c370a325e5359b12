// Taking a mirrored terminal session over from the phone, over the markers a computer's mirror writes:
// which sessions are refused before any call, which calls each agent's road makes and with what, how
// the computer's answers end, and the stop call and the computers' purge keys.

#include "kit/Mirror/TerminalTakeoverError.hpp"
#include "kit/tests/SyncEngineActionsTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using platform::Json;
using TakeoverCase = TerminalTakeoverError::Case;

constexpr const char* takeoverFixtureUUID = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* takeoverFixtureFork = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

Json takeoverFixtureMarker(const std::string& agent, const std::string& nativeId,
                           std::optional<std::string> runningSource = std::nullopt,
                           const std::string& source = "terminal") {
    Json marker = {{"source", source}, {"claudeSessionId", nativeId}, {"readOnly", true}};
    if (!agent.empty())
        marker["agent"] = agent;
    if (runningSource)
        marker["runningSource"] = *runningSource;
    return marker;
}

Json takeoverFixtureMetadata(const Json& marker, const std::string& path = "/srv/project") {
    return {{"path", path}, {"machineId", "m1"}, {"zentrovaMirror", marker}};
}

struct TakeoverFixture : ActionsEngine {
    /// A mirrored session "s1" on computer m1, running as `active` says.
    TakeoverFixture(const Json& metadata, bool active = false, bool withMachine = true) {
        auto record = session("s1", metadata);
        record.active = active;
        install(record);
        if (withMachine)
            installMachine("m1");
    }
    std::exception_ptr takeOver(std::optional<std::string> mode, bool confirmed, bool fork) {
        return attempt([&, mode](SyncCoordinator& engine) -> platform::Async<void> {
            continued = co_await engine.takeOverTerminalSession("s1", mode, confirmed, fork);
        });
    }
    std::optional<std::string> continued;
};

std::optional<TakeoverCase> takeoverFixtureCase(const std::exception_ptr& failure) {
    auto error = thrownAs<TerminalTakeoverError>(failure);
    return error ? std::optional<TakeoverCase>(error->kind) : std::nullopt;
}

TEST(SyncEngineTakeoverTest, SessionsThatCannotBeTakenOverAreRefusedBeforeAnyCall) {
    struct Row {
        const char* what;
        std::optional<Json> metadata; ///< nothing: no session at all
        TakeoverCase refusal;
        bool running = false;
        bool withMachine = true;
    } rows[] = {
        {"no session", std::nullopt, TakeoverCase::sessionUnavailable},
        {"no marker", Json{{"path", "/srv"}, {"machineId", "m1"}}, TakeoverCase::notMirrorSession},
        {"a registry marker",
         takeoverFixtureMetadata(takeoverFixtureMarker("", takeoverFixtureUUID, {}, "registry")),
         TakeoverCase::notMirrorSession},
        {"another agent", takeoverFixtureMetadata(takeoverFixtureMarker(" Gemini ", takeoverFixtureUUID)),
         TakeoverCase::unsupportedAgent},
        {"a dsh id without the prefix",
         takeoverFixtureMetadata(takeoverFixtureMarker("dsh", takeoverFixtureUUID)),
         TakeoverCase::invalidSession},
        {"a dsh id whose rest is no UUID",
         takeoverFixtureMetadata(takeoverFixtureMarker("dsh", "session-42")), TakeoverCase::invalidSession},
        {"a Claude id that is no UUID", takeoverFixtureMetadata(takeoverFixtureMarker("", "abc")),
         TakeoverCase::invalidSession},
        {"a relative path", takeoverFixtureMetadata(takeoverFixtureMarker("", takeoverFixtureUUID), "srv/p"),
         TakeoverCase::invalidSession},
        {"a path climbing out",
         takeoverFixtureMetadata(takeoverFixtureMarker("", takeoverFixtureUUID), "/srv/../etc"),
         TakeoverCase::invalidSession},
        {"a running Claude session unconfirmed, even without the computer's key",
         takeoverFixtureMetadata(takeoverFixtureMarker("", takeoverFixtureUUID, "registry")),
         TakeoverCase::terminalStillRunning, true, false},
        {"a Claude session without the computer's key",
         takeoverFixtureMetadata(takeoverFixtureMarker("", takeoverFixtureUUID, "registry")),
         TakeoverCase::machineUnavailable, false, false},
        {"a dsh session without the computer's key",
         takeoverFixtureMetadata(takeoverFixtureMarker("dsh", std::string("session-") + takeoverFixtureUUID)),
         TakeoverCase::machineUnavailable, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<TakeoverFixture> fixture;
        if (row.metadata) {
            fixture = std::make_unique<TakeoverFixture>(*row.metadata, row.running, row.withMachine);
        } else {
            fixture = std::make_unique<TakeoverFixture>(Json::object(), false);
            fixture->harness.onEngine(
                [](SyncCoordinator& engine) { SyncCoordinatorTestPeer::sessionRecords(engine).clear(); });
        }
        EXPECT_EQ(takeoverFixtureCase(fixture->takeOver(std::nullopt, false, false)), row.refusal);
        EXPECT_TRUE(fixture->rpc->calls.empty());
    }
    TakeoverFixture other(takeoverFixtureMetadata(takeoverFixtureMarker(" Gemini ", takeoverFixtureUUID)));
    auto error = thrownAs<TerminalTakeoverError>(other.takeOver(std::nullopt, false, false));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->detail, "gemini") << "the agent as normalised";
}

TEST(SyncEngineTakeoverTest, ClaudeResumesItsOwnSessionOrForksFirst) {
    struct Row {
        const char* what;
        std::optional<std::string> runningSource;
        bool recordActive;
        std::optional<bool> activity;
        bool confirmed;
        bool forks;
    } rows[] = {
        {"stopped, registry: its own session", "registry", false, std::nullopt, false, false},
        {"stopped, no registry: a fork", std::nullopt, false, std::nullopt, false, true},
        {"running, confirmed: a fork even with registry", "registry", true, std::nullopt, true, true},
        {"a live activity that says stopped wins over the record", "registry", true, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TakeoverFixture fixture(
            takeoverFixtureMetadata(takeoverFixtureMarker("", takeoverFixtureUUID, row.runningSource)),
            row.recordActive);
        if (row.activity)
            fixture.harness.onEngine([&](SyncCoordinator& engine) {
                SyncCoordinatorTestPeer::activities(engine)["s1"].active = *row.activity;
            });
        fixture.rpc->answer = [](const ActionsRealtime::Call& call) {
            if (call.method == "claude-fork-session")
                return Json{{"newClaudeSessionId", takeoverFixtureFork}}.dump();
            return std::string(R"({"type":"success","sessionId":"daemon-1"})");
        };
        EXPECT_FALSE(fixture.takeOver("acceptEdits", row.confirmed, false));
        EXPECT_EQ(fixture.continued, "daemon-1");
        const auto& calls = fixture.rpc->calls;
        ASSERT_EQ(calls.size(), row.forks ? 2u : 1u);
        if (row.forks) {
            EXPECT_EQ(calls[0].method, "claude-fork-session");
            EXPECT_EQ(calls[0].json(),
                      (Json{{"directory", "/srv/project"}, {"claudeSessionId", takeoverFixtureUUID}}));
        }
        const auto& spawn = calls.back();
        EXPECT_EQ(spawn.route, "machine");
        EXPECT_EQ(spawn.id, "m1");
        EXPECT_EQ(spawn.method, "spawn-pelto-session");
        auto params = spawn.json();
        EXPECT_EQ(params["resumeClaudeSessionId"], row.forks ? takeoverFixtureFork : takeoverFixtureUUID);
        EXPECT_EQ(params["agent"], "claude");
        EXPECT_EQ(params["permissionMode"], "acceptEdits");
        EXPECT_EQ(params["approvedNewDirectoryCreation"], false);
    }
}

TEST(SyncEngineTakeoverTest, AForkAnswerWithoutANewUUIDEndsWithoutASpawn) {
    for (const char* reply :
         {R"({"newClaudeSessionId":42})", R"({"newClaudeSessionId":"not-a-uuid"})", "[]", "oops"}) {
        SCOPED_TRACE(reply);
        TakeoverFixture fixture(takeoverFixtureMetadata(takeoverFixtureMarker("", takeoverFixtureUUID)));
        fixture.rpc->answer = [&](const ActionsRealtime::Call&) { return std::string(reply); };
        auto error = thrownAs<TerminalTakeoverError>(fixture.takeOver(std::nullopt, false, false));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, TakeoverCase::forkFailed);
        EXPECT_EQ(error->detail, "unexpected reply");
        EXPECT_EQ(fixture.rpc->methods(), std::vector<std::string>{"claude-fork-session"});
    }
}

TEST(SyncEngineTakeoverTest, SpawnAnswersEndAsTheirTakeoverErrors) {
    struct Row {
        const char* agent;
        const char* reply;
        std::optional<TakeoverCase> refusal; ///< nothing: invalidSpawnResult
        const char* detail;
    } rows[] = {
        {"", R"({"type":"pending","retryAfterMs":300})", TakeoverCase::pending, ""},
        {"", R"({"type":"requestToApproveDirectoryCreation","directory":"/srv/project"})",
         TakeoverCase::directoryMissing, "/srv/project"},
        {"", R"({"type":"error","errorMessage":"session is busy"})", TakeoverCase::spawnFailed,
         "session is busy"},
        {"dsh", R"({"type":"error","errorMessage":"nope"})", TakeoverCase::spawnFailed, "nope"},
        {"", "[]", std::nullopt, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        const std::string nativeId = std::string(row.agent) == "dsh"
                                         ? std::string("session-") + takeoverFixtureUUID
                                         : std::string(takeoverFixtureUUID);
        TakeoverFixture fixture(
            takeoverFixtureMetadata(takeoverFixtureMarker(row.agent, nativeId, "registry")));
        fixture.rpc->answer = [&](const ActionsRealtime::Call&) { return std::string(row.reply); };
        auto failure = fixture.takeOver(std::nullopt, false, false);
        if (!row.refusal) {
            EXPECT_TRUE(isSyncError(failure, SyncError::Code::invalidSpawnResult));
            continue;
        }
        auto error = thrownAs<TerminalTakeoverError>(failure);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, *row.refusal);
        EXPECT_EQ(error->detail, row.detail);
        if (*row.refusal == TakeoverCase::pending) {
            EXPECT_EQ(error->retryAfterMilliseconds, 300);
        }
    }
}

TEST(SyncEngineTakeoverTest, DshResumesItsSessionWithThePrefixAndForksOnlyWhenAsked) {
    const std::string dshId = std::string("session-") + takeoverFixtureUUID;
    for (bool fork : {false, true}) {
        SCOPED_TRACE(fork ? "fork" : "resume");
        TakeoverFixture fixture(takeoverFixtureMetadata(takeoverFixtureMarker("dsh", dshId)), true);
        fixture.rpc->answer = [](const ActionsRealtime::Call&) {
            return std::string(R"({"type":"success","sessionId":"daemon-2"})");
        };
        auto failure = fork ? fixture.attempt([&](SyncCoordinator& engine) -> platform::Async<void> {
            fixture.continued = co_await engine.takeOverTerminalSessionFork("s1");
        })
                            : fixture.takeOver("plan", false, false);
        EXPECT_FALSE(failure);
        EXPECT_EQ(fixture.continued, "daemon-2");
        ASSERT_EQ(fixture.rpc->calls.size(), 1u);
        auto params = fixture.rpc->calls[0].json();
        EXPECT_EQ(params["agent"], "dsh");
        EXPECT_EQ(params["resumeDshSessionId"], dshId);
        EXPECT_FALSE(params.contains("permissionMode"));
        EXPECT_EQ(params.contains("resumeMode"), fork);
        if (fork) {
            EXPECT_EQ(params["resumeMode"], "fork");
        }
    }
    // The fork form on a running Claude session asks for confirmation first.
    TakeoverFixture claude(
        takeoverFixtureMetadata(takeoverFixtureMarker("", takeoverFixtureUUID, "registry")), true);
    EXPECT_EQ(takeoverFixtureCase(claude.attempt([](SyncCoordinator& engine) -> platform::Async<void> {
                  co_await engine.takeOverTerminalSessionFork("s1");
              })),
              TakeoverCase::terminalStillRunning);
}

TEST(SyncEngineTakeoverTest, ADshCallFailureIsBusyOnlyWhenItsTextNamesABusyWriter) {
    struct Row {
        const char* text;
        TakeoverCase refusal;
    } rows[] = {
        {"the session already has an active writer", TakeoverCase::sessionBusy},
        {"connection lost", TakeoverCase::spawnFailed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        TakeoverFixture fixture(takeoverFixtureMetadata(
            takeoverFixtureMarker("dsh", std::string("session-") + takeoverFixtureUUID)));
        fixture.rpc->answer = [&](const ActionsRealtime::Call&) -> std::string {
            throw std::runtime_error(row.text);
        };
        auto error = thrownAs<TerminalTakeoverError>(fixture.takeOver(std::nullopt, false, false));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, row.refusal);
        EXPECT_EQ(error->detail, row.text);
        EXPECT_FALSE(error->busyInfo);
    }
}

TEST(SyncEngineTakeoverTest, CodexContinuesInPlaceOnlyWhenTheResumeNamesTheSameSession) {
    struct Row {
        const char* reply;
        bool continues;
    } rows[] = {
        {R"({"type":"success","sessionId":"s1"})", true},
        {R"({"type":"success","sessionId":"s2"})", false},
        {R"({"type":"pending"})", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        TakeoverFixture fixture(takeoverFixtureMetadata(takeoverFixtureMarker("codex", takeoverFixtureUUID)),
                                true);
        fixture.rpc->answer = [&](const ActionsRealtime::Call&) { return std::string(row.reply); };
        auto failure = fixture.takeOver("plan", true, true);
        EXPECT_EQ(fixture.rpc->methods(), std::vector<std::string>{"resume-pelto-session"});
        if (row.continues) {
            EXPECT_FALSE(failure);
            EXPECT_EQ(fixture.continued, "s1");
            continue;
        }
        auto error = thrownAs<TerminalTakeoverError>(failure);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, TakeoverCase::spawnFailed);
        EXPECT_FALSE(error->detail.empty()) << "the localised sentence that the message stays";
    }
}

TEST(SyncEngineTakeoverTest, StopGoesToTheComputerAndPurgeKeysAreThirtyTwoBytes) {
    ActionsEngine fixture;
    EXPECT_TRUE(
        isSyncError(fixture.attempt([](SyncCoordinator& engine) { return engine.stopSession("m1", "s1"); }),
                    SyncError::Code::machineUnavailable));
    EXPECT_TRUE(fixture.rpc->calls.empty());
    fixture.installMachine("m1", platform::Bytes(32, 1));
    fixture.installMachine("m31", platform::Bytes(31, 2));
    fixture.installMachine("m33", platform::Bytes(33, 3));
    fixture.runOK([](SyncCoordinator& engine) { return engine.stopSession("m1", "s/1"); });
    ASSERT_EQ(fixture.rpc->calls.size(), 1u);
    EXPECT_EQ(fixture.rpc->calls[0].method, "stop-session");
    EXPECT_EQ(fixture.rpc->calls[0].json(), (Json{{"sessionId", "s/1"}}));
    fixture.harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_EQ(engine.machinePurgeDataKeys(),
                  (std::map<std::string, platform::Bytes>{{"m1", platform::Bytes(32, 1)}}));
        EXPECT_EQ(engine.machinePurgeDataKey("m1"), platform::Bytes(32, 1));
        for (const char* id : {"m31", "m33", "nobody"}) {
            try {
                engine.machinePurgeDataKey(id);
                ADD_FAILURE() << id << " handed out";
            } catch (const SyncError& error) {
                EXPECT_EQ(error.code, SyncError::Code::machineUnavailable);
            }
        }
    });
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
