/*
 * Pins how a whole agent-state document moves between JSON text and AgentState. Two decoding
 * policies stand side by side: some keys vanish quietly when their value is unusable, while others
 * make the entire decode throw AgentStateDecodeError with a code and a dotted path. The rest
 * checks that null means absent, that an encoded state decodes to an equal one, and that equality
 * ignores the order of object members. Every test builds its states from literal text and shares
 * nothing with the others, so they can run in any order.
 */
#include "kit/Models/AgentState.hpp"

#include "kit/Models/AgentStateDecodeError.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
namespace json = zentrova::platform::json;

TEST(AgentStateTest, EmptyAndAllNullDocumentsHaveNoKeys) {
    auto empty = AgentState::decodeText("{}");
    EXPECT_EQ(empty, AgentState{});
    EXPECT_EQ(empty.encode(), Json::object());

    // Null counts as absent even for the keys that are strict about wrong types: all twelve known
    // keys set to null must give a state equal to a default-built one.
    auto nulls = AgentState::decodeText(
        R"({"codexContinuation":null,"controlledByUser":null,"usageLimits":null,"activeSubAgents":null,
            "currentTool":null,"limitHint":null,"subagentRuns":null,"communications":null,
            "completedCommunications":null,"requests":null,"completedRequests":null,"agentGoalStatus":null})");
    EXPECT_EQ(nulls, AgentState{});
}

TEST(AgentStateTest, TolerantKeysDropOnlyThemselves) {
    // Four unusable values sit beside one good one. controlledByUser is the control: it must still
    // arrive as true, which shows that a bad neighbour costs its own key and not the document.
    auto state = AgentState::decodeText(R"({
        "currentTool": "   ",
        "limitHint": {"kind": " \n "},
        "subagentRuns": "not a list",
        "codexContinuation": {"state": "failed"},
        "controlledByUser": true})");
    EXPECT_EQ(state.currentTool, std::nullopt);
    // AgentLimitHint::decode throws on a blank kind, so the document decoder has to absorb that
    // error here and leave the hint unset.
    EXPECT_EQ(state.limitHint, std::nullopt);
    EXPECT_EQ(state.subagentRuns, std::nullopt);
    EXPECT_EQ(state.codexContinuation, std::nullopt);
    EXPECT_EQ(state.controlledByUser, true);

    // The accepted short forms: a bare string for currentTool becomes the tool's name with no
    // start time, and a null reason reads the same as a missing one.
    auto good = AgentState::decodeText(R"({"currentTool":"Bash",
        "codexContinuation":{"state":"sent","reason":null},"subagentRuns":["x",null,{"id":"r1"}]})");
    ASSERT_TRUE(good.currentTool);
    EXPECT_EQ(good.currentTool->name, "Bash");
    EXPECT_EQ(good.currentTool->startedAt, std::nullopt);
    ASSERT_TRUE(good.codexContinuation);
    EXPECT_EQ(good.codexContinuation->state, CodexContinuationDelivery::State::sent);
    EXPECT_EQ(good.codexContinuation->submissionId, std::nullopt);
    EXPECT_EQ(good.codexContinuation->reason, std::nullopt);
    ASSERT_TRUE(good.subagentRuns);
    EXPECT_EQ(good.subagentRuns->size(), 3u); // odd elements become id-less runs that clean() drops
    // Decoding keeps all three elements, "x", null and the object, so the list's length survives;
    // clean() then leaves the one run that has an id, r1.
    EXPECT_EQ(SubagentRun::clean(good.subagentRuns).size(), 1u);
}

TEST(AgentStateTest, StrictKeysFailTheWholeDocument) {
    // Each text breaks one strict rule, from a root that is not an object to a wrong type deep
    // inside a map entry. 18446744073709551616 is 2^64, one past the largest unsigned 64-bit
    // value, so createdAt cannot hold it. The last text is not JSON at all and must surface as the
    // same exception type.
    const char* cases[] = {
        "[]",
        R"({"controlledByUser":"true"})",
        R"({"controlledByUser":1})",
        R"({"usageLimits":{"windows":[{"resetsAt":1.5}]}})",
        R"({"communications":{"c1":{"form":"questions"}}})",
        R"({"communications":{"c1":{"form":{"questions":[{"multiSelect":1}]}}}})",
        R"({"completedCommunications":{"c1":{"answers":{"q":null}}}})",
        R"({"requests":{"r1":{"createdAt":"1700000000000"}}})",
        R"({"requests":{"r1":{"createdAt":18446744073709551616}}})",
        R"({"requests":[]})",
        R"({"completedRequests":{"r1":{"allowTools":["Bash",3]}}})",
        "{not json",
    };
    for (const char* text : cases)
        EXPECT_THROW(AgentState::decodeText(text), AgentStateDecodeError) << text;

    // A plain EXPECT_THROW cannot look inside the exception, hence the try block. The path joins
    // the document key, the map key and the field with dots, so a caller can tell which request
    // was malformed.
    try {
        AgentState::decodeText(R"({"requests":{"r1":{"tool":5}}})");
        FAIL();
    } catch (const AgentStateDecodeError& error) {
        EXPECT_EQ(error.code, AgentStateDecodeError::Code::typeMismatch);
        EXPECT_EQ(error.path, "requests.r1.tool");
    }
}

TEST(AgentStateTest, ActiveSubAgentsAndGoalStatusAcceptAnyValue) {
    auto state = AgentState::decodeText(
        R"({"activeSubAgents":"three","agentGoalStatus":{"phase":"build","done":false}})");
    ASSERT_TRUE(state.activeSubAgents);
    // A value of the wrong type still yields a present entry with count 0 and no labels, unlike
    // the tolerant keys, which become unset.
    EXPECT_EQ(state.activeSubAgents->count, 0);
    EXPECT_EQ(state.activeSubAgents->labels, std::nullopt);
    // The goal status is free-form JSON, so it is compared after encoding: the nested object must
    // come back with the same members.
    EXPECT_EQ(state.encode()["agentGoalStatus"], json::parse(R"({"phase":"build","done":false})"));
}

TEST(AgentStateTest, RoundTripKeepsKnownKeysAndDropsUnknownOnes) {
    // Fills every known key and adds lastTurn, which the state does not know. Of these thirteen
    // keys, twelve must be left after encoding.
    const char* text = R"({
        "lastTurn": 4,
        "codexContinuation": {"state":"queued","submissionId":"s1"},
        "controlledByUser": false,
        "usageLimits": {"capturedAt":1700000000000,"windows":[{"id":"five_hour","utilization":42.5,"resetsAt":1700000360000}]},
        "activeSubAgents": {"count":2,"labels":["lint","tests"]},
        "currentTool": {"name":"Edit","startedAt":12.5},
        "limitHint": {"kind":"rate","resetsAt":1700000000000.5},
        "subagentRuns": [{"id":"r1","source":"claude","status":"running","startedAt":5,"toolCount":1,"recentSteps":["a"],"background":true}],
        "communications": {"c1":{"kind":"form","createdAt":10,"form":{"questions":[{"id":"q1","options":[{"label":"Yes"}]}]}}},
        "completedCommunications": {"c0":{"status":"answered","answers":{"q1":{"options":["Yes"]}}}},
        "requests": {"r2":{"tool":"Bash","arguments":{"command":"ls"},"createdAt":11,"summary":{"action":"List"}}},
        "completedRequests": {"r1":{"tool":"Read","status":"approved","allowedTools":["Read"]}},
        "agentGoalStatus": [1, 2.5, "x"]})";
    auto state = AgentState::decodeText(text);
    Json encoded = state.encode();
    EXPECT_FALSE(encoded.contains("lastTurn"));
    EXPECT_EQ(encoded.size(), 12u);
    // Compares decoded states and not JSON, so the check holds even if encoding writes an equal
    // value in another form.
    EXPECT_EQ(AgentState::decode(encoded), state);
    EXPECT_EQ(encoded["requests"]["r2"]["arguments"], json::parse(R"({"command":"ls"})"));
}

TEST(AgentStateTest, DocumentsDifferingOnlyInMapOrderAreEqual) {
    auto a = AgentState::decodeText(R"({"requests":{"a":{"tool":"Bash"},"b":{"tool":"Edit"}}})");
    auto b = AgentState::decodeText(R"({"requests":{"b":{"tool":"Edit"},"a":{"tool":"Bash"}}})");
    EXPECT_EQ(a, b);
    // The same two requests as in b, but one gains a toolUseId. Equality must look into the
    // entries and not stop at matching map keys.
    auto c =
        AgentState::decodeText(R"({"requests":{"b":{"tool":"Edit","toolUseId":"t"},"a":{"tool":"Bash"}}})");
    EXPECT_NE(a, c);
}
