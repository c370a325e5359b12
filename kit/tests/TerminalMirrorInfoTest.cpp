#include "kit/Mirror/TerminalMirrorInfo.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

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

TEST(TerminalMirrorInfoTest, EncodesTheThreeRequiredKeysAndPresentOptionals) {
    EXPECT_EQ(Json(TerminalMirrorInfo{}),
              Json::parse(R"({"source":"terminal","claudeSessionId":"","readOnly":true})"));
    TerminalMirrorInfo full{"terminal", "c1", false, "registry", "dsh", false};
    EXPECT_EQ(Json(full).get<TerminalMirrorInfo>(), full);
}
