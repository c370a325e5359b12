/*
 * Checks how the details of a mirrored terminal session are read from JSON, written back, and
 * turned into an agent kind that decides what may be done with the session. Reading is lenient for
 * each field but still demands an object, so one odd value does not lose the rest. The agent text
 * is kept as it came: kind() normalizes it for each question, while isCodex() and isDsh() compare
 * the raw text.
 */
#include "kit/Models/TerminalMirrorInfo.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

// A field of the wrong type counts as absent. This matters most for readOnly, whose default is
// true: null or the string "false" leaves the session read-only, and only a real false lifts that.
TEST(TerminalMirrorInfoTest, BadFieldsTakeTheirDefaults) {
    struct Case {
        const char* text;
        TerminalMirrorInfo expected;
    } cases[] = {
        {"{}", {}},
        {R"({"readOnly":false})", {"terminal", "", false, std::nullopt, std::nullopt, std::nullopt}},
        {R"({"readOnly":null,"source":5,"claudeSessionId":[]})", {}},
        {R"({"readOnly":"false","bridge":"yes","agent":3})", {}},
        {R"({"source":"other","claudeSessionId":"c1","runningSource":"registry","agent":"codex","bridge":true})",
         {"other", "c1", true, "registry", "codex", true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Json::parse(c.text).get<TerminalMirrorInfo>(), c.expected);
    }
    EXPECT_THROW(Json::parse("[]").get<TerminalMirrorInfo>(), JsonError);
}

// The three required keys are written even when they hold defaults, and optional ones when they
// have a value.
TEST(TerminalMirrorInfoTest, EncodesTheThreeRequiredKeysAndPresentOptionals) {
    EXPECT_EQ(Json(TerminalMirrorInfo{}),
              Json::parse(R"({"source":"terminal","claudeSessionId":"","readOnly":true})"));
    // The last field is a bridge set to false, which must come back as false and not as absent.
    TerminalMirrorInfo full{"terminal", "c1", false, "registry", "dsh", false};
    EXPECT_EQ(Json(full).get<TerminalMirrorInfo>(), full);
}

// The text is trimmed of spaces and tabs and lowercased before it is matched. Missing and empty
// text both mean claude.
TEST(TerminalMirrorInfoTest, AgentKinds) {
    using K = MirrorAgentKind;
    struct Case {
        std::optional<std::string> agent;
        K kind;
    };
    // A line break is not trimmed, so "\nclaude" stays an unknown agent. Unknown names keep their
    // normalized form, as " Gemini " becomes "gemini".
    for (const auto& c :
         {Case{std::nullopt, K::claude()}, Case{"", K::claude()}, Case{" Claude-Code\t", K::claude()},
          Case{"claudecode", K::claude()}, Case{"CODEX", K::codex()}, Case{"dsh", K::dsh()},
          Case{"\nclaude", K::other("\nclaude")}, Case{" Gemini ", K::other("gemini")}}) {
        SCOPED_TRACE(c.agent.value_or("(none)"));
        EXPECT_EQ(K(c.agent), c.kind);
    }
    struct Answers {
        K kind;
        bool history, takeOver, resumes;
    };
    // The three answers are independent of one another: claude can be taken over without being a
    // history mirror, while an unknown agent is a history mirror that can't be taken over.
    for (const auto& a :
         {Answers{K::claude(), false, true, false}, Answers{K::codex(), true, true, true},
          Answers{K::dsh(), true, true, true}, Answers{K::other("gemini"), true, false, false}}) {
        EXPECT_EQ(a.kind.isHistoryMirror(), a.history);
        EXPECT_EQ(a.kind.canTakeOver(), a.takeOver);
        EXPECT_EQ(a.kind.resumesUnderPelto(), a.resumes);
    }
    // Upper case separates the two ways of asking: kind() normalizes and finds codex, isCodex()
    // compares exactly and says no.
    TerminalMirrorInfo upper{"terminal", "x", true, std::nullopt, "CODEX", std::nullopt};
    EXPECT_EQ(upper.kind(), K::codex());
    EXPECT_FALSE(upper.isCodex());
    EXPECT_TRUE((TerminalMirrorInfo{"terminal", "x", true, std::nullopt, "codex", std::nullopt}).isCodex());
    EXPECT_TRUE((TerminalMirrorInfo{"terminal", "x", true, std::nullopt, "dsh", std::nullopt}).isDsh());
    EXPECT_TRUE(TerminalMirrorInfo{}.kind().canTakeOver());
    EXPECT_EQ((TerminalMirrorInfo{"terminal", "x", true, std::nullopt, std::nullopt, std::nullopt})
                  .dictionary()
                  .size(),
              3u);
    // A bridge value of the wrong type was read as absent, so it is left out here too and does not
    // turn into false.
    EXPECT_FALSE(
        Json::parse(R"({"bridge": "yes"})").get<TerminalMirrorInfo>().dictionary().contains("bridge"));
    EXPECT_EQ(TerminalMirrorInfo::metadataKey, "zentrovaMirror");
}
