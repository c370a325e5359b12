#include "app/Sessions/MacSessionItem.hpp"

#include "app/Daemon/DaemonEnvironment.hpp"
#include "app/Localization/AppResources.hpp"
#include "domain/DomainID.hpp"
#include "domain/Localization/Glossary.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/Mirror/AgentHomeDirRules.hpp"

#include <filesystem>

namespace zentrova::app {

namespace {

std::string lastComponent(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

} // namespace

std::int64_t MacSessionItem::milliseconds(Date date) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

MacSessionStatus MacSessionItem::displayStatus(Date now) const {
    if (status.value != MacSessionStatus::Case::running)
        return status;
    const auto last = milliseconds(lastActivity);
    if (last < 1)
        return MacSessionStatus::running();
    if (milliseconds(now) - last < 1'800'000)
        return MacSessionStatus::running();
    return MacSessionStatus::possiblyStuck();
}

std::string MacSessionItem::statusLabel(const MacSessionStatus& shown) const {
    if (showingAnswer &&
        (shown.value == MacSessionStatus::Case::done || shown.value == MacSessionStatus::Case::idle))
        return AppResources::tr("已回复");
    return domain::Glossary::status(shown.conversationStatus());
}

TerminalAgent MacSessionItem::agent() const {
    for (const auto& a : TerminalAgent::all())
        if (a.id == agentId)
            return a;
    if (!agentId.empty())
        return TerminalAgent::readOnly(agentId, agentId);
    return TerminalAgent::claude();
}

MacSessionItem::FolderRules MacSessionItem::FolderRules::current() {
    return {DaemonEnvironment::processEnvironment(), domain::FileLocationGuard::readOnlyHomePath()};
}

std::string MacSessionItem::folderPath() const {
    return folderPath(FolderRules::current());
}

std::string MacSessionItem::folderPath(const FolderRules& rules) const {
    if (kit::AgentHomeDirRules::isAgentHomeDirectory(project, std::nullopt, rules.environment))
        return {};
    if (kit::AgentHomeDirRules::isAgentHomeDirectory(project, rules.home, rules.environment))
        return {};
    if (source != MacSessionSource::daemon)
        return project;
    return displayFolder(project);
}

std::string MacSessionItem::projectDisplayName() const {
    return folderDisplayName(folderPath());
}

std::string MacSessionItem::folderDisplayName(const std::string& folder) {
    if (folder.empty())
        return AppResources::tr("其他");
    auto last = lastComponent(folder);
    return last.empty() ? folder : last;
}

std::string MacSessionItem::displayFolder(const std::string& path) {
    if (domain::UUID::fromString(lastComponent(path)))
        return {};
    return path;
}

} // namespace zentrova::app
