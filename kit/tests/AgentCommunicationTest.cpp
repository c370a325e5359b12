/*
 * Round-trips open and completed communications through decode and encode, then feeds each decoder
 * malformed JSON. Absent fields and whole numbers written as floats are accepted, while a value of
 * the wrong type must raise AgentStateDecodeError instead of falling back to a default.
 */
#include "kit/Models/AgentCommunication.hpp"

#include "kit/Models/AgentStateDecodeError.hpp"
#include "kit/Models/CompletedAgentCommunication.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
namespace json = zentrova::platform::json;

TEST(AgentCommunicationTest, OpenCommunicationsDecodeTheirForm) {
    EXPECT_EQ(AgentCommunication::decode(Json::object()), AgentCommunication{});
    EXPECT_EQ(AgentCommunication{}.encode(), Json::object());

    // createdAt is written as 5.0 yet must decode to the integer 5. The loop below refuses 1.5, so
    // only a number without a fraction passes.
    auto c = AgentCommunication::decode(json::parse(R"({"kind":"form","createdAt":5.0,"title":"T",
        "form":{"questions":[{"id":"a"},{"id":"b"}]}})"));
    ASSERT_TRUE(c.form && c.form->questions);
    ASSERT_EQ(c.form->questions->size(), 2u);
    EXPECT_EQ((*c.form->questions)[1].id, "b");
    EXPECT_EQ(c.createdAt, 5);
    EXPECT_EQ(AgentCommunication::decode(c.encode()), c);

    for (const char* bad :
         {R"({"form":"q"})", R"({"createdAt":1.5})", R"({"createdAt":"5"})", R"({"kind":1})"})
        EXPECT_THROW(AgentCommunication::decode(json::parse(bad)), AgentStateDecodeError) << bad;
}

TEST(AgentCommunicationTest, CompletedCommunicationsKeepAnswersAsAMap) {
    auto c = CompletedAgentCommunication::decode(json::parse(R"({"status":"expired","completedAt":9,
        "answers":{"q1":{"options":["a","b"]},"q2":{"custom":"typed"}}})"));
    EXPECT_EQ(c.status, "expired");
    ASSERT_TRUE(c.answers);
    EXPECT_EQ(c.answers->at("q1").options, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(c.answers->at("q2").custom, "typed");
    EXPECT_EQ(CompletedAgentCommunication::decode(c.encode()), c);

    // The same answers with q2 before q1 must compare equal, because answers are looked up by
    // question id and their order in the text carries no meaning.
    auto reordered = CompletedAgentCommunication::decode(json::parse(R"({"status":"expired","completedAt":9,
        "answers":{"q2":{"custom":"typed"},"q1":{"options":["a","b"]}}})"));
    EXPECT_EQ(c, reordered);

    // An empty answers object decodes to a present but empty map, which stays distinct from a
    // communication that has no answers field.
    auto emptyAnswers = CompletedAgentCommunication::decode(json::parse(R"({"answers":{}})"));
    EXPECT_EQ(emptyAnswers.answers, (std::map<std::string, AgentQuestionAnswer>{}));
    EXPECT_NE(emptyAnswers, CompletedAgentCommunication{});

    // A null answer is refused like a string, not treated as an unanswered question.
    for (const char* bad : {R"({"answers":{"q":null}})", R"({"answers":{"q":"x"}})", R"({"answers":[]})"})
        EXPECT_THROW(CompletedAgentCommunication::decode(json::parse(bad)), AgentStateDecodeError) << bad;
}
