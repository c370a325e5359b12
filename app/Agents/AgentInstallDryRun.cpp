/*
 * Supports a rehearsal of an install that prints its plan. An environment variable switches the
 * mode on, the command line names the agent, and the plan lines come from the shared planner, fed
 * with facts about this computer. Building the lines does not check the switch itself; only
 * `requestedAgent` does.
 */
#include "app/Agents/AgentInstallDryRun.hpp"

#include "app/Agents/InstalledCommand.hpp"
#include "app/Agents/LiveInstallProbe.hpp"
#include "kit/Agents/AgentInstallPlanner.hpp"

#include <cstdlib>
#include <cstring>

namespace zentrova::app {

bool AgentInstallDryRun::enabled() {
    const char* value = std::getenv("ZENTROVA_INSTALL_DRYRUN");
    // Exactly "1" enables it; "true" or an empty value does not.
    return value && std::strcmp(value, "1") == 0;
}

std::optional<AgentCLI> AgentInstallDryRun::requestedAgent(const std::vector<std::string>& arguments) {
    if (!enabled())
        return std::nullopt;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != "--print-install-plan")
            continue;
        // The first occurrence of the flag decides: as the last argument it has no value, and an
        // unknown id after it also gives nothing.
        if (i + 1 >= arguments.size())
            return std::nullopt;
        return AgentCLIs::parse(arguments[i + 1]);
    }
    return std::nullopt;
}

std::vector<std::string> AgentInstallDryRun::planLines(AgentCLI agent, const std::string& home) {
    kit::AgentInstallFacts facts;
    facts.hasNode = InstalledCommand::findForEnvironmentCheck("node").has_value();
    facts.hasNpm = InstalledCommand::findForEnvironmentCheck("npm").has_value();
    facts.hasBrew = InstalledCommand::findForEnvironmentCheck("brew").has_value();
    // Assumed rather than probed, so the plan does not reflect a prefix that cannot be written to.
    facts.npmPrefixWritable = true;
    facts.freeDiskBytes = LiveInstallProbe::freeDiskBytes(home);
    const std::string id = AgentCLIs::rawValue(agent);
    auto decision = kit::AgentInstallPlanner::decide(id, facts, home);
    std::vector<std::string> lines;
    switch (decision.kind) {
    case kit::AgentInstallDecision::Kind::proceed:
        if (auto notice = kit::AgentInstallPlanner::nodeNotice(id, facts))
            lines.push_back("[dry-run] " + *notice);
        break;
    case kit::AgentInstallDecision::Kind::needsNode: {
        std::string methods;
        for (auto method : decision.offers) {
            // The separator goes in only before later names, so two offers read "a, b".
            if (!methods.empty())
                methods += ", ";
            methods += std::string(kit::nodeInstallMethodWire.name(method));
        }
        lines.push_back("[dry-run] Node.js is needed first (" + methods + "; asks you before installing)");
        break;
    }
    case kit::AgentInstallDecision::Kind::blocked:
        // Returns at once, so a blocked install shows this line and no plan steps.
        return {"[dry-run] blocked: " + (decision.block ? decision.block->message() : std::string())};
    }
    // The plan follows any notice or Node.js line; without a plan, those lines stand alone and the
    // result may be empty.
    if (decision.plan)
        for (auto& line : kit::AgentInstallPlanner::dryRunLines(id, *decision.plan))
            lines.push_back(line);
    return lines;
}

} // namespace zentrova::app
