/*
 * Checks a session state as a JSON value and as the source of the controls offered for it. A
 * shared helper builds a complete state, and each test changes one part of it and looks at the
 * answer. The control version gates resuming, choices and selections together, while context usage
 * depends on two numbers alone in the cases here. Decoding is held to exact types.
 */
#include "kit/Models/DshSessionState.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

namespace {

// The effort has a selected value but no list, so tests can tell a missing list from a missing
// selection.
DshSessionState state(std::int64_t controlVersion) {
    return DshSessionState{.controlVersion = controlVersion,
                           .sessionId = "session-1",
                           .resumeSupported = true,
                           .models = std::vector<DshSessionState::Choice>{{"fast", "Fast", std::nullopt}},
                           .model = "fast",
                           .modes = std::vector<DshSessionState::Choice>{{"plan", "Plan", "think first"}},
                           .mode = "plan",
                           .efforts = std::nullopt,
                           .effort = "high",
                           .contextTokens = 10,
                           .contextWindow = 100};
}

} // namespace

// With version 2 the same data gives no resume, no choices and no selections. Names are compared
// with their case, so "Model" finds nothing.
TEST(DshSessionStateTest, ControlsAnswerOnlyForVersionOneAndExactNames) {
    auto v1 = state(1);
    EXPECT_TRUE(v1.canResume());
    EXPECT_EQ(v1.choices("model"), *v1.models);
    EXPECT_EQ(v1.choices("mode"), *v1.modes);
    EXPECT_TRUE(v1.choices("effort").empty()); // no list offered
    EXPECT_TRUE(v1.choices("Model").empty());
    EXPECT_EQ(v1.selection("effort"), "high");
    EXPECT_EQ(v1.selection("Mode"), std::nullopt);

    auto v2 = state(2);
    EXPECT_FALSE(v2.canResume());
    for (const char* control : {"model", "mode", "effort"}) {
        EXPECT_TRUE(v2.choices(control).empty());
        EXPECT_EQ(v2.selection(control), std::nullopt);
    }

    // Version 1 and resumeSupported are not enough: resuming also needs a non-empty session id.
    auto noID = v1;
    noID.sessionId.clear();
    EXPECT_FALSE(noID.canResume());
}

TEST(DshSessionStateTest, ContextUsageNeedsTokensAndAWindow) {
    // Zero tokens count as usage, but the window must be above zero, so 0 of 1 passes and 5 of 0
    // does not.
    struct Case {
        std::optional<std::int64_t> tokens, window;
        bool expected;
    } cases[] = {
        {0, 1, true}, {5, 0, false}, {-1, 10, false}, {std::nullopt, 10, false}, {5, std::nullopt, false}};
    for (const auto& c : cases) {
        auto s = state(1);
        s.contextTokens = c.tokens;
        s.contextWindow = c.window;
        EXPECT_EQ(s.hasContextUsage(), c.expected);
    }
}

TEST(DshSessionStateTest, DecodesStrictlyAndRoundTrips) {
    auto s = state(1);
    Json encoded = s;
    EXPECT_EQ(encoded.get<DshSessionState>(), s);
    EXPECT_EQ(std::hash<DshSessionState>{}(encoded.get<DshSessionState>()), std::hash<DshSessionState>{}(s));
    // An empty session id decodes without error; only canResume turns it down.
    EXPECT_EQ(Json::parse(R"({"controlVersion":1,"sessionId":"","resumeSupported":false})")
                  .get<DshSessionState>()
                  .sessionId,
              "");

    // Each text has one fault: a missing version, a null id, a string for a flag, a mode with
    // nothing but its code, an object for a list, and a string for a number.
    for (const char* text : {
             R"({"sessionId":"s","resumeSupported":true})",
             R"({"controlVersion":1,"sessionId":null,"resumeSupported":true})",
             R"({"controlVersion":1,"sessionId":"s","resumeSupported":"true"})",
             R"({"controlVersion":1,"sessionId":"s","resumeSupported":true,"modes":[{"code":"plan"}]})",
             R"({"controlVersion":1,"sessionId":"s","resumeSupported":true,"models":{}})",
             R"({"controlVersion":1,"sessionId":"s","resumeSupported":true,"contextWindow":"100"})",
         }) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Json::parse(text).get<DshSessionState>(), JsonError);
    }
}
