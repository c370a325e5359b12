#pragma once
// How to start the daemon: what to run with which complete environment, where its output goes, and how
// to recognise the right daemon once it runs. A plain value, copied, never shared.

#include "app/Daemon/DaemonIdentity.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct DaemonLaunchSpec {
    std::string executablePath;
    std::vector<std::string> arguments;
    /// The child's complete environment; nothing else is inherited.
    std::map<std::string, std::string> environment;
    /// Receives the child's standard output and error, appended; exit analysis reads it too.
    std::filesystem::path logURL;
    /// None: no daemon ever counts as ready or matching.
    std::optional<DaemonIdentity> identity;
    /// The credentials file whose modification time is compared with the daemon's start time.
    std::optional<std::filesystem::path> credentialsURL;
    /// Kill whatever daemon runs and start a fresh one.
    bool replaceExistingDaemon = false;

    friend bool operator==(const DaemonLaunchSpec&, const DaemonLaunchSpec&) = default;
};

} // namespace zentrova::app
