/*
 * Checks the JSON forms of questions, their options, the form that groups them and the answers
 * given. The common thread is that absence is information: a missing key, an empty list and a
 * false flag must remain distinguishable after decoding and encoding. A value of the wrong kind is
 * never coerced here; it fails the whole record with AgentStateDecodeError, including from nested
 * levels.
 */
#include "kit/Models/AgentQuestion.hpp"

#include "kit/Models/AgentForm.hpp"
#include "kit/Models/AgentQuestionAnswer.hpp"
#include "kit/Models/AgentStateDecodeError.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
namespace json = zentrova::platform::json;

TEST(AgentQuestionTest, EmptyObjectsRoundTripToEmptyObjects) {
    // No decoder may invent defaults, since a default would show up as an additional key in the
    // encoded object.
    EXPECT_EQ(AgentQuestionOption::decode(Json::object()).encode(), Json::object());
    EXPECT_EQ(AgentQuestion::decode(Json::object()).encode(), Json::object());
    EXPECT_EQ(AgentForm::decode(Json::object()).encode(), Json::object());
    EXPECT_EQ(AgentQuestionAnswer::decode(Json::object()).encode(), Json::object());
    EXPECT_EQ(AgentQuestionOption::decode(json::parse(R"({"label":"Yes"})")).encode(),
              json::parse(R"({"label":"Yes"})"));
}

TEST(AgentQuestionTest, FlagsKeepThreeStatesAndListsKeepEmptiness) {
    // Here false means the flag was sent, while the variant below leaves it out and reads as
    // nullopt. The two questions must compare unequal.
    auto q = AgentQuestion::decode(json::parse(R"({"question":"Which?","options":[],"allowCustom":false})"));
    EXPECT_EQ(q.allowCustom, false);
    ASSERT_TRUE(q.options);
    EXPECT_TRUE(q.options->empty());
    EXPECT_EQ(q.id, std::nullopt);
    EXPECT_FALSE(q.encode().contains("id"));

    auto withoutFlag = AgentQuestion::decode(json::parse(R"({"question":"Which?","options":[]})"));
    EXPECT_EQ(withoutFlag.allowCustom, std::nullopt);
    EXPECT_NE(q, withoutFlag);

    auto full =
        json::parse(R"({"id":"q1","header":"H","question":"Q","options":[{"label":"a","description":"d"}],
                               "multiSelect":true,"allowCustom":true,"required":false,"note":"n"})");
    auto decoded = AgentQuestion::decode(full);
    EXPECT_EQ(decoded.encode(), full);
    // The copy differs in its note alone, so equality has to include that field.
    auto other = decoded;
    other.note = "m";
    EXPECT_NE(decoded, other);
    // Two separate decodes of the same JSON are equal and must therefore hash alike, as hashed
    // containers require.
    EXPECT_EQ(AgentQuestion::decode(full).hash(), decoded.hash());
}

TEST(AgentQuestionTest, WrongKindsFailTheRecord) {
    // Neither 1 nor "true" passes for a boolean, and a bad label inside one option rejects the
    // question that holds it.
    for (const char* bad : {R"({"multiSelect":1})", R"({"multiSelect":"true"})", R"({"options":["a"]})",
                            R"({"options":[{"label":5}]})", R"({"header":[]})", "[]"})
        EXPECT_THROW(AgentQuestion::decode(json::parse(bad)), AgentStateDecodeError) << bad;
    // The error from a nested question has to reach the caller of the form; the form may not skip
    // that question.
    EXPECT_THROW(AgentForm::decode(json::parse(R"({"questions":[{"required":"yes"}]})")),
                 AgentStateDecodeError);
    EXPECT_THROW(AgentQuestionAnswer::decode(json::parse(R"({"options":["a",1]})")), AgentStateDecodeError);
}

TEST(AgentQuestionTest, FormsAndAnswersKeepOrderAndPresence) {
    // Null reads as absent, whereas [] below gives a present but empty list.
    EXPECT_EQ(AgentForm::decode(json::parse(R"({"questions":null})")).questions, std::nullopt);
    auto emptyForm = AgentForm::decode(json::parse(R"({"questions":[]})"));
    ASSERT_TRUE(emptyForm.questions);
    EXPECT_TRUE(emptyForm.questions->empty());

    // Options are a sequence and not a set, so the repeated "a" and the order must both survive.
    auto twice = AgentQuestionAnswer::decode(json::parse(R"({"options":["a","a","b"]})"));
    EXPECT_EQ(twice.options, (std::vector<std::string>{"a", "a", "b"}));

    // An answer with no options and empty custom text is still an answer, and must not equal a
    // default-constructed one.
    auto emptyAnswer = AgentQuestionAnswer::decode(json::parse(R"({"options":[],"custom":""})"));
    EXPECT_EQ(emptyAnswer.options, std::vector<std::string>{});
    EXPECT_EQ(emptyAnswer.custom, "");
    EXPECT_NE(emptyAnswer, AgentQuestionAnswer{});
}
