/*
 * Checks how answers about skills are turned into values and into the short texts shown for them.
 * Single summaries go through SkillSummary::parse, which returns no value for an unusable entry;
 * whole answers go through SkillRPC, which drops bad list entries but throws CapabilityRPCError
 * when the answer itself has the wrong shape. Expected texts are chosen by the language in force,
 * so the tests hold in either one.
 */
#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Capabilities/CapabilityRPCError.hpp"
#include "kit/Capabilities/SkillSummary.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;

namespace {

std::string skillText(const char* chinese, const char* english) {
    return zentrova::domain::ZVLanguage::resolved() == zentrova::domain::ZVLanguage::en ? english : chinese;
}

// The expectation does not stop the test: a rejected entry is reported with its JSON, and the
// checks go on with an empty summary.
SkillSummary skillFrom(const char* json) {
    auto summary = SkillSummary::parse(Json::parse(json));
    EXPECT_TRUE(summary.has_value()) << json;
    return summary.value_or(SkillSummary{});
}

// False both when nothing is thrown and when the error is of another kind; exceptions of other
// types pass through and fail the test.
bool skillAnswerIsMalformed(const std::function<void()>& run) {
    try {
        run();
    } catch (const CapabilityRPCError& error) {
        return error.kind() == CapabilityRPCError::Kind::malformed;
    }
    return false;
}

} // namespace

TEST(SkillRPCTest, SummariesBadgesAndDetailLines) {
    const auto bare = skillFrom(R"({"id":"s","name":"S"})");
    EXPECT_EQ(bare, (SkillSummary{
                        "s", "S", SkillSummary::Kind::singleFile, std::nullopt, std::nullopt, 1, 0, {}, 0}));
    EXPECT_EQ(bare.badge(), skillText("仅说明", "Description only"));
    // Kind names are matched with their exact case, and an unknown one falls back to a single
    // file.
    EXPECT_EQ(skillFrom(R"({"id":"s","name":"S","kind":"Bundle"})").kind, SkillSummary::Kind::singleFile);
    EXPECT_EQ(skillFrom(R"({"id":"s","name":"S","kind":"bundle"})").badge(), skillText("完整包", "Bundle"));
    // A fractional count is cut to a whole number, 2.7 to 2, and the unusable neighbours do not
    // spoil the entry.
    EXPECT_EQ(
        skillFrom(R"({"id":"s","name":"S","fileCount":2.7,"totalBytes":1e19,"updatedAt":"5"})").fileCount, 2);
    // 1e19 is above the signed 64-bit maximum of about 9.2e18, so the size falls back to 0.
    EXPECT_EQ(skillFrom(R"({"id":"s","name":"S","totalBytes":1e19})").totalBytes, 0);
    // Only a real true enables an agent, so kimi with 1 is left out; the names come back in
    // alphabetical order.
    EXPECT_EQ(
        skillFrom(R"({"id":"s","name":"S","enabled":{"claude":true,"codex":false,"kimi":1,"aider":true}})")
            .enabledAgents,
        (std::vector<std::string>{"aider", "claude"}));
    EXPECT_EQ(SkillSummary::parse(Json::parse(R"({"id":" ","name":"S"})")), std::nullopt);
    EXPECT_EQ(SkillSummary::parse(Json::parse(R"({"id":"s"})")), std::nullopt);

    // A v is put before the version unless it already starts with a lower-case one, hence vV3. An
    // empty version is left out along with its separator.
    const struct {
        const char* json;
        std::string line;
    } lines[] = {
        {R"({"id":"s","name":"S","kind":"bundle","version":"1.2","fileCount":3})",
         skillText("v1.2 · 3 个文件", "v1.2 · 3 files")},
        {R"({"id":"s","name":"S","kind":"bundle","version":"v2","fileCount":3})",
         skillText("v2 · 3 个文件", "v2 · 3 files")},
        {R"({"id":"s","name":"S","version":"V3"})", skillText("vV3 · 单个文件", "vV3 · Single file")},
        {R"({"id":"s","name":"S","version":""})", skillText("单个文件", "Single file")},
    };
    for (const auto& c : lines)
        EXPECT_EQ(skillFrom(c.json).detailLine(), c.line) << c.json;
}

TEST(SkillRPCTest, ListsSupportAndImports) {
    EXPECT_TRUE(SkillRPC::parseList(R"({"skills":[3,{"id":"x"}]})").empty());
    const auto list = SkillRPC::parseList(R"({"skills":[{"id":"b","name":"B"},{"id":"a","name":"A"}]})");
    ASSERT_EQ(list.size(), 2u);
    // The order of the answer is kept, not sorted by id or name.
    EXPECT_EQ(list[0].id, "b");
    EXPECT_TRUE(skillAnswerIsMalformed([] { SkillRPC::parseList(R"({"skills":{}})"); }));
    EXPECT_THROW(SkillRPC::parseList(R"({"error":"RPC Method Not Found: skill-list"})"), CapabilityRPCError);

    const auto support = SkillRPC::parseSupport(R"({"agents":[
        {"agent":"a","bundleProjection":"none","textFallback":true},
        {"agent":"b","bundleProjection":""},
        {"agent":"c","bundleProjection":1,"textFallback":1},
        {"agent":"  "}, 5]})");
    // Both the text none and the number 1 mean no bundle support, and textFallback needs a real
    // true. The entry with a blank agent and the bare 5 are dropped.
    EXPECT_EQ(support,
              (std::vector<SkillAgentSupport>{{"a", false, true}, {"b", true, false}, {"c", false, false}}));
    EXPECT_EQ(support[0].summary(), skillText("只发送说明文字", "Sends the description only"));
    EXPECT_EQ(support[1].summary(), skillText("加载完整包", "Loads the bundle"));
    EXPECT_EQ(support[2].summary(), skillText("不支持", "Not supported"));
    EXPECT_TRUE(skillAnswerIsMalformed([] { SkillRPC::parseSupport("{}"); }));

    // A missing name falls back to the id, but a name cannot stand in for a missing or blank id.
    EXPECT_EQ(SkillRPC::parseImport(R"({"id":"k"})"), (SkillImport{"k", "k", false}));
    EXPECT_EQ(SkillRPC::parseImport(R"({"id":"k","name":"K","reusedSnapshot":true})"),
              (SkillImport{"k", "K", true}));
    EXPECT_EQ(SkillRPC::parseImport(R"({"id":"k","reusedSnapshot":1})").reused, false);
    EXPECT_TRUE(skillAnswerIsMalformed([] { SkillRPC::parseImport(R"({"name":"K"})"); }));
    EXPECT_TRUE(skillAnswerIsMalformed([] { SkillRPC::parseImport(R"({"id":" ","name":"K"})"); }));
}
