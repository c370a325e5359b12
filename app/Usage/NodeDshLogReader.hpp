#pragma once
// Reads dsh's session logs with the runtime's node: the log reading script, given on the command line,
// run through the usage tool runner with a 90-second limit. The pure-JavaScript Zstandard decoder the
// script falls back to is found through NODE_PATH, the usage tool's package folder.

#include "app/Usage/DshLogReading.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zentrova::platform {
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::app {

class NodeDshLogReader final : public DshLogReading {
public:
    static constexpr std::chrono::seconds timeLimit{90};

    /// `sleeper` ends a run at `timeLimit` and must outlive every read.
    NodeDshLogReader(platform::Sleeper& sleeper, std::optional<std::string> nodePath,
                     std::optional<std::string> modulesPath = std::nullopt)
        : sleeper_(&sleeper)
        , nodePath_(std::move(nodePath))
        , modulesPath_(std::move(modulesPath)) {}

    const std::optional<std::string>& nodePath() const { return nodePath_; }
    const std::optional<std::string>& modulesPath() const { return modulesPath_; }

    platform::Async<std::string> read(std::vector<std::string> roots,
                                      double sinceMilliseconds) const override;

    /// "--no-warnings", "-e", the script, "--", the start (whole milliseconds), then the roots.
    static std::vector<std::string> arguments(const std::vector<std::string>& roots,
                                              double sinceMilliseconds);
    /// ZENTROVA_NODE_PATH when it names an executable file, else the first executable of the resources'
    /// "zentrova-runtime/node" and "pelto-runtime/node".
    static std::optional<std::string> locate(const std::optional<std::filesystem::path>& resourceURL,
                                             const std::map<std::string, std::string>& environment);
    /// The "node_modules" folder beside the usage tool `CCUsageRunner::locate` finds, when it exists.
    static std::optional<std::string> locateModules(const std::optional<std::filesystem::path>& resourceURL,
                                                    const std::map<std::string, std::string>& environment);

private:
    platform::Sleeper* sleeper_;
    std::optional<std::string> nodePath_;
    std::optional<std::string> modulesPath_;
};

} // namespace zentrova::app
