/*
 * Fixes how the parameters of a remote call are rewritten before sending. The submission id is
 * inserted as text, which keeps spacing and key order, while the language is set in the parsed
 * object and comes out with sorted keys. Parameters that are not an object cannot take either.
 */
#include "kit/Realtime/RPCResend.hpp"

#include "kit/Realtime/RPCLanguage.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::domain::ZVLanguage;

TEST(RPCIdempotencyTest, SubmissionIDIsInsertedTextually) {
    struct Case {
        const char* params;
        std::optional<std::string> expected;
    };
    // The id goes right behind the opening brace, with a comma only if members follow. Leading
    // white space, the ideographic space U+3000 included, is skipped and kept.
    for (const auto& c : {
             Case{"{}", R"({"_submissionId":"X"})"},
             Case{"{ }", R"({"_submissionId":"X" })"},
             Case{R"(  {"a":1})", R"(  {"_submissionId":"X","a":1})"},
             Case{"\n\u3000{\"a\":1}", "\n\u3000{\"_submissionId\":\"X\",\"a\":1}"},
             Case{"[1]", std::nullopt},
             Case{"null", std::nullopt},
             Case{"", std::nullopt},
             Case{"   ", std::nullopt},
         }) {
        EXPECT_EQ(RPCIdempotency::attachSubmissionID("X", c.params), c.expected) << c.params;
    }
}

TEST(RPCIdempotencyTest, PrepareDecidesResendability) {
    using P = RPCIdempotency::Prepared;
    EXPECT_EQ(RPCIdempotency::prepare("readFile", R"({"path":"/a"})", "X"), (P{R"({"path":"/a"})", true}));
    EXPECT_EQ(RPCIdempotency::prepare("stop-session", R"({"sessionId":"s"})", "X"),
              (P{R"({"_submissionId":"X","sessionId":"s"})", true}));
    // A mutating call may be resent only with an id in it; "null" has no room for one. The
    // read-only call above needs none.
    EXPECT_EQ(RPCIdempotency::prepare("stop-session", "null", "X"), (P{"null", false}));
    // Names match by exact case, and one that is not listed as read-only counts as mutating.
    EXPECT_EQ(RPCIdempotency::classify("ReadFile"), RPCIdempotency::MethodClass::mutating);
    // Changing the list means changing this count.
    EXPECT_EQ(RPCIdempotency::readOnlyMethods().size(), 43u);
    EXPECT_EQ(RPCIdempotency::classify("zent-hermes-approvals-get"), RPCIdempotency::MethodClass::readOnly);
}

TEST(RPCLanguageTest, AttachSetsTheLanguageAndSortsKeys) {
    struct Case {
        const char* params;
        ZVLanguage language;
        const char* expected;
    };
    for (const auto& c : {
             Case{R"({"meta":{"x":1},"b":2})", ZVLanguage::en, R"({"b":2,"meta":{"lang":"en","x":1}})"},
             Case{R"({"meta":"v"})", ZVLanguage::en, R"({"meta":{"lang":"en"}})"},
             Case{R"({"meta":{"lang":"en"}})", ZVLanguage::zhHans, R"({"meta":{"lang":"zh-Hans"}})"},
             Case{"[1,2]", ZVLanguage::en, "[1,2]"},
             Case{"not json", ZVLanguage::en, "not json"},
         }) {
        // A meta that is not an object is replaced, and a language already set is overwritten.
        EXPECT_EQ(RPCLanguage::attach(c.params, c.language), c.expected) << c.params;
    }
}
