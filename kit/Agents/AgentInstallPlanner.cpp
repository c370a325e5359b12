/*
 * Turns an agent id and facts about the machine into a decision: install with a plan, get Node.js
 * first, or stop with a reason. decide() takes the agent's setup from the verified command table,
 * picks one install method and fills the plan, using isNpm(), isBrew() and host() to classify the
 * command. The allow-list and the login lines are built from the same table, so the commands in a
 * plan are the ones isAllowedCommand() compares with. Nothing here runs a command, and the only
 * data kept between calls is constant.
 */
#include "kit/Agents/AgentInstallPlanner.hpp"

#include "kit/Agents/VerifiedAgentCommands.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/text/Text.hpp"

#include <string_view>

namespace zentrova::kit {

namespace {

/// Puts a freshly installed tool on PATH in a new Terminal shell.
constexpr std::string_view pathExport = "export PATH=\"$HOME/.local/bin:$HOME/.npm-global/bin:$PATH\"; ";

} // namespace

std::string AgentInstallBlock::message() const {
    switch (kind) {
    case Kind::noDiskSpace:
        // The 1 GB is part of the translated text, not computed, so it has to change together with
        // minimumFreeBytes. The measured freeBytes is not shown.
        return KitResources::tr("磁盘空间不足（至少需要 1 GB）");
    case Kind::noNetwork:
        return KitResources::tr("无法连接到 %@，请检查网络", {host});
    case Kind::unknownAgent:
        return KitResources::tr("不支持一键安装这个智能体");
    case Kind::noUsableMethod:
        break;
    }
    return KitResources::tr("没有可用的官方安装方式");
}

const std::vector<std::string>& AgentInstallPlanner::probeCommands() {
    static const std::vector<std::string> commands{"node --version", "npm --version",
                                                   "npm config get prefix"};
    return commands;
}

const std::map<std::string, std::int64_t>& AgentInstallPlanner::nodeRecommendedMajor() {
    static const std::map<std::string, std::int64_t> majors{{"dsh", 22}};
    return majors;
}

bool AgentInstallPlanner::isNpm(const VerifiedAgentSetup::Install& install) {
    // The trailing space makes this match the whole first word: "npm install" counts, "npmx
    // install" does not. A command with anything in front of npm is treated as a script install.
    return install.command.starts_with("npm ");
}

bool AgentInstallPlanner::isBrew(const VerifiedAgentSetup::Install& install) {
    return install.command.starts_with("brew ");
}

// The checks run in a fixed order, and the first that fails decides the answer: unknown agent,
// disk space, usable method, Node.js, network. The host to probe is known only once a plan exists,
// so a caller can decide once, probe the plan's networkHost, and decide again with unreachableHost
// set.
AgentInstallDecision AgentInstallPlanner::decide(std::string_view agent, const AgentInstallFacts& facts,
                                                 std::string_view home) {
    const auto setup = VerifiedAgentCommands::setup(agent);
    if (!setup)
        return AgentInstallDecision::blocked(AgentInstallBlock::unknownAgent());
    // Exactly 1,000,000,000 bytes is enough. Free space that could not be determined arrives as 0
    // and therefore blocks too.
    if (facts.freeDiskBytes < minimumFreeBytes)
        return AgentInstallDecision::blocked(AgentInstallBlock::noDiskSpace(facts.freeDiskBytes));

    // Both pointers refer to entries inside setup, which must outlive them; the plan takes a copy.
    // usable is the first method that can run now, npmFallback the first npm method whether or not
    // npm is there.
    const VerifiedAgentSetup::Install* usable = nullptr;
    const VerifiedAgentSetup::Install* npmFallback = nullptr;
    for (const auto& install : setup->installs) {
        if (!install.putsCommandOnPath)
            continue;
        // A method that is neither Homebrew nor npm needs no package manager and counts as
        // runnable. With the methods brew, npm and a machine that has only npm, brew is passed
        // over and npm is chosen; table order thus sets the preference.
        const bool runnable = isBrew(install) ? facts.hasBrew : isNpm(install) ? facts.hasNpm : true;
        if (runnable && !usable)
            usable = &install;
        if (isNpm(install) && !npmFallback)
            npmFallback = &install;
    }
    if (!usable && !npmFallback)
        return AgentInstallDecision::blocked(AgentInstallBlock::noUsableMethod());
    // The fallback is reached only when npm is absent, because with npm present the same entry
    // would already have become usable.
    const auto& chosen = usable ? *usable : *npmFallback;

    AgentInstallPlan plan;
    plan.agent = std::string(agent);
    plan.install = chosen;
    // Needs a setup with at least one verify step, and only the first goes into the plan.
    // allowedCommands() still accepts the others.
    plan.verify = setup->verify.front();
    plan.login = setup->login;
    plan.networkHost = host(chosen, facts.downloadHosts);
    // Without write access to the global prefix, npm is pointed at a folder under home. With home
    // "/Users/me" the value is "/Users/me/.npm-global", whose bin folder pathExport also covers.
    // The redirect travels as an environment variable, so the command text stays equal to its
    // allow-list entry.
    if (isNpm(chosen) && !facts.npmPrefixWritable) {
        plan.environmentOverrides["NPM_CONFIG_PREFIX"] =
            std::string(home) + "/" + std::string(userNpmPrefixFolder);
        plan.usesUserNpmPrefix = true;
    }
    // Comes before the network check, so a machine without npm gets the Node.js offer even if a
    // host was unreachable. The plan goes along for use once Node.js is there.
    if (!usable)
        return AgentInstallDecision::needsNode(nodeOffers(facts.hasBrew), std::move(plan));
    if (facts.unreachableHost)
        return AgentInstallDecision::blocked(AgentInstallBlock::noNetwork(*facts.unreachableHost));
    return AgentInstallDecision::proceed(std::move(plan));
}

std::vector<NodeInstallMethod> AgentInstallPlanner::nodeOffers(bool hasBrew) {
    if (hasBrew)
        return {NodeInstallMethod::homebrew, NodeInstallMethod::officialPackage};
    return {NodeInstallMethod::officialPackage};
}

std::string AgentInstallPlanner::host(const VerifiedAgentSetup::Install& install,
                                      const DownloadHosts& hosts) {
    if (isNpm(install))
        return hosts.npmRegistry;
    if (isBrew(install))
        return hosts.homebrewFormulae;
    // The host of the first "https://" address: letters, digits, "." and "-" up to anything else.
    const std::string_view command = install.command;
    constexpr std::string_view scheme = "https://";
    const auto hostCharacter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-';
    };
    // An address with no host character after the scheme yields nothing, and the search resumes
    // one character further on. The host ends at the first other character, so a port or path is
    // cut off.
    for (auto at = command.find(scheme); at != std::string_view::npos; at = command.find(scheme, at + 1)) {
        const std::size_t start = at + scheme.size();
        std::size_t end = start;
        while (end < command.size() && hostCharacter(command[end]))
            ++end;
        if (end > start)
            return std::string(command.substr(start, end - start));
    }
    return hosts.sourceFallback;
}

std::optional<std::int64_t> AgentInstallPlanner::nodeMajor(const std::optional<std::string>& version) {
    if (!version)
        return std::nullopt;
    // "v" optionally, ASCII digits, then a ".".
    const std::string text = platform::text::trim(*version, platform::text::isWhiteSpace);
    const std::size_t start = text.starts_with('v') ? 1 : 0;
    std::size_t end = start;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    // Digits must be present and followed by a dot: "v20.11.1" gives 20, while "v20" and "v.1"
    // give nothing.
    if (end == start || end >= text.size() || text[end] != '.')
        return std::nullopt;
    const std::string digits = text.substr(start, end - start);
    // Any 18-digit number fits in 64 bits, so std::stoll cannot throw out of range here.
    if (digits.size() > 18)
        return std::nullopt;
    return std::stoll(digits);
}

std::optional<std::string> AgentInstallPlanner::nodeNotice(std::string_view agent,
                                                           const AgentInstallFacts& facts) {
    const auto& majors = nodeRecommendedMajor();
    const auto recommended = majors.find(std::string(agent));
    if (recommended == majors.end() || !facts.hasNode || !facts.nodeVersion)
        return std::nullopt;
    const auto major = nodeMajor(facts.nodeVersion);
    // For "dsh", which wants 22, version 20 produces the notice and 22 does not. A version that
    // cannot be read stays silent, since there is nothing to compare.
    if (!major || *major >= recommended->second)
        return std::nullopt;
    return KitResources::tr(
        "提示：%@ 的依赖建议 Node.js %lld 或更高，当前 %@。安装会继续并验证运行；如运行异常，可用你的 "
        "Node 管理工具（nvm、fnm、Homebrew 等）升级",
        {std::string(agent), recommended->second,
         platform::text::trim(*facts.nodeVersion, platform::text::isWhiteSpace)});
}

std::vector<std::string> AgentInstallPlanner::dryRunLines(std::string_view agent,
                                                          const AgentInstallPlan& plan) {
    std::vector<std::string> lines{"[dry-run] agent: " + std::string(agent),
                                   "[dry-run] install: " + plan.install.command};
    if (plan.usesUserNpmPrefix) {
        if (const auto prefix = plan.environmentOverrides.find("NPM_CONFIG_PREFIX");
            prefix != plan.environmentOverrides.end())
            lines.push_back("[dry-run] npm prefix for this process only: " + prefix->second);
    }
    lines.push_back("[dry-run] verify: " + plan.verify.command);
    lines.push_back("[dry-run] login (opened in Terminal after you confirm): " + plan.login.command);
    return lines;
}

bool AgentInstallPlanner::containsSudo(std::string_view commandLine) {
    std::string token;
    const auto isSeparator = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '|' || c == '&' || c == '(' || c == ')';
    };
    // Runs one step past the end so that the last word is compared as well. In "a;sudo b" the
    // semicolon clears "a" and the space then completes "sudo", which returns true; "sudoku" is a
    // different word and does not match.
    for (std::size_t i = 0; i <= commandLine.size(); ++i) {
        if (i == commandLine.size() || isSeparator(commandLine[i])) {
            if (token == "sudo")
                return true;
            token.clear();
        } else {
            token += commandLine[i];
        }
    }
    return false;
}

std::set<std::string> AgentInstallPlanner::allowedCommands(std::string_view agent) {
    std::set<std::string> commands;
    const auto setup = VerifiedAgentCommands::setup(agent);
    if (!setup)
        return commands;
    for (const auto& install : setup->installs)
        commands.insert(install.command);
    commands.insert(setup->login.command);
    for (const auto& step : setup->verify)
        commands.insert(step.command);
    return commands;
}

// The sudo test comes first, so it also overrules a table entry that contains the word. An unknown
// agent has an empty set and gets false for every line.
bool AgentInstallPlanner::isAllowedCommand(std::string_view commandLine, std::string_view agent) {
    if (containsSudo(commandLine))
        return false;
    return allowedCommands(agent).contains(std::string(commandLine));
}

std::optional<std::string> AgentInstallPlanner::existingLoginCommand(std::string_view agent) {
    // std::less<> lets the set be searched with a string_view without building a string.
    static const std::set<std::string, std::less<>> agents{"claude", "codex", "opencode", "dsh",   "auggie",
                                                           "kimi",   "kiro",  "devin",    "cursor"};
    if (!agents.contains(agent))
        return std::nullopt;
    return terminalLoginCommand(agent);
}

std::optional<std::string> AgentInstallPlanner::terminalLoginCommand(std::string_view agent) {
    const auto setup = VerifiedAgentCommands::setup(agent);
    if (!setup)
        return std::nullopt;
    // The export makes this a different line from the bare login command that allowedCommands()
    // holds, so the two are not interchangeable in isAllowedCommand().
    return std::string(pathExport) + setup->login.command;
}

} // namespace zentrova::kit
