/*
 * Derives from a catalog entry how its agent is installed, launched and resumed; the resume mode
 * looks the id up in AgentCatalog again and does not read this entry's own launch.
 */
#include "kit/Agents/AgentCatalogEntry.hpp"

#include "kit/Agents/AgentCatalog.hpp"
#include "kit/Agents/VerifiedAgentCommands.hpp"

namespace zentrova::kit {

bool AgentCatalogEntry::hasOneClickInstall() const {
    return VerifiedAgentCommands::setup(id).has_value();
}

std::optional<std::vector<std::string>> AgentCatalogEntry::launchArgv() const {
    if (launch.kind != Launch::Kind::acp)
        return std::nullopt;
    std::vector<std::string> argv{launch.command};
    argv.insert(argv.end(), launch.arguments.begin(), launch.arguments.end());
    return argv;
}

std::optional<std::string> AgentCatalogEntry::unsupportedReason() const {
    if (launch.kind != Launch::Kind::unsupported)
        return std::nullopt;
    return launch.reason;
}

ResumeMode AgentCatalogEntry::resumeMode() const {
    // Has to precede the table lookup: dsh launches over ACP and would otherwise get
    // acpAdvertised, while claude and codex, with native launches, would get none.
    if (id == "claude" || id == "codex" || id == "dsh")
        return ResumeMode::nativeBackendID;
    if (id.starts_with(AgentCatalog::customPrefix) || id == "gemini")
        return ResumeMode::acpAdvertised;
    const auto row = AgentCatalog::entry(id);
    if (!row)
        return ResumeMode::none;
    return row->launch.kind == Launch::Kind::acp ? ResumeMode::acpAdvertised : ResumeMode::none;
}

} // namespace zentrova::kit
