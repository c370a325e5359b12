// The capability calls as machine remote calls of the sync engine through the local relay, answered
// by the scripted computer side (testing/relay/routes/rpc-daemon.js), which opens our parameters and
// seals its answers with testing/relay/sealing.js.

#include "kit/Capabilities/CapabilityRPC.hpp"
#include "kit/Capabilities/CapabilityRPCError.hpp"
#include "kit/Capabilities/CustomAcpRPC.hpp"
#include "kit/Capabilities/SkillSummary.hpp"
#include "kit/Capabilities/SyncCapabilityCalls.hpp"
#include "kit/Capabilities/TaskPreset.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/tests/SyncEngineTasksRelay.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::kit;
using namespace std::chrono_literals;
using zentrova::platform::Json;

namespace {

// Joins the relay with the calls under test. A test first scripts the computer's answer to a
// method, then calls that method, and afterwards can look at the parameters the computer side
// opened.
class CapabilityCallsIntegrationTest : public ::testing::Test {
protected:
    CapabilityCallsIntegrationTest()
        : calls(std::make_unique<SyncCapabilityCalls>(relay.engine)) {}

    void script(std::string_view method, const Json& answers) { relay.script(machineId, method, answers); }
    // Runs one capability call to its end and returns the raw answer text. The coroutine writes
    // into a local through a reference and the local is read straight after, so this depends on
    // run() not returning before the coroutine has finished.
    std::string call(std::string_view method, const Json& params) {
        std::string answer;
        relay.run([&]() -> platform::Async<void> {
            auto bytes =
                co_await calls->capabilityCall(machineId, std::string(method), CapabilityRPC::json(params));
            answer.assign(bytes.begin(), bytes.end());
        });
        return answer;
    }
    /// The parameters the computer side opened for the last call, without the fields the realtime
    /// client adds on the wire.
    Json lastOpenedParams() { return relay.lastOpenedParams(); }

    const std::string machineId = sync_engine_testing::SyncEngineTasksRelay::machineId;
    // Must stay declared before calls: members are built in this order, and the constructor hands
    // the relay's engine to calls. Destruction runs the other way, so the relay also outlives
    // them.
    sync_engine_testing::SyncEngineTasksRelay relay;
    std::unique_ptr<SyncCapabilityCalls> calls;
};

} // namespace

// Sends each listed method with its parameters through the relay and compares both directions with
// what was put in. The expected parameters are the same value that was sent, so this proves
// unchanged transport and not the layout that helpers such as addParams produce.
TEST_F(CapabilityCallsIntegrationTest, EveryCallTravelsSealedAndItsAnswerReads) {
    // The non-ASCII placeholder in the prompt also has to survive sealing and opening.
    const TaskPreset preset{"p1",         "Build", "codex",   "/w/a",          "gpt-5",
                            std::nullopt, "high",  "guarded", "Do {任务描述}", 0};
    const Json presetAnswer = Json::parse(R"({"id":"p1","name":"Build","agent":"codex"})");
    struct Case {
        std::string_view method;
        Json params;
        Json answer;
    };
    const Case cases[] = {
        {CapabilityRPC::presetList, Json::object(), Json{{"presets", Json::array({presetAnswer})}}},
        {CapabilityRPC::presetAdd, TaskPresetRPC::addParams(preset, "workspace-write"), presetAnswer},
        {CapabilityRPC::presetUpdate, TaskPresetRPC::updateParams(preset), presetAnswer},
        {CapabilityRPC::presetRemove, Json{{"id", "p1"}}, Json{{"ok", true}}},
        {CapabilityRPC::skillList, Json::object(), Json::parse(R"({"skills":[{"id":"s","name":"S"}]})")},
        {CapabilityRPC::skillCapabilities, Json::object(), Json::parse(R"({"agents":[{"agent":"claude"}]})")},
        {CapabilityRPC::skillImport, Json{{"source", "/tmp/skill/x"}}, Json::parse(R"({"id":"s2"})")},
        {CapabilityRPC::skillRemove, Json{{"id", "s"}}, Json{{"ok", true}}},
        {CapabilityRPC::skillSetEnabled, Json{{"id", "s"}, {"agent", "claude"}, {"enabled", true}},
         Json{{"ok", true}}},
        {CapabilityRPC::customAcpList, Json::object(),
         Json::parse(R"({"backends":[{"id":"a","name":"A"}]})")},
        {CapabilityRPC::customAcpAdd, Json{{"name", "A"}, {"command", "/bin/a"}},
         Json::parse(R"({"id":"a","name":"A"})")},
        {CapabilityRPC::customAcpRemove, Json{{"id", "a"}}, Json{{"ok", true}}},
        {CapabilityRPC::customAcpTest, CustomAcpRPC::testParams(" /bin/a ", {"acp"}, std::string("/w")),
         Json::parse(R"({"ok":true,"capabilities":{"agentCapabilities":{"loadSession":true}}})")},
    };
    for (const auto& c : cases) {
        // The script is a list of answers, here with a single entry, and must be in place before
        // the call is made.
        script(c.method, Json::array({Json{{"answer", c.answer}}}));
        const std::string answer = call(c.method, c.params);
        // Compared as JSON values, so key order and escaping on the way make no difference.
        EXPECT_EQ(lastOpenedParams(), c.params) << c.method;
        EXPECT_EQ(Json::parse(answer), c.answer) << c.method;
    }
    // The answers read through the readers of each call.
    EXPECT_EQ(TaskPresetRPC::parseList(call(CapabilityRPC::presetList, Json::object())).at(0).id, "p1");
    // Nothing is scripted again from here on: the answers set in the loop must still serve a
    // second call. The import answer holds only the id "s2", so the reader has to fall back to the
    // id for the name.
    EXPECT_EQ(SkillRPC::parseImport(call(CapabilityRPC::skillImport, Json::object())).name, "s2");
    const auto report = CustomAcpRPC::parseTest(
        call(CapabilityRPC::customAcpTest, CustomAcpRPC::testParams("a", {}, std::nullopt)), 0.5);
    EXPECT_TRUE(report.passed);
    // The answer confirms loadSession, and the second chip must reflect that.
    EXPECT_TRUE(report.chips.at(1).confirmed);
}

TEST_F(CapabilityCallsIntegrationTest, AnUnknownMethodOnTheComputerReadsAsAnOutdatedApplication) {
    // The capitals and the method name after the colon are part of the test: the text must be
    // recognised although it is not the plain "method not found".
    script(CapabilityRPC::skillList, Json::array({Json{{"error", "RPC Method Not Found: skill-list"}}}));
    try {
        SkillRPC::parseList(call(CapabilityRPC::skillList, Json::object()));
        // Without this line the test would pass silently if no exception came, because the checks
        // sit in the handler.
        FAIL() << "the answer should fail";
    } catch (const CapabilityRPCError& error) {
        EXPECT_EQ(error.kind(), CapabilityRPCError::Kind::remote);
        EXPECT_TRUE(error.isUnsupportedByComputer());
        // The user sees the same friendly text as for the bare message, so the method name does
        // not reach the description.
        EXPECT_EQ(error.errorDescription(), CapabilityRPCError::friendly("method not found"));
    }
    // A machine the engine does not know fails as a SyncError, not as a CapabilityRPCError, so
    // callers have to expect both types.
    EXPECT_THROW(relay.run([&]() -> platform::Async<void> {
        co_await calls->capabilityCall("machine-unknown", "skill-list", "{}");
    }),
                 SyncError);
}
