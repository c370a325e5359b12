/*
 * Checks the texts that describe a stored approval rule to the user: what it matches, where it
 * applies, how much risk it covers and when it was last used. The functions are static and take
 * their input as arguments, including the current time, so no store or clock is needed. Expected
 * texts are built through KitResources, which ties the tests to text keys and arguments.
 */
#include "store/Approvals/ApprovalRuleDescription.hpp"

#include "kit/Localization/KitResources.hpp"

#include <gtest/gtest.h>

namespace {

using zentrova::db::ApprovalRule;
using zentrova::db::ApprovalRuleMatchKind;
using zentrova::db::ApprovalRuleRiskCap;
using zentrova::db::ApprovalRuleScope;
using zentrova::kit::KitResources;
using zentrova::store::ApprovalRuleDescription;

// One rule is changed step by step, so each check sees the fields set before it. At the prefix
// check no match value is set yet, and the text then shows an empty prefix instead of failing.
TEST(ApprovalRuleDescription, RuleTextsByMatchKind) {
    ApprovalRule r;
    r.tool = "Write";
    r.matchKind = ApprovalRuleMatchKind::tool;
    EXPECT_EQ(ApprovalRuleDescription::rule(r), KitResources::trv({"任何 %@ 调用", {"Write"}}));
    r.matchKind = ApprovalRuleMatchKind::commandPrefix;
    EXPECT_EQ(ApprovalRuleDescription::rule(r), KitResources::trv({"运行以「%@」开头的命令", {""}}));
    // The path texts show just the last folder, so the trailing slash must not produce an empty
    // name.
    r.matchValue = "/Users/me/app/";
    r.matchKind = ApprovalRuleMatchKind::pathPrefix;
    EXPECT_EQ(ApprovalRuleDescription::rule(r), KitResources::trv({"修改「%@」项目里的文件", {"app"}}));
    r.matchKind = ApprovalRuleMatchKind::toolAndPath;
    EXPECT_EQ(ApprovalRuleDescription::rule(r),
              KitResources::trv({"使用 %@ 修改「%@」项目里的文件", {"Write", "app"}}));
}

TEST(ApprovalRuleDescription, ScopesAgentsAndCaps) {
    EXPECT_EQ(ApprovalRuleDescription::scope(ApprovalRuleScope::conversation, "claude"),
              KitResources::tr("此会话"));
    EXPECT_EQ(ApprovalRuleDescription::scope(ApprovalRuleScope::machineAgent, "codex"),
              KitResources::trv({"此电脑上的%@", {"Codex"}}));
    // Known agents are recognised in any letter case and shown with their own spelling. An unknown
    // name is shown as given, and an empty one gets a general word.
    EXPECT_EQ(ApprovalRuleDescription::agentName("CLAUDE"), "Claude");
    EXPECT_EQ(ApprovalRuleDescription::agentName("openclaw"), "OpenClaw");
    EXPECT_EQ(ApprovalRuleDescription::agentName("Cursor"), "Cursor");
    EXPECT_EQ(ApprovalRuleDescription::agentName(""), KitResources::tr("智能体"));
    EXPECT_EQ(ApprovalRuleDescription::riskCap(ApprovalRuleRiskCap::caution),
              KitResources::tr("自动允许低风险和需要留意的操作"));
    EXPECT_EQ(ApprovalRuleDescription::riskCap(ApprovalRuleRiskCap::low),
              KitResources::tr("只自动允许低风险操作"));
}

// Each unit starts exactly at its full length and rounds down: 3,599,999 ms is 59 minutes, and one
// millisecond more is 1 hour. A negative age, from a stamp 30 seconds in the future, reads as just
// used.
TEST(ApprovalRuleDescription, LastUseBoundaries) {
    constexpr std::int64_t now = 1'000'000'000'000;
    struct Case {
        std::int64_t ago;
        std::string text;
    };
    const auto justNow = KitResources::tr("刚刚用过");
    const std::vector<Case> cases{
        {-30'000, justNow},
        {59'999, justNow},
        {60'000, KitResources::trv({"%lld 分钟前用过", {std::int64_t{1}}})},
        {3'599'999, KitResources::trv({"%lld 分钟前用过", {std::int64_t{59}}})},
        {3'600'000, KitResources::trv({"%lld 小时前用过", {std::int64_t{1}}})},
        {86'399'999, KitResources::trv({"%lld 小时前用过", {std::int64_t{23}}})},
        {86'400'000, KitResources::trv({"%lld 天前用过", {std::int64_t{1}}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ago);
        EXPECT_EQ(ApprovalRuleDescription::lastUsed(now - c.ago, now), c.text);
    }
    EXPECT_EQ(ApprovalRuleDescription::lastUsed(std::nullopt, now), std::nullopt);
    // Stamps far apart saturate instead of overflowing.
    EXPECT_EQ(ApprovalRuleDescription::lastUsed(INT64_MAX, INT64_MIN), justNow);
}

// Trailing slashes are skipped before the last component is taken. Where no component is left, as
// for the root, an empty path or no path, a general word stands in.
TEST(ApprovalRuleDescription, ProjectFolders) {
    const auto here = KitResources::tr("此");
    EXPECT_EQ(ApprovalRuleDescription::projectFolder("/Users/me/app/"), "app");
    EXPECT_EQ(ApprovalRuleDescription::projectFolder("/Users/me/app//"), "app");
    EXPECT_EQ(ApprovalRuleDescription::projectFolder("app"), "app");
    EXPECT_EQ(ApprovalRuleDescription::projectFolder("/"), here);
    EXPECT_EQ(ApprovalRuleDescription::projectFolder(""), here);
    EXPECT_EQ(ApprovalRuleDescription::projectFolder(std::nullopt), here);
}

} // namespace
