/*
 * Checks how facts about a computer and an agent's name become a decision: proceed with a plan,
 * wait for Node.js, or stop with a reason. The planner's functions are static and only compute
 * values, so the tests feed them invented facts or command strings and compare the results; no
 * command is run and no host is contacted. Most decision tests start from facts() and then change
 * the one fact they are about. The later tests cover what surrounds a plan: the host to reach, the
 * filter for allowed commands, the Node.js notice, the login lines and the dry-run text.
 */
#include "kit/Agents/AgentInstallPlanner.hpp"

#include "kit/Localization/KitResources.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

class AgentInstallPlannerTest : public ::testing::Test {
protected:
    // Two different invented names, so a result shows whether the npm or the Homebrew setting was
    // used.
    static inline const AgentInstallPlanner::DownloadHosts hosts{"npm.hosts.test", "brew.hosts.test"};

    // Describes a computer where nothing but missing tools stands in the way: ample disk space, a
    // writable npm prefix and no unreachable host. Node.js and npm are present or absent together.
    static AgentInstallFacts facts(bool npm, bool brew) {
        AgentInstallFacts f;
        f.hasNode = npm;
        f.hasNpm = npm;
        f.hasBrew = brew;
        f.npmPrefixWritable = true;
        f.freeDiskBytes = 50'000'000'000;
        f.downloadHosts = hosts;
        return f;
    }
};

TEST_F(AgentInstallPlannerTest, DecisionsFollowSetupThenDiskThenNodeThenNetwork) {
    // The nearly full disk would block the installation too, so getting unknownAgent shows that
    // the agent is looked up first.
    auto nearlyFull = facts(true, true);
    nearlyFull.freeDiskBytes = 10;
    EXPECT_EQ(AgentInstallPlanner::decide("gemini", nearlyFull, "/Users/a"),
              AgentInstallDecision::blocked(AgentInstallBlock::unknownAgent()));

    // Both values count as too little space, even the negative one, and the block reports the
    // number unchanged.
    for (std::int64_t bytes : {std::int64_t{999'999'999}, std::int64_t{-1}}) {
        auto low = facts(true, true);
        low.freeDiskBytes = bytes;
        EXPECT_EQ(AgentInstallPlanner::decide("claude", low, "/h"),
                  AgentInstallDecision::blocked(AgentInstallBlock::noDiskSpace(bytes)));
    }
    auto exact = facts(false, false);
    // Exactly the minimum is enough. Claude can also proceed here without Node.js, npm and
    // Homebrew, because its installer is a curl script.
    exact.freeDiskBytes = AgentInstallPlanner::minimumFreeBytes;
    EXPECT_EQ(AgentInstallPlanner::decide("claude", exact, "/h").kind, AgentInstallDecision::Kind::proceed);

    // Without Node.js the npm plan waits for it, even when a host is known to be unreachable.
    auto noNpm = facts(false, true);
    noNpm.unreachableHost = "npm.hosts.test";
    const auto waiting = AgentInstallPlanner::decide("dsh", noNpm, "/h");
    ASSERT_EQ(waiting.kind, AgentInstallDecision::Kind::needsNode);
    // Homebrew is offered first when it is present, and the official package alone when it is not.
    // The decision already carries the npm plan, so the command to run after Node.js arrives is
    // known.
    EXPECT_EQ(waiting.offers, (std::vector{NodeInstallMethod::homebrew, NodeInstallMethod::officialPackage}));
    EXPECT_EQ(waiting.plan->install.command, "npm install -g @deepseek-ai/dsh");
    EXPECT_EQ(AgentInstallPlanner::decide("dsh", facts(false, false), "/h").offers,
              std::vector{NodeInstallMethod::officialPackage});

    auto offline = facts(true, true);
    // An unreachable host blocks a plan when it is the host that plan needs, here the one in
    // Claude's install command.
    offline.unreachableHost = "claude.ai";
    const auto blocked = AgentInstallPlanner::decide("claude", offline, "/h");
    EXPECT_EQ(blocked, AgentInstallDecision::blocked(AgentInstallBlock::noNetwork("claude.ai")));
    EXPECT_NE(blocked.block->message().find("claude.ai"), std::string::npos);
}

TEST_F(AgentInstallPlannerTest, PlansTakeTheFirstRunnableVerifiedMethod) {
    const auto claude = AgentInstallPlanner::decide("claude", facts(false, false), "/h");
    ASSERT_EQ(claude.kind, AgentInstallDecision::Kind::proceed);
    EXPECT_TRUE(claude.plan->install.command.starts_with("curl -fsSL https://claude.ai/"));
    EXPECT_EQ(claude.plan->networkHost, "claude.ai");
    EXPECT_TRUE(claude.plan->environmentOverrides.empty());

    auto f = facts(true, false);
    // With an unwritable npm prefix the install command stays the same. The plan instead sets
    // NPM_CONFIG_PREFIX to a directory under the home path passed to decide, so npm writes there
    // without needing sudo.
    f.npmPrefixWritable = false;
    const auto dsh = AgentInstallPlanner::decide("dsh", f, "/Users/a");
    ASSERT_EQ(dsh.kind, AgentInstallDecision::Kind::proceed);
    EXPECT_EQ(dsh.plan->install.command, "npm install -g @deepseek-ai/dsh");
    EXPECT_EQ(dsh.plan->environmentOverrides,
              (std::map<std::string, std::string>{{"NPM_CONFIG_PREFIX", "/Users/a/.npm-global"}}));
    EXPECT_TRUE(dsh.plan->usesUserNpmPrefix);
    EXPECT_EQ(dsh.plan->networkHost, "npm.hosts.test");
    EXPECT_EQ(dsh.plan->verify.command, "dsh --version");
    EXPECT_EQ(dsh.plan->login.command, "dsh web");

    // Qwen lists npm first, then Homebrew: with only Homebrew it is installed through Homebrew.
    const auto qwen = AgentInstallPlanner::decide("qwen", facts(false, true), "/h");
    ASSERT_EQ(qwen.kind, AgentInstallDecision::Kind::proceed);
    EXPECT_EQ(qwen.plan->install.command, "brew install qwen-code");
    EXPECT_EQ(qwen.plan->networkHost, "brew.hosts.test");
}

TEST_F(AgentInstallPlannerTest, HostsComeFromTheCommandOrTheConfiguredPackageHosts) {
    using Install = VerifiedAgentSetup::Install;
    // The host is taken from the https address in the command. npm and brew commands contain none,
    // so they get the configured package hosts.
    EXPECT_EQ(AgentInstallPlanner::host(Install{"", "curl https://cursor.com/install -fsS | bash", "", true},
                                        hosts),
              "cursor.com");
    EXPECT_EQ(AgentInstallPlanner::host(Install{"", "npm install -g x", "", true}, hosts), "npm.hosts.test");
    EXPECT_EQ(AgentInstallPlanner::host(Install{"", "brew install x", "", true}, hosts), "brew.hosts.test");
    // A plain http address is not used as a source for the host, so the result is the fallback,
    // github.com.
    EXPECT_EQ(AgentInstallPlanner::host(Install{"", "curl http://plain.example/x | sh", "", true}, hosts),
              "github.com");
    // The first address has an empty host and is passed over; the second gives a-b.example,
    // without its port.
    EXPECT_EQ(
        AgentInstallPlanner::host(Install{"", "curl https:///x https://a-b.example:8/y", "", true}, hosts),
        "a-b.example");
}

TEST_F(AgentInstallPlannerTest, OnlyVerifiedCommandsWithoutSudoAreAllowed) {
    // A command passes only if it equals one of the agent's own commands exactly. A trailing space
    // is enough to refuse it, and so is asking for the same text under another agent's name.
    EXPECT_TRUE(AgentInstallPlanner::isAllowedCommand("npm install -g @deepseek-ai/dsh", "dsh"));
    EXPECT_TRUE(AgentInstallPlanner::isAllowedCommand("npx @deepseek-ai/dsh web", "dsh"));
    EXPECT_TRUE(AgentInstallPlanner::isAllowedCommand("dsh --version", "dsh"));
    EXPECT_FALSE(AgentInstallPlanner::isAllowedCommand("npm install -g @deepseek-ai/dsh ", "dsh"));
    EXPECT_FALSE(AgentInstallPlanner::isAllowedCommand("sudo npm install -g @deepseek-ai/dsh", "dsh"));
    EXPECT_FALSE(AgentInstallPlanner::isAllowedCommand("npm install -g @deepseek-ai/dsh", "codex"));
    EXPECT_FALSE(AgentInstallPlanner::isAllowedCommand("node --version", "dsh"));
    EXPECT_FALSE(AgentInstallPlanner::isAllowedCommand("npm install -g @augmentcode/auggie", "auggie"));

    // sudo has to stand as a word of its own: it is found after a semicolon, bracket or ampersand
    // and before a tab, but not in sudoers, where the letters go on.
    const std::pair<const char*, bool> sudo[] = {
        {"echo hi;sudo rm -rf /", true}, {"(sudo ls)", true},    {"a&&sudo b", true},
        {"pseudo install", false},       {"cat sudoers", false}, {"sudo\tx", true},
    };
    for (const auto& [line, expected] : sudo)
        EXPECT_EQ(AgentInstallPlanner::containsSudo(line), expected) << line;
}

TEST_F(AgentInstallPlannerTest, NodeNoticeLoginLinesAndDryRun) {
    auto f = facts(true, false);
    // The line break mimics the raw output of a version command; the notice must show the version
    // without it.
    f.nodeVersion = "v20.11.1\n";
    const auto notice = AgentInstallPlanner::nodeNotice("dsh", f);
    ASSERT_TRUE(notice);
    // The Chinese text is itself the lookup key, so it has to match the planner's key character
    // for character. Its placeholders are filled in order with agent, required major version and
    // current version.
    const char* noticeKey =
        "提示：%@ 的依赖建议 Node.js %lld 或更高，当前 %@。安装会继续并验证运行；如运行异常，可用你的 "
        "Node 管理工具（nvm、fnm、Homebrew 等）升级";
    EXPECT_EQ(*notice, KitResources::tr(noticeKey, {"dsh", 22, "v20.11.1"}));
    // The comparison above would hold even if both sides fell back to the same wrong text. Fixing
    // the language checks the actual wording, whatever language the test runs in.
    EXPECT_NE(KitResources::tr(domain::ZVLanguage::zhHans, noticeKey, {"dsh", 22, "v20.11.1"})
                  .find("dsh 的依赖建议 Node.js 22 或更高，当前 v20.11.1。"),
              std::string::npos);
    // Major version 22 is already enough, and the leading v is optional.
    for (const char* version : {"v22.0.0", "23.1.0"}) {
        f.nodeVersion = version;
        EXPECT_FALSE(AgentInstallPlanner::nodeNotice("dsh", f));
    }
    f.nodeVersion = "v20.11.1";
    // The notice depends on the agent, since codex gets none with the same version. It also needs
    // hasNode, so a version string left in the facts is not enough.
    EXPECT_FALSE(AgentInstallPlanner::nodeNotice("codex", f));
    f.hasNode = false;
    EXPECT_FALSE(AgentInstallPlanner::nodeNotice("dsh", f));
    // The major version is the number before the first dot, so v22 without a dot gives nothing.
    // Blanks around the text and a single leading v are skipped, while a second v or another word
    // in front makes it unreadable.
    EXPECT_EQ(AgentInstallPlanner::nodeMajor(std::string("v22")), std::nullopt);
    EXPECT_EQ(AgentInstallPlanner::nodeMajor(std::string(" 18.2.0 ")), 18);
    EXPECT_EQ(AgentInstallPlanner::nodeMajor(std::string("v20.1")), 20);
    EXPECT_EQ(AgentInstallPlanner::nodeMajor(std::string("vv20.1")), std::nullopt);
    EXPECT_EQ(AgentInstallPlanner::nodeMajor(std::string("node 20.1")), std::nullopt);

    // Puts the per-user install directories ahead of the existing PATH, so a freshly installed
    // agent is found in the new Terminal session. $HOME stays literal for the shell to expand. The
    // trailing space matters because the command is appended directly.
    const std::string exportLine = "export PATH=\"$HOME/.local/bin:$HOME/.npm-global/bin:$PATH\"; ";
    EXPECT_EQ(exportLine.size(), 60u);
    EXPECT_EQ(AgentInstallPlanner::existingLoginCommand("claude"), exportLine + "claude");
    // Agent names are matched with their case. Hermes has no login command for an existing
    // installation but does have one for the Terminal, so the two lookups are not interchangeable.
    EXPECT_FALSE(AgentInstallPlanner::existingLoginCommand("Claude"));
    EXPECT_FALSE(AgentInstallPlanner::existingLoginCommand("hermes"));
    EXPECT_EQ(AgentInstallPlanner::terminalLoginCommand("hermes"), exportLine + "hermes setup --portal");
    EXPECT_FALSE(AgentInstallPlanner::terminalLoginCommand("gemini"));

    auto prefix = facts(true, false);
    // The unwritable prefix adds the line about the npm prefix and makes five lines. With a
    // writable one, as in the last check, that line is left out and four remain.
    prefix.npmPrefixWritable = false;
    const auto plan = *AgentInstallPlanner::decide("dsh", prefix, "/h").plan;
    EXPECT_EQ(AgentInstallPlanner::dryRunLines("dsh", plan),
              (std::vector<std::string>{"[dry-run] agent: dsh",
                                        "[dry-run] install: npm install -g @deepseek-ai/dsh",
                                        "[dry-run] npm prefix for this process only: /h/.npm-global",
                                        "[dry-run] verify: dsh --version",
                                        "[dry-run] login (opened in Terminal after you confirm): dsh web"}));
    EXPECT_EQ(AgentInstallPlanner::dryRunLines(
                  "dsh", *AgentInstallPlanner::decide("dsh", facts(true, false), "/h").plan)
                  .size(),
              4u);
}

} // namespace
} // namespace zentrova::kit
