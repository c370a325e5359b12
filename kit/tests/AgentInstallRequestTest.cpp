/*
 * Exercises the JSON boundary of the agent install messages, where malformed input surfaces as
 * platform::JsonError. The first case decodes a request, compares it with an aggregate and encodes
 * it again, then feeds it broken texts. The second case keeps one valid status text and derives
 * its variants from fresh parses of it, so each failure traces back to a single altered field. The
 * status decoded there is later placed in a response to check that the nested form survives a
 * round trip.
 */
#include "kit/Agents/AgentInstallRequest.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using platform::Json;

Json agentParse(const char* text) {
    return platform::json::parse(text);
}

TEST(AgentInstallRequestTest, RequestsDecodeStrictlyAndEncodeOnlyWhatIsSet) {
    // The key "extra" matches no field. Decoding ignores it and encoding loses it, so strictness
    // applies to the known fields and not to additional ones.
    const Json full =
        agentParse(R"({"action":"confirm-node","agent":"dsh","jobId":"j1","accept":true,"extra":1})");
    const auto request = AgentInstallRequest::decode(full);
    EXPECT_EQ(request, (AgentInstallRequest{AgentInstallAction::confirmNode, "dsh", "j1", true}));
    EXPECT_EQ(request.encode(),
              agentParse(R"({"action":"confirm-node","agent":"dsh","jobId":"j1","accept":true})"));
    // Empty optionals must leave no key behind. A null jobId or accept in the output would fail
    // this comparison.
    EXPECT_EQ((AgentInstallRequest{AgentInstallAction::start, "codex", {}, {}}).encode(),
              agentParse(R"({"action":"start","agent":"codex"})"));
    EXPECT_EQ(
        AgentInstallRequest::decode(agentParse(R"({"action":"finish","agent":"a","jobId":null})")).jobId,
        std::nullopt);

    // In order: an unknown action, a missing agent, a string where a boolean belongs, and an array
    // in place of the object.
    for (const char* bad : {R"({"action":"install","agent":"dsh"})", R"({"action":"start"})",
                            R"({"action":"start","agent":"dsh","accept":"yes"})", R"(["start"])"})
        EXPECT_THROW(AgentInstallRequest::decode(agentParse(bad)), platform::JsonError) << bad;
}

TEST(AgentInstallRequestTest, StatusToleratesUnknownPhasesOnlyAndResponsesRoundTrip) {
    // "paused" is not a phase the decoder knows, and it must read as failed instead of rejecting
    // the whole status.
    const char* status = R"({"jobId":"j","agent":"dsh","agentName":"DeepSeek Harness","phase":"paused",
        "steps":[{"id":"s1","title":"Install","state":"running"}],"logTail":["a","b"],"message":"",
        "dryRun":false,"needsNodeConfirm":false})";
    const auto decoded = AgentInstallStatus::decode(agentParse(status));
    EXPECT_EQ(decoded.phase, AgentInstallPhase::failed);
    EXPECT_EQ(decoded.pathHint, std::nullopt);
    ASSERT_EQ(decoded.steps.size(), 1u);
    EXPECT_EQ(decoded.steps[0].state, AgentInstallStepState::running);

    // A null phase falls back like an unknown one, but erasing the key below throws: the key is
    // required even though its value is tolerated.
    Json nullPhase = agentParse(status);
    nullPhase["phase"] = nullptr;
    EXPECT_EQ(AgentInstallStatus::decode(nullPhase).phase, AgentInstallPhase::failed);
    for (const char* key : {"phase", "logTail"}) {
        Json missing = agentParse(status);
        missing.erase(key);
        EXPECT_THROW(AgentInstallStatus::decode(missing), platform::JsonError) << key;
    }
    // The tolerance stops at the phase. An unknown step state rejects the entire status.
    Json badStep = agentParse(status);
    badStep["steps"][0]["state"] = "waiting";
    EXPECT_THROW(AgentInstallStatus::decode(badStep), platform::JsonError);

    AgentInstallStatus withHint = decoded;
    withHint.phase = AgentInstallPhase::installedUnverified;
    withHint.pathHint = "export PATH=\"/x:$PATH\"";
    const AgentInstallResponse response{true, std::nullopt, std::nullopt, withHint};
    EXPECT_EQ(AgentInstallResponse::decode(response.encode()), response);
    // "ok" is the one key a response cannot lack. With false it equals a default-constructed
    // response, and an error without it throws.
    EXPECT_EQ(AgentInstallResponse::decode(agentParse(R"({"ok":false})")), AgentInstallResponse{});
    EXPECT_THROW(AgentInstallResponse::decode(agentParse(R"({"error":"busy"})")), platform::JsonError);

    EXPECT_FALSE(isTerminal(AgentInstallPhase::awaitingLogin));
    EXPECT_TRUE(isTerminal(AgentInstallPhase::installedUnverified));
    EXPECT_EQ(AgentInstallResponse::badResponse().error, "bad-response");
    EXPECT_EQ(title(AgentInstallPhase::ready), KitResources::tr("已就绪"));
}

} // namespace
} // namespace zentrova::kit
