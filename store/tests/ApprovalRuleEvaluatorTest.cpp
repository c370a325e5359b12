/*
 * Checks whether stored rules would let a request through without asking. Each test pairs a rule
 * with a request and passes both, with a context and a fixed time, to wouldAutoAllow. A rule helps
 * only if it is live, belongs to the context's conversation or machine and agent, covers the
 * request's risk and matches its tool, command or paths. Most tests change one of these conditions
 * at a time and expect the answer to flip.
 */
#include "store/Approvals/ApprovalRuleEvaluator.hpp"

#include <gtest/gtest.h>

namespace {

using zentrova::db::ApprovalRule;
using zentrova::db::ApprovalRuleMatchKind;
using zentrova::db::ApprovalRuleRiskCap;
using zentrova::db::ApprovalRuleScope;
using zentrova::kit::AgentStateValue;
using zentrova::store::ApprovalRuleEvaluator;
using zentrova::store::ApprovalRuleMatchContext;
using zentrova::store::ApprovalRuleMatchRequest;
using Object = AgentStateValue::Object;
using Array = AgentStateValue::Array;

// Fixed, so the expiry checks can sit exactly on the boundary.
constexpr std::int64_t now = 1'700'000'000'000;

// The cap defaults to caution because a plain command already rates that high; with low, the
// command tests would fail on the cap before the match was tried. The ids agree with the shared
// context below.
ApprovalRule rule(ApprovalRuleMatchKind kind, std::string tool,
                  std::optional<std::string> value = std::nullopt,
                  ApprovalRuleRiskCap cap = ApprovalRuleRiskCap::caution) {
    ApprovalRule r;
    r.ruleID = "r-1";
    r.scope = ApprovalRuleScope::conversation;
    r.conversationID = "c-1";
    r.agentID = "claude";
    r.tool = std::move(tool);
    r.matchKind = kind;
    r.matchValue = std::move(value);
    r.riskCap = cap;
    return r;
}

const ApprovalRuleMatchContext context{.conversationID = "c-1", .machineID = "m-1", .agentID = "claude"};

ApprovalRuleMatchRequest bash(std::string command) {
    return {.tool = "Bash",
            .arguments = AgentStateValue(Object{{"command", std::move(command)}}),
            .fallbackText = "",
            .projectPath = "/Users/me/app"};
}

// The paths value may be one string or an array, since both forms are accepted under "file_path".
// The project path can be left out to test relative paths that have nothing to resolve against.
ApprovalRuleMatchRequest edit(AgentStateValue paths, std::optional<std::string> project = "/Users/me/app",
                              std::string tool = "Edit") {
    return {.tool = std::move(tool),
            .arguments = AgentStateValue(Object{{"file_path", std::move(paths)}}),
            .fallbackText = "",
            .projectPath = std::move(project)};
}

// Wraps a single rule in the list the evaluator expects, so a result depends on that rule alone.
bool allows(const ApprovalRule& r, const ApprovalRuleMatchRequest& request,
            const ApprovalRuleMatchContext& ctx = context) {
    return ApprovalRuleEvaluator::wouldAutoAllow({r}, request, ctx, now);
}

// The same tool rule covers both commands by name and has the highest cap used here, so the
// difference comes from the risk of the command itself.
TEST(ApprovalRuleEvaluator, DangerIsNeverAllowed) {
    EXPECT_FALSE(allows(rule(ApprovalRuleMatchKind::tool, "Bash"), bash("rm -rf build")));
    EXPECT_TRUE(allows(rule(ApprovalRuleMatchKind::tool, "Bash"), bash("ls build")));
}

TEST(ApprovalRuleEvaluator, ExpiryDeletionScopeAndCap) {
    auto r = rule(ApprovalRuleMatchKind::tool, "Read", std::nullopt, ApprovalRuleRiskCap::low);
    const ApprovalRuleMatchRequest read{.tool = "Read", .fallbackText = ""};
    EXPECT_TRUE(allows(r, read));
    // Expiry is exclusive: a rule that expires at the current millisecond is already over, and one
    // that expires a millisecond later still holds.
    r.expiresMs = now;
    EXPECT_FALSE(allows(r, read));
    r.expiresMs = now + 1;
    EXPECT_TRUE(allows(r, read));
    // A deletion stamp of any age ends the rule. It is cleared again afterwards so that the scope
    // checks below do not fail for this reason.
    r.deletedMs = 1;
    EXPECT_FALSE(allows(r, read));
    r.deletedMs.reset();

    // A conversation rule needs the context to name the same conversation: neither a missing id
    // nor a different one will do.
    EXPECT_FALSE(allows(r, read, {.machineID = "m-1", .agentID = "claude"}));
    EXPECT_FALSE(allows(r, read, {.conversationID = "c-2", .agentID = "claude"}));

    auto machine = r;
    machine.scope = ApprovalRuleScope::machineAgent;
    machine.conversationID.reset();
    machine.machineID = "m-1";
    EXPECT_TRUE(allows(machine, read));
    EXPECT_FALSE(allows(machine, read, {.machineID = "m-2", .agentID = "claude"}));
    EXPECT_FALSE(allows(machine, read, {.machineID = "m-1", .agentID = "codex"}));
    // A machine rule without an agent covers no agent at all, rather than every agent on that
    // machine.
    machine.agentID.reset();
    EXPECT_FALSE(allows(machine, read));

    // A command rates caution: a rule capped at low does not cover it, one capped at caution does.
    EXPECT_FALSE(allows(rule(ApprovalRuleMatchKind::tool, "Bash", std::nullopt, ApprovalRuleRiskCap::low),
                        bash("ls")));
    EXPECT_TRUE(
        allows(rule(ApprovalRuleMatchKind::tool, "Read", std::nullopt, ApprovalRuleRiskCap::caution), read));
    // Tool names compare exactly.
    EXPECT_FALSE(allows(rule(ApprovalRuleMatchKind::tool, "read"), read));
}

// The command text is compared as it stands, so two blanks in "git  status" already break the
// match. A pipe or a second command is refused even though the text starts with the prefix and a
// blank follows it.
TEST(ApprovalRuleEvaluator, CommandPrefixes) {
    const auto r = rule(ApprovalRuleMatchKind::commandPrefix, "Bash", "git status");
    struct Case {
        std::string command;
        bool allowed;
    };
    for (const auto& c : std::vector<Case>{{"git status", true},
                                           {"git status --short", true},
                                           {"git statuses", false},
                                           {"git status | head", false},
                                           {"git  status", false},
                                           {"FOO=1 git status", false},
                                           {"git status; ls", false}}) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(allows(r, bash(c.command)), c.allowed);
    }
    // Every command of the call must pass.
    ApprovalRuleMatchRequest two{.tool = "Bash",
                                 .arguments =
                                     AgentStateValue(Object{{"command", Array{"git status", "git log"}}}),
                                 .fallbackText = ""};
    EXPECT_FALSE(allows(r, two));
    // Without arguments or fallback text there is no command to check, and that must not count as
    // all commands passing.
    EXPECT_FALSE(allows(r, {.tool = "Bash", .fallbackText = ""}));
    EXPECT_FALSE(allows(rule(ApprovalRuleMatchKind::commandPrefix, "Bash", ""), bash("git status")));
    EXPECT_FALSE(allows(r, edit("/Users/me/app/git status")));
}

// A path matches the folder itself or anything below it, but not "/Users/me/application", which
// merely starts with the same letters. Relative paths are resolved against the request's project.
// A ".." component is refused even where it leads back into the folder, and one path outside
// spoils the whole call. The rule's tool is not compared for this kind, so a Read request passes
// under an Edit rule.
TEST(ApprovalRuleEvaluator, PathPrefixes) {
    const auto r = rule(ApprovalRuleMatchKind::pathPrefix, "Edit", "/Users/me/app/");
    struct Case {
        ApprovalRuleMatchRequest request;
        bool allowed;
    };
    const std::vector<Case> cases{
        {edit("/Users/me/app/src/main.c"), true},
        {edit("src/main.c"), true},
        {edit("/Users/me/app"), true},
        {edit("/Users/me/application/x"), false},
        {edit("/Users/me/app/../app/x"), false},
        {edit("src/main.c", std::nullopt), false},
        {edit(AgentStateValue(Array{"/Users/me/app/a", "/Users/me/app/b"})), true},
        {edit(AgentStateValue(Array{"/Users/me/app/a", "/Users/me/other/b"})), false},
        {edit("/Users/me/app/a.c", "/Users/me/app", "Read"), true},
        {{.tool = "Edit",
          .arguments = AgentStateValue(Object{}),
          .fallbackText = "",
          .projectPath = "/Users/me/app"},
         false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(allows(r, cases[i].request), cases[i].allowed);
    }
    // The folder name inside a command is not a path of the request, so a path rule does not cover
    // it.
    EXPECT_FALSE(allows(r, bash("ls /Users/me/app")));
}

// Here the tool must agree as well: the same file passes for Write and fails for Edit, unlike with
// a plain path rule.
TEST(ApprovalRuleEvaluator, ToolAndPathChecksTheToolFirst) {
    const auto r = rule(ApprovalRuleMatchKind::toolAndPath, "Write", "/Users/me/app");
    EXPECT_TRUE(allows(r, edit("/Users/me/app/a", "/Users/me/app", "Write")));
    EXPECT_FALSE(allows(r, edit("/Users/me/app/a", "/Users/me/app", "Edit")));
    EXPECT_FALSE(allows(r, edit("/Users/me/elsewhere/a", "/Users/me/app", "Write")));
}

// The remainder below a millisecond is dropped. One microsecond before the expiry therefore counts
// as now - 1 and the rule still holds; rounding to the nearest millisecond would end it too early.
TEST(ApprovalRuleEvaluator, TimePointsBecomeWholeMilliseconds) {
    auto r = rule(ApprovalRuleMatchKind::tool, "Read");
    r.expiresMs = now;
    const ApprovalRuleMatchRequest read{.tool = "Read", .fallbackText = ""};
    const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(now));
    EXPECT_TRUE(ApprovalRuleEvaluator::wouldAutoAllow({r}, read, context, at - std::chrono::microseconds(1)));
    EXPECT_FALSE(ApprovalRuleEvaluator::wouldAutoAllow({r}, read, context, at));
}

} // namespace
