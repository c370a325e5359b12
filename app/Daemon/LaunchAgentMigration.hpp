#pragma once
// Removes the daemon's old per-user launch agent that earlier installs left behind, which would run a
// second daemon beside the supervised one: it is unloaded from the user's launch domain and its
// property list deleted. Systems without such launch agents have nothing to remove.

#include "platform/process/CommandRunner.hpp"

#include <string>

namespace zentrova::app {

struct LaunchAgentMigration {
    /// The old agent's label.
    static constexpr const char* legacyLabel = "dev.brightkeel.pelto-daemon";
    static constexpr const char* launchControlTool = "/bin/launchctl";

    /// The home directory + "/Library/LaunchAgents/dev.brightkeel.pelto-daemon.plist".
    static const std::string& legacyPlistPath();

    /// When the property list exists: "bootout" of the agent (falling back to "unload" of the file when
    /// that fails or times out) through the runner's synchronous run, then the file is deleted. True
    /// when the file was found and deleted. Never throws.
    static bool removeLegacyDaemon(platform::CommandRunning& runner, const std::string& legacyPlistPath);
    /// The removal on this system: there are no per-user launch agents here, so nothing is removed.
    static bool removeLegacyDaemon();
};

} // namespace zentrova::app
