/*
 * Checks the text rules for assistants, the strict decoding of management answers and the reading
 * of deep targets, mostly as tables of input and expected result. Each test builds its values in
 * memory, calls a rule or decoder and compares, with no transport, clock or queue involved.
 * Answers with missing or mistyped keys must throw JsonError, while bad names, IDs and query items
 * give an empty result or false.
 */
#include "domain/Zent/ZentAssistantRules.hpp"

#include "domain/Zent/ZentAssistant.hpp"
#include "domain/Zent/ZentDeepTarget.hpp"
#include "domain/Zent/ZentSessionMetadata.hpp"
#include "platform/Json.hpp"
#include "zent/ZentAssistantInfo.hpp"

#include <gtest/gtest.h>

using namespace zentrova::domain;
using namespace zentrova::zent;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

TEST(ZentAssistantRulesTest, Identifiers) {
    // The length limit is inclusive: 64 characters pass and 65 fail. A hyphen or underscore may
    // stand inside an ID but not in front.
    const std::pair<std::string, bool> cases[] = {
        {"default", true},
        {"a", true},
        {"7x", true},
        {"work_2-b", true},
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"", false},
        {"-a", false},
        {"_a", false},
        {"Work", false},
        {"a b", false},
        {"a.b", false},
        {"caf\u00e9", false},
        {"a\n", false},
    };
    for (const auto& [id, valid] : cases)
        EXPECT_EQ(ZentAssistantRules::isValidID(id), valid) << id;

    // An unset profile and one that breaks the ID rule both lead to default.
    ZentSessionMetadata block;
    EXPECT_EQ(block.assistantID(), "default");
    block.profile = "work";
    EXPECT_EQ(block.assistantID(), "work");
    block.profile = "Work";
    EXPECT_EQ(block.assistantID(), "default");
}

TEST(ZentAssistantRulesTest, NamesDuplicatesAndLanguage) {
    std::string twenty;
    // Each of these characters takes three bytes in UTF-8, so the accepted name is 60 bytes long
    // and a limit counted in bytes would refuse it.
    for (int i = 0; i < 20; ++i)
        twenty += "\u732b";
    // Trimming comes before the checks: U+2028 is dropped at the ends but rejects the name in the
    // middle. The last row is 21 code points as given and 20 once the accent is composed, so a
    // count of the raw text would refuse it.
    const std::pair<std::string, std::optional<std::string>> names[] = {
        {twenty, twenty},
        {twenty + "\u732b", std::nullopt},
        {" \n Ada \t\u3000", "Ada"},
        {" \n\t ", std::nullopt},
        {"", std::nullopt},
        {"A\tB", std::nullopt},
        {"A\u2028B", std::nullopt},
        {"\u2028AB\u2028", "AB"},
        {"A\u200bB", std::nullopt},
        {"e\u0301", "\u00e9"},
        {std::string(19, 'x') + "e\u0301", std::string(19, 'x') + "\u00e9"},
    };
    for (const auto& [raw, expected] : names)
        EXPECT_EQ(ZentAssistantRules::validatedName(raw), expected) << raw;

    std::vector<ZentAssistantSummary> among(3);
    among[0].id = "default";
    among[1].id = "work";
    among[1].name = "Caf\u00e9";
    among[2].id = "x";
    EXPECT_TRUE(ZentAssistantRules::isDuplicate("CAFE\u0301", among));
    // Leaving out the entry being edited lets an assistant keep its own name.
    EXPECT_FALSE(ZentAssistantRules::isDuplicate("CAFE\u0301", among, std::string("work")));
    // The comparison ignores letter case but does not trim, so the trailing space makes a
    // different name.
    EXPECT_FALSE(ZentAssistantRules::isDuplicate("caf\u00e9 ", among));
    // Two of the entries have no name, yet an empty candidate does not match them.
    EXPECT_FALSE(ZentAssistantRules::isDuplicate("", among));

    // The first tag decides, so en-US ahead of zh-Hans gives en. An empty list or a language
    // outside the two falls back to en.
    const std::pair<std::vector<std::string>, std::string> langs[] = {
        {{}, "en"},     {{"zh-Hans-CN"}, "zh-Hans"}, {{"ZH-Hant"}, "zh-Hans"}, {{"en-US", "zh-Hans"}, "en"},
        {{"de"}, "en"},
    };
    for (const auto& [tags, expected] : langs)
        EXPECT_EQ(ZentAssistantRules::lang(tags), expected);
}

TEST(ZentAssistantRulesTest, DefaultAssistantAndTrimmedName) {
    auto built = ZentAssistantSummary::defaultAssistant("Main", "s1");
    EXPECT_EQ(built, ZentAssistantSummary::decode(
                         Json::parse(R"({"id":"default","name":"Main","mainSessionId":"s1"})")));
    EXPECT_TRUE(built.isDefault);
    EXPECT_EQ(built.avatar, "aries");
    for (const auto& [name, trimmed] :
         {std::pair<std::optional<std::string>, std::optional<std::string>>{" A \n", "A"},
          {" \n", std::nullopt},
          {std::nullopt, std::nullopt}}) {
        built.name = name;
        EXPECT_EQ(built.trimmedName(), trimmed);
    }
}

TEST(ZentAssistantRulesTest, ManagementAnswersAreStrict) {
    Json info = Json::parse(R"({"id":"a1","avatar":"leo","isDefault":false,"order":2,"createdAt":1700,
        "autonomyActive":true,"missing":false,"chatCount":3})");
    auto decoded = ZentAssistantInfo::decode(info);
    EXPECT_EQ(decoded.chatCount, 3);
    EXPECT_FALSE(decoded.name || decoded.diskBytes || decoded.cronCount);
    // Optional keys that were absent must stay absent when encoded, or the output would differ
    // from the input.
    EXPECT_EQ(decoded.encode(), info);

    for (const char* key : {"id", "avatar", "isDefault", "order", "createdAt", "autonomyActive", "missing"}) {
        Json without = info;
        without.erase(key);
        EXPECT_THROW(ZentAssistantInfo::decode(without), JsonError) << key;
    }
    for (const char* patch :
         {R"({"name":1})", R"({"diskBytes":"1"})", R"({"order":1.5})", R"({"missing":null})"}) {
        Json bad = info;
        bad.merge_patch(Json::parse(patch));
        // A merge patch takes null as a request to remove the key, so the null is set by hand to
        // test a present null and not a missing key.
        if (std::string(patch).find("null") != std::string::npos)
            bad["missing"] = nullptr;
        EXPECT_THROW(ZentAssistantInfo::decode(bad), JsonError) << patch;
    }

    Json list{{"assistants", Json::array({info, info})}, {"max", 5}};
    EXPECT_EQ(ZentAssistantListResult::decode(list).assistants.size(), 2u);
    // One bad element fails the whole list; it is not skipped.
    list["assistants"][1].erase("missing");
    EXPECT_THROW(ZentAssistantListResult::decode(list), JsonError);
    EXPECT_THROW(ZentAssistantListResult::decode(Json{{"assistants", Json::array()}}), JsonError);
    EXPECT_EQ(ZentAssistantResult::decode(Json{{"assistant", info}, {"ok", true}}).assistant, decoded);
    EXPECT_EQ(ZentAssistantDeleteResult::decode(Json::parse(R"({"id":"a1","deleted":true,"purged":false})")),
              (ZentAssistantDeleteResult{"a1", true, false}));
    EXPECT_THROW(ZentAssistantDeleteResult::decode(Json::parse(R"({"id":"a1","deleted":true})")), JsonError);
}

TEST(ZentAssistantRulesTest, DeepTargetsFromAndToQueryItems) {
    using Tab = ZentDeepTarget::Tab;
    using Items = std::vector<ZentQueryItem>;
    // Item order is free, but a repeated key is refused even when both values agree, and one bad
    // item voids the whole target. An empty list is a valid, empty target.
    const std::pair<Items, std::optional<ZentDeepTarget>> cases[] = {
        {{}, ZentDeepTarget{}},
        {{{"tab", "virtual"}}, ZentDeepTarget{std::nullopt, Tab::computer}},
        {{{"assistant", "work"}, {"tab", "chat"}}, ZentDeepTarget{"work", Tab::chat}},
        {{{"tab", "settings"}, {"assistant", "work"}}, ZentDeepTarget{"work", Tab::settings}},
        {{{"tab", "chat"}, {"tab", "activity"}}, std::nullopt},
        {{{"assistant", "a"}, {"assistant", "a"}}, std::nullopt},
        {{{"assistant", "Work"}}, std::nullopt},
        {{{"tab", "Chat"}}, std::nullopt},
        {{{"tab", "nowhere"}}, std::nullopt},
        {{{"assistant", std::nullopt}}, std::nullopt},
        {{{"tab", std::nullopt}}, std::nullopt},
        {{{"Tab", "chat"}}, std::nullopt},
        {{{"other", "x"}}, std::nullopt},
    };
    for (const auto& [items, expected] : cases)
        EXPECT_EQ(ZentDeepTarget::fromQueryItems(items), expected) << items.size();

    ZentDeepTarget target{"work", Tab::computer};
    // Writing puts assistant before tab and uses the name computer, although virtual is also
    // accepted when reading.
    EXPECT_EQ(target.queryItems(), (Items{{"assistant", "work"}, {"tab", "computer"}}));
    EXPECT_EQ(ZentDeepTarget::fromQueryItems(target.queryItems()), target);
    EXPECT_TRUE(ZentDeepTarget{}.isEmpty());
    EXPECT_TRUE(ZentDeepTarget{}.queryItems().empty());
    EXPECT_EQ(ZentDeepTarget::tabNames.name(Tab::schedules), "schedules");
}
