#include "app/Daemon/LaunchAgentMigration.hpp"

#include "domain/Security/FileLocationGuard.hpp"

#include <filesystem>
#include <unistd.h>

namespace zentrova::app {

namespace fs = std::filesystem;

const std::string& LaunchAgentMigration::legacyPlistPath() {
    static const std::string path =
        domain::FileLocationGuard::homePath() + "/Library/LaunchAgents/" + legacyLabel + ".plist";
    return path;
}

bool LaunchAgentMigration::removeLegacyDaemon(platform::CommandRunning& runner,
                                              const std::string& plistPath) {
    std::error_code error;
    if (!fs::exists(plistPath, error))
        return false;
    std::string target = "gui/" + std::to_string(::getuid()) + "/" + legacyLabel;
    auto bootout = runner.runSynchronously(launchControlTool, {"bootout", target}, std::nullopt);
    if (bootout.exitCode != 0 || bootout.timedOut)
        runner.runSynchronously(launchControlTool, {"unload", plistPath}, std::nullopt);
    return fs::remove(plistPath, error) && !error;
}

bool LaunchAgentMigration::removeLegacyDaemon() {
    return false;
}

} // namespace zentrova::app
