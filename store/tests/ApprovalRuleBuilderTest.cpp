/*
 * Checks how an approval request is turned into a proposed auto-allow rule, or refused with a
 * reason. The helper input() builds a request with both a conversation and a machine id, and the
 * tests vary its tool, arguments, fallback text, risk, scope or project path. Facts derives the
 * operation and the paths from such a request, propose() answers with a proposal or a reason, and
 * proposal() gives just the rule for tests that expect one. The last cases cover the static
 * helpers for tokens, prefix matching and project paths directly.
 */
#include "store/Approvals/ApprovalRuleBuilder.hpp"

#include "kit/Localization/KitResources.hpp"

#include <gtest/gtest.h>

namespace {

using zentrova::db::ApprovalRuleMatchKind;
using zentrova::db::ApprovalRuleRiskCap;
using zentrova::db::ApprovalRuleScope;
using zentrova::kit::AgentStateValue;
using zentrova::kit::KitResources;
using zentrova::store::ApprovalRuleBuilder;
using zentrova::store::ApprovalRuleNoRuleReason;
using zentrova::store::ApprovalRuleOperation;
using zentrova::store::ApprovalRuleProposalInput;
using Risk = zentrova::kit::ApprovalExplanation::Risk;
using Object = AgentStateValue::Object;
using Array = AgentStateValue::Array;

// Both ids are filled in although the scope is conversation, so a test that switches the scope can
// see which id is dropped. The defaults describe a request of normal risk in an absolute project
// folder.
ApprovalRuleProposalInput input(std::string tool, std::optional<AgentStateValue> arguments = std::nullopt,
                                std::string fallback = "", Risk risk = Risk::normal) {
    ApprovalRuleProposalInput in;
    in.approvalID = "ap-1";
    in.agent = "claude";
    in.tool = std::move(tool);
    in.arguments = std::move(arguments);
    in.fallbackText = std::move(fallback);
    in.projectPath = "/Users/me/app";
    in.risk = risk;
    in.scope = ApprovalRuleScope::conversation;
    in.conversationID = "c-1";
    in.machineID = "m-1";
    return in;
}

AgentStateValue command(std::string text) {
    return AgentStateValue(Object{{"command", AgentStateValue(std::move(text))}});
}

// A prefix is made of at most the first three tokens, joined by single spaces: "npm run build --
// --watch" gives "npm run build". Quoted text counts as one token, so `git commit -m "two words"`
// stops after "-m". Pipes, separators, redirections, command substitution, line breaks, leading
// assignments and unfinished quotes or escapes are refused, while a plain variable such as $HOME
// is let through.
TEST(ApprovalRuleBuilder, CommandsBecomeThreeWordPrefixesOrAreRefused) {
    struct Case {
        std::string command;
        std::optional<std::string> prefix; // nothing: refused as unsafe
    };
    const std::vector<Case> cases{
        {"git status --short", "git status --short"},
        {"npm run build -- --watch", "npm run build"},
        {"git commit -m \"two words\"", "git commit -m"},
        {"ls", "ls"},
        {"echo $HOME", "echo $HOME"},
        {"ls | wc -l", std::nullopt},
        {"make; make install", std::nullopt},
        {"echo hi > out.txt", std::nullopt},
        {"cat < in", std::nullopt},
        {"echo `id`", std::nullopt},
        {"echo $(id)", std::nullopt},
        {"make && make test", std::nullopt},
        {"make\nmake test", std::nullopt},
        {"FOO=1 make", std::nullopt},
        {"  _X=1 make", std::nullopt},
        {"echo 'open", std::nullopt},
        {"echo trailing\\", std::nullopt},
        {"\"\"", std::nullopt}, // a single empty token joins to an empty prefix
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto result = ApprovalRuleBuilder::propose(input("Bash", command(c.command)));
        // A refused command has no proposal to inspect, so the case ends after its reason is
        // compared.
        if (!c.prefix) {
            EXPECT_EQ(result.reason(), ApprovalRuleNoRuleReason::unsafeCommand);
            continue;
        }
        ASSERT_NE(result.proposal(), nullptr);
        EXPECT_EQ(result.proposal()->matchKind, ApprovalRuleMatchKind::commandPrefix);
        EXPECT_EQ(result.proposal()->matchValue, c.prefix);
        // The expected text is looked up through KitResources instead of being written out, so the
        // test pins the key and its argument, not the translated wording.
        EXPECT_EQ(result.proposal()->description,
                  KitResources::trv({"自动允许运行以「%@」开头的命令", {*c.prefix}}));
    }
}

TEST(ApprovalRuleBuilder, TokeniserResolvesQuotesAndEscapes) {
    using Tokens = std::optional<std::vector<std::string>>;
    EXPECT_EQ(ApprovalRuleBuilder::shellTokens("git commit -m \"two words\""),
              (Tokens{{"git", "commit", "-m", "two words"}}));
    // Four quoting rules in one line: an escaped space stays inside its token, a backslash in
    // single quotes is literal, an escaped quote in double quotes loses its backslash, and ''
    // still counts as a token, though an empty one.
    EXPECT_EQ(ApprovalRuleBuilder::shellTokens("a\\ b 'c\\d' \"e\\\"f\" ''"),
              (Tokens{{"a b", "c\\d", "e\"f", ""}}));
    EXPECT_EQ(ApprovalRuleBuilder::shellTokens("  a \t b  "), (Tokens{{"a", "b"}}));
    // Blank text is valid and gives an empty list, which callers can tell apart from the missing
    // result for unfinished input below.
    EXPECT_EQ(ApprovalRuleBuilder::shellTokens("   "), (Tokens{std::vector<std::string>{}}));
    EXPECT_EQ(ApprovalRuleBuilder::shellTokens("\"open"), std::nullopt);
    // The text ends inside a double quote and right after a backslash, so both the quote and the
    // escape are left open.
    EXPECT_EQ(ApprovalRuleBuilder::shellTokens("\"x\\"), std::nullopt);
}

// Normal risk gives a rule capped at low, and caution gives one capped at caution, for the very
// same command.
TEST(ApprovalRuleBuilder, RiskDecidesTheCapAndDangerRefuses) {
    auto low = ApprovalRuleBuilder::proposal(input("Bash", command("git status")));
    auto caution = ApprovalRuleBuilder::proposal(input("Bash", command("git status"), "", Risk::caution));
    ASSERT_TRUE(low && caution);
    EXPECT_EQ(low->riskCap, ApprovalRuleRiskCap::low);
    EXPECT_EQ(caution->riskCap, ApprovalRuleRiskCap::caution);
    // Danger is reported whichever kind of tool asks. The Edit and Read requests would otherwise
    // be judged by other rules than a command, so the same reason for all four shows that risk
    // takes precedence.
    for (auto tool : {"Bash", "Read", "mcp__x__y", "Edit"})
        EXPECT_EQ(ApprovalRuleBuilder::propose(input(tool, command("ls"), "", Risk::danger)).reason(),
                  ApprovalRuleNoRuleReason::dangerous);
}

// The request holds both "c-1" and "m-1". The conversation rule keeps just the first and the
// machine rule just the second, while the agent and the source approval are carried over into the
// machine rule.
TEST(ApprovalRuleBuilder, ScopeCarriesOnlyItsOwnId) {
    auto in = input("Read");
    auto conversation = ApprovalRuleBuilder::proposal(in);
    auto machine = ApprovalRuleBuilder::proposal(in.withScope(ApprovalRuleScope::machineAgent));
    ASSERT_TRUE(conversation && machine);
    EXPECT_EQ(conversation->conversationID, "c-1");
    EXPECT_EQ(conversation->machineID, std::nullopt);
    EXPECT_EQ(machine->scope, ApprovalRuleScope::machineAgent);
    EXPECT_EQ(machine->conversationID, std::nullopt);
    EXPECT_EQ(machine->machineID, "m-1");
    EXPECT_EQ(machine->agentID, "claude");
    EXPECT_EQ(machine->sourceApprovalID, "ap-1");
}

TEST(ApprovalRuleBuilder, SeveralOrMissingCommandsAndFallbackTexts) {
    // Two commands can arrive under two keys or as an array under one key. One prefix cannot stand
    // for both, so either form is unsupported rather than cut down to its first command.
    auto both = AgentStateValue(Object{{"command", "ls"}, {"cmd", "pwd"}});
    auto pair = AgentStateValue(Object{{"command", Array{"ls", "pwd"}}});
    EXPECT_EQ(ApprovalRuleBuilder::propose(input("Bash", both)).reason(),
              ApprovalRuleNoRuleReason::unsupportedOperation);
    EXPECT_EQ(ApprovalRuleBuilder::propose(input("Bash", pair)).reason(),
              ApprovalRuleNoRuleReason::unsupportedOperation);

    // With no command in the arguments, the fallback text serves as the command and its outer
    // blanks are trimmed.
    auto fromFallback =
        ApprovalRuleBuilder::proposal(input("Bash", AgentStateValue(Object{}), "  cargo test  "));
    ASSERT_TRUE(fromFallback);
    EXPECT_EQ(fromFallback->matchValue, "cargo test");
    // Fallback text that is itself a JSON object is not taken as a literal command, and the number
    // under "command" does not count as one either.
    EXPECT_EQ(ApprovalRuleBuilder::propose(input("Bash", std::nullopt, "{\"command\":1}")).reason(),
              ApprovalRuleNoRuleReason::unsupportedOperation);
}

// An edit is turned into a rule for the whole project folder, not for the file that was edited.
// The trailing slash is dropped from the stored value, and the description shows the last folder
// name, "app".
TEST(ApprovalRuleBuilder, FileEditsNeedAnAbsoluteProjectPath) {
    auto in = input("Edit", AgentStateValue(Object{{"file_path", "/Users/me/app/a.c"}}));
    in.projectPath = "/Users/me/app/";
    auto rule = ApprovalRuleBuilder::proposal(in);
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->matchKind, ApprovalRuleMatchKind::pathPrefix);
    EXPECT_EQ(rule->matchValue, "/Users/me/app");
    EXPECT_EQ(rule->description, KitResources::trv({"自动允许修改「%@」项目里的文件", {"app"}}));
    // A relative path, a path with a ".." component and an absent path are refused alike, even
    // though the edited file itself has an absolute path.
    for (std::optional<std::string> path :
         {std::optional<std::string>("me/app"), std::optional<std::string>("/Users/me/../app"),
          std::optional<std::string>()}) {
        in.projectPath = path;
        EXPECT_EQ(ApprovalRuleBuilder::propose(in).reason(), ApprovalRuleNoRuleReason::missingProjectPath);
    }
}

// Tools outside commands and edits get a rule that matches the tool by name and has no match
// value. The operation picks the description, and plan and question requests get no rule.
TEST(ApprovalRuleBuilder, ToolRulesForReadsWebAndMcp) {
    struct Case {
        std::string tool;
        std::optional<AgentStateValue> arguments;
        std::optional<std::string> description; // nothing: unsupported
        ApprovalRuleOperation operation;
    };
    const std::vector<Case> cases{
        {"Read", std::nullopt, KitResources::tr("自动允许读取文件和搜索"), ApprovalRuleOperation::read},
        {"Grep", std::nullopt, KitResources::tr("自动允许搜索文件和内容"), ApprovalRuleOperation::search},
        {"WebFetch", std::nullopt, KitResources::tr("自动允许访问网络"), ApprovalRuleOperation::fetch},
        {"web_search", std::nullopt, KitResources::tr("自动允许联网搜索"), ApprovalRuleOperation::webSearch},
        {"mcp__github__create_issue", std::nullopt,
         KitResources::trv({"自动允许使用「%@」", {"mcp__github__create_issue"}}),
         ApprovalRuleOperation::mcp},
        {"unknown", AgentStateValue(Object{{"kind", "Read"}}), KitResources::tr("自动允许读取文件和搜索"),
         ApprovalRuleOperation::read},
        {"Unknown Tool", std::nullopt, KitResources::trv({"自动允许使用「%@」", {"Unknown Tool"}}),
         ApprovalRuleOperation::other},
        {"TodoWrite", std::nullopt, KitResources::trv({"自动允许使用「%@」", {"TodoWrite"}}),
         ApprovalRuleOperation::other},
        {"ExitPlanMode", std::nullopt, std::nullopt, ApprovalRuleOperation::plan},
        {"AskUserQuestion", std::nullopt, std::nullopt, ApprovalRuleOperation::question},
        {"  ", std::nullopt, std::nullopt, ApprovalRuleOperation::other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        auto in = input(c.tool, c.arguments);
        // Facts is built separately because a refusal carries no operation to compare.
        EXPECT_EQ(ApprovalRuleBuilder::Facts(in).operation, c.operation);
        auto result = ApprovalRuleBuilder::propose(in);
        if (!c.description) {
            EXPECT_EQ(result.reason(), ApprovalRuleNoRuleReason::unsupportedOperation);
            continue;
        }
        ASSERT_NE(result.proposal(), nullptr);
        EXPECT_EQ(result.proposal()->matchKind, ApprovalRuleMatchKind::tool);
        EXPECT_EQ(result.proposal()->matchValue, std::nullopt);
        // The rule keeps the request's own tool name. For the "unknown" case the operation comes
        // from the "kind" argument, Read, but the rule is still for "unknown".
        EXPECT_EQ(result.proposal()->tool, c.tool);
        EXPECT_EQ(result.proposal()->description, *c.description);
    }
}

// Argument keys are matched without regard to case, as "Path" and "PATH" show. " /a " is trimmed
// first and so equals the later "/a", the empty entry is dropped, and the number 3 becomes the
// text "3". Under "locations" a bare string or an object without a path key adds nothing.
TEST(ApprovalRuleBuilder, PathsAreCollectedTrimmedAndWithoutRepeats) {
    auto arguments = AgentStateValue(Object{
        {"Path", " /a "},
        {"file_path", "/a"},
        {"files", Array{"", "/b", 3}},
        {"locations",
         Array{AgentStateValue(Object{{"PATH", "/c"}}), "/skipped", AgentStateValue(Object{{"x", "/d"}})}},
    });
    EXPECT_EQ(ApprovalRuleBuilder::Facts(input("Read", arguments)).paths,
              (std::vector<std::string>{"/a", "/b", "3", "/c"}));
    EXPECT_EQ(ApprovalRuleBuilder::Facts::strings(AgentStateValue(0.5)), (std::vector<std::string>{"0.5"}));
}

TEST(ApprovalRuleBuilder, PrefixMatchAndPathNormalisation) {
    // The prefix must be followed by the end of the command or by white space, a tab included.
    // That is why "git statuses" does not match "git status". Outer blanks of the command are
    // ignored, but letter case counts.
    EXPECT_TRUE(ApprovalRuleBuilder::isCommandPrefixMatch("git status --short", "git status"));
    EXPECT_TRUE(ApprovalRuleBuilder::isCommandPrefixMatch(" git status ", "git status"));
    EXPECT_TRUE(ApprovalRuleBuilder::isCommandPrefixMatch("git status\t-s", "git status"));
    EXPECT_FALSE(ApprovalRuleBuilder::isCommandPrefixMatch("git statuses", "git status"));
    EXPECT_FALSE(ApprovalRuleBuilder::isCommandPrefixMatch("Git status", "git status"));
    // A blank prefix matches nothing; if it counted as empty text, it would be the start of any
    // command.
    EXPECT_FALSE(ApprovalRuleBuilder::isCommandPrefixMatch("git", " "));

    EXPECT_EQ(ApprovalRuleBuilder::normalizedProjectPath("/a/b//"), "/a/b");
    // Trailing slashes are stripped, but the root must keep one, or it would turn into an empty
    // path.
    EXPECT_EQ(ApprovalRuleBuilder::normalizedProjectPath("///"), "/");
    EXPECT_EQ(ApprovalRuleBuilder::normalizedProjectPath("/a/./b"), "/a/./b");
    // Two dots are refused only as a whole path component. Here they are the end of a folder name,
    // so the path stays as it is, as does one with a "." component.
    EXPECT_EQ(ApprovalRuleBuilder::normalizedProjectPath("/a/b.."), "/a/b..");
    EXPECT_EQ(ApprovalRuleBuilder::normalizedProjectPath("/a/../b"), std::nullopt);
    EXPECT_EQ(ApprovalRuleBuilder::normalizedProjectPath("  "), std::nullopt);
}

} // namespace
