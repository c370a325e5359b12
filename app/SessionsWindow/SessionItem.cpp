#include "app/SessionsWindow/SessionItem.hpp"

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

std::int64_t SessionItem::milliseconds(Date date) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

SessionStatus SessionItem::displayStatus(Date now) const {
    if (status.value != SessionStatus::Case::running)
        return status;
    const auto last = milliseconds(lastActivity);
    if (last < 1)
        return SessionStatus::running();
    if (milliseconds(now) - last < 1'800'000)
        return SessionStatus::running();
    return SessionStatus::possiblyStuck();
}

std::string SessionItem::statusLabel(const SessionStatus& shown) const {
    if (showingAnswer &&
        (shown.value == SessionStatus::Case::done || shown.value == SessionStatus::Case::idle))
        return AppResources::tr("已回复");
    return domain::Glossary::status(shown.conversationStatus());
}

TerminalAgent SessionItem::agent() const {
    for (const auto& a : TerminalAgent::all())
        if (a.id == agentId)
            return a;
    if (!agentId.empty())
        return TerminalAgent::readOnly(agentId, agentId);
    return TerminalAgent::claude();
}

SessionItem::FolderRules SessionItem::FolderRules::current() {
    return {DaemonEnvironment::processEnvironment(), domain::FileLocationGuard::readOnlyHomePath()};
}

std::string SessionItem::folderPath() const {
    return folderPath(FolderRules::current());
}

std::string SessionItem::folderPath(const FolderRules& rules) const {
    if (kit::AgentHomeDirRules::isAgentHomeDirectory(project, std::nullopt, rules.environment))
        return {};
    if (kit::AgentHomeDirRules::isAgentHomeDirectory(project, rules.home, rules.environment))
        return {};
    if (source != SessionSource::daemon)
        return project;
    return displayFolder(project);
}

std::string SessionItem::projectDisplayName() const {
    return folderDisplayName(folderPath());
}

std::string SessionItem::folderDisplayName(const std::string& folder) {
    if (folder.empty())
        return AppResources::tr("其他");
    auto last = lastComponent(folder);
    return last.empty() ? folder : last;
}

std::string SessionItem::displayFolder(const std::string& path) {
    if (domain::UUID::fromString(lastComponent(path)))
        return {};
    return path;
}

} // namespace zentrova::app
