// Choice prompts: stable ids, the step heading, the agent-question form and answers as requests.

#include "kit/Inject/TerminalInjectChoice.hpp"

#include "kit/Inject/TerminalInjectRequest.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace zentrova::kit;
using zentrova::domain::ZVLanguage;
using zentrova::platform::Clock;
using zentrova::platform::Json;

namespace {

const Clock::WallTime choiceNow = Clock::WallTime(std::chrono::milliseconds(1'700'000'000'000));

TerminalInjectChoiceOption option(std::string digit, std::string label) {
    TerminalInjectChoiceOption o;
    o.digit = std::move(digit);
    o.label = std::move(label);
    return o;
}
TerminalInjectChoiceOption fixed(std::string digit, std::string label) {
    return option(std::move(digit), std::move(label));
}
TerminalInjectChoiceOption custom(std::string digit) {
    auto o = option(std::move(digit), "Type something");
    o.isCustom = true;
    return o;
}
TerminalInjectChoiceOption chat(std::string digit) {
    auto o = option(std::move(digit), "Chat about this");
    o.isChat = true;
    return o;
}

TerminalInjectChoice prompt(bool multiSelect, std::vector<TerminalInjectChoiceOption> options) {
    return TerminalInjectChoice{.id = "c1",
                                .header = "Pick",
                                .question = "Which?",
                                .options = std::move(options),
                                .multiSelect = multiSelect,
                                .step = "2"};
}

} // namespace

TEST(TerminalInjectChoiceTest, IdsAreFnvOfTheJoinedPartsWithoutPadding) {
    EXPECT_EQ(TerminalInjectChoice::makeID(std::nullopt, "Q", {}), "87a3707b5289bed"); // 15 digits
    EXPECT_EQ(TerminalInjectChoice::makeID(std::string(), "Q", {}), "87a3707b5289bed");
    EXPECT_EQ(TerminalInjectChoice::makeID(std::nullopt, "", {}), "af63d24c8601db8e");
    EXPECT_NE(TerminalInjectChoice::makeID("H", "Q", {"A", "B"}),
              TerminalInjectChoice::makeID("H", "Q", {"B", "A"}));
}

TEST(TerminalInjectChoiceTest, StepHeadingIsLocalisedAndJoinsTheHeader) {
    EXPECT_EQ(KitResources::tr(ZVLanguage::en, "第 %@ 题", {TextArgument("2")}), "Question 2");
    EXPECT_EQ(KitResources::tr(ZVLanguage::zhHans, "第 %@ 题", {TextArgument("2")}), "第 2 题");
    const auto step = KitResources::tr("第 %@ 题", {TextArgument("2")});
    EXPECT_EQ(TerminalInjectChoice::stepHeader("2", "Scope"), step + " · Scope");
    EXPECT_EQ(TerminalInjectChoice::stepHeader("2", std::string()), step);
    EXPECT_EQ(TerminalInjectChoice::stepHeader("", std::nullopt), std::nullopt);
    EXPECT_EQ(TerminalInjectChoice::stepHeader("", "Scope"), "Scope");
    EXPECT_EQ(TerminalInjectChoice::stepHeader(std::nullopt, std::string()), std::string());
}

TEST(TerminalInjectChoiceTest, AgentQuestionListsOnlyTheFixedOptions) {
    auto choice = prompt(true, {fixed("1", "A"), custom("2"), chat("3")});
    choice.options[0].detail = "first";
    auto q = choice.agentQuestion();
    EXPECT_EQ(q.id, "c1");
    EXPECT_EQ(q.header, TerminalInjectChoice::stepHeader("2", "Pick"));
    ASSERT_TRUE(q.options);
    ASSERT_EQ(q.options->size(), 1u);
    EXPECT_EQ((*q.options)[0].label, "A");
    EXPECT_EQ((*q.options)[0].description, "first");
    EXPECT_EQ(q.multiSelect, true);
    EXPECT_EQ(q.allowCustom, true);
    EXPECT_EQ(q.required, true);
    EXPECT_EQ(q.note, std::nullopt);
}

TEST(TerminalInjectChoiceTest, AnswersBecomeChooseRequestsOrNothing) {
    auto single = prompt(false, {fixed("1", "A"), fixed("2", "B"), custom("3")});
    auto multi = prompt(true, {fixed("1", "A"), fixed("2", "B"), custom("3")});
    auto noCustom = prompt(false, {fixed("1", "A"), fixed("2", "B")});
    auto chatOnly = prompt(false, {chat("9")});
    struct Case {
        const char* name;
        const TerminalInjectChoice& choice;
        std::vector<std::string> labels;
        std::optional<std::string> custom;
        std::optional<std::vector<std::string>> digits;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"two picks, single", noCustom, {"A", "B"}, std::nullopt, std::nullopt, std::nullopt},
        {"one pick, single", noCustom, {"B"}, std::nullopt, std::vector<std::string>{"2"}, std::nullopt},
        {"unknown label ignored",
         noCustom,
         {"Z", "A"},
         std::nullopt,
         std::vector<std::string>{"1"},
         std::nullopt},
        {"multi keeps prompt order",
         multi,
         {"B", "A"},
         "  x  ",
         std::vector<std::string>{"1", "2", "3"},
         "x"},
        {"single custom wins", single, {"A"}, "mine", std::vector<std::string>{"3"}, "mine"},
        {"blank custom is none", single, {}, " \n ", std::nullopt, std::nullopt},
        {"custom without option dropped", noCustom, {"A"}, "x", std::vector<std::string>{"1"}, std::nullopt},
        {"chat only", chatOnly, {"Chat about this"}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = c.choice.answerRequest(c.labels, c.custom, choiceNow);
        ASSERT_EQ(request.has_value(), c.digits.has_value());
        if (!request)
            continue;
        EXPECT_EQ(request->kind, TerminalInjectRequest::Kind::choose);
        EXPECT_EQ(request->digits, c.digits);
        EXPECT_EQ(request->text, c.text);
        EXPECT_EQ(request->choiceID, "c1");
        EXPECT_EQ(request->choiceStep, "2");
        EXPECT_EQ(request->createdAt, 1'700'000'000'000);
        EXPECT_EQ(request->choiceChat, std::nullopt);
    }

    auto chatRequest = chatOnly.chatRequest(choiceNow);
    ASSERT_TRUE(chatRequest);
    EXPECT_EQ(Json(*chatRequest), Json({{"id", chatRequest->id},
                                        {"kind", "choose"},
                                        {"createdAt", 1'700'000'000'000},
                                        {"choiceID", "c1"},
                                        {"choiceStep", "2"},
                                        {"choiceChat", true},
                                        {"digits", Json::array()}}));
    EXPECT_EQ(noCustom.chatRequest(choiceNow), std::nullopt);
}

TEST(TerminalInjectChoiceTest, ChoiceDecodesStrictly) {
    auto choice = Json::parse(R"({"id": "c", "question": "Q", "multiSelect": false,
        "options": [{"digit": "1", "label": "A", "isCursor": true, "extra": 1}]})")
                      .get<TerminalInjectChoice>();
    EXPECT_EQ(choice.header, std::nullopt);
    EXPECT_EQ(Json(choice), Json::parse(R"({"id": "c", "question": "Q", "multiSelect": false,
        "options": [{"digit": "1", "label": "A", "isCursor": true}]})"));
    for (const char* bad :
         {R"({"id": "c", "question": "Q", "options": []})",
          R"({"id": "c", "question": "Q", "multiSelect": false, "options": [{"digit": "1"}]})",
          R"({"question": "Q", "multiSelect": false, "options": []})"})
        EXPECT_ANY_THROW(Json::parse(bad).get<TerminalInjectChoice>()) << bad;
}
