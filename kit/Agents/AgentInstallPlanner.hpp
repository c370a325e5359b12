#pragma once
// Decides, before anything runs, whether and how an agent tool is installed with one click, and
// which command lines the installer may run at all. Pure: the caller gathers the machine's facts.

#include "kit/Agents/AgentInstallDecision.hpp"
#include "kit/Agents/AgentInstallFacts.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct AgentInstallPlanner {
    /// A decimal gigabyte.
    static constexpr std::int64_t minimumFreeBytes = 1'000'000'000;
    static constexpr std::string_view userNpmPrefixFolder = ".npm-global";
    /// The read-only commands that report Node.js's version, npm's version and npm's global prefix.
    static const std::vector<std::string>& probeCommands();
    /// Agent id to the Node.js major version its dependencies want.
    static const std::map<std::string, std::int64_t>& nodeRecommendedMajor();

    using DownloadHosts = AgentDownloadHosts;

    static AgentInstallDecision decide(std::string_view agent, const AgentInstallFacts& facts,
                                       std::string_view home);
    /// The advisory about an older Node.js than the agent wants; never blocks.
    static std::optional<std::string> nodeNotice(std::string_view agent, const AgentInstallFacts& facts);
    /// The lines a dry run prints, English in every language.
    static std::vector<std::string> dryRunLines(std::string_view agent, const AgentInstallPlan& plan);
    /// True only for a line without "sudo" that is, character for character, one of the agent's
    /// verified commands.
    static bool isAllowedCommand(std::string_view commandLine, std::string_view agent);
    static std::set<std::string> allowedCommands(std::string_view agent);
    static bool containsSudo(std::string_view commandLine);
    /// The login command with the PATH export in front, for the agents that get it on an existing install.
    static std::optional<std::string> existingLoginCommand(std::string_view agent);
    /// The login command with the PATH export in front, for every agent with a setup.
    static std::optional<std::string> terminalLoginCommand(std::string_view agent);
    /// The host an install downloads from: npm's and Homebrew's from `hosts`, else the host of the
    /// command's first "https://" address, else `hosts.sourceFallback`.
    static std::string host(const VerifiedAgentSetup::Install& install, const DownloadHosts& hosts);
    static std::vector<NodeInstallMethod> nodeOffers(bool hasBrew);
    static std::optional<std::int64_t> nodeMajor(const std::optional<std::string>& version);
    static bool isNpm(const VerifiedAgentSetup::Install& install);
    static bool isBrew(const VerifiedAgentSetup::Install& install);
};

} // namespace zentrova::kit
