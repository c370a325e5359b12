#pragma once
// Computes the dependency snapshot: locates every agent tool, asks the runtime command, Codex and
// Claude Code for their versions and logins, and checks git and the developer tools. It only reads:
// locating, `--version` and login status queries, each bounded by the runner's time limit. Locating
// may run the login shell and npm (the login shell's PATH, npm's global bin, the shell's node
// folder), so the lookups leave the strand for the blocking pool.

#include "app/Agents/DependencySnapshot.hpp"
#include "platform/process/CommandRunner.hpp"
#include "platform/runtime/Actor.hpp"

#include <functional>
#include <optional>
#include <string>

namespace zentrova::app {

class DependencyProbe final : public platform::Actor {
public:
    /// The runtime version this application starts.
    static constexpr const char* expectedRuntimeVersion = "1.2.7";

    using NodeDirectoryProvider = std::function<std::optional<std::string>()>;
    using CommandLocator = std::function<std::optional<std::string>(const std::string&)>;
    using AgentLocator = std::function<std::optional<AgentLocation>(AgentCLI)>;
    using FileTest = std::function<bool(const std::string&)>;

    struct Collaborators {
        /// Defaults to the login shell's node directory.
        NodeDirectoryProvider nodeDirectoryProvider;
        /// Defaults to InstalledCommand::findForEnvironmentCheck.
        CommandLocator commandLocator;
        /// Defaults to InstalledCommand::location.
        AgentLocator agentLocator;
        FileTest fileExists;
        FileTest isExecutable;
    };

    /// `runner` must outlive the probe; production passes a 4-second runner wrapped in a
    /// DeveloperToolsLocator.
    explicit DependencyProbe(platform::CommandRunning& runner, Collaborators collaborators = {});

    platform::Async<DependencySnapshot> snapshot();

    static platform::Async<bool> developerToolsPresent(platform::CommandRunning& runner);
    static platform::Async<InstallationState> commandLineToolsState(platform::CommandRunning& runner,
                                                                    FileTest fileExists = {},
                                                                    FileTest isExecutable = {});
    /// The "version" of the nearest package.json named `packageName` beside the resolved executable or
    /// up to three folders above it.
    static std::optional<std::string> installedPackageVersion(const std::string& executablePath,
                                                              const std::string& packageName);
    /// The first "\d+\.\d+\.\d+" in `text`.
    static std::optional<std::string> firstSemanticVersion(const std::string& text);

    static bool defaultFileExists(const std::string& path);
    static bool defaultIsExecutable(const std::string& path);

private:
    /// What the probes of the runtime, Codex, Claude Code and git start from, found off the strand.
    struct Found {
        std::optional<std::string> runtime;
        std::optional<std::string> runtimePackageVersion;
        std::optional<std::string> codex;
        std::optional<std::string> claude;
        std::optional<std::string> git;
        /// Made only when a found tool is run.
        std::map<std::string, std::string> environment;
    };

    platform::Async<DependencySnapshot> takeSnapshot();
    Found find(bool developerToolsAvailable) const;
    void locateOthers(DependencySnapshot& s) const;
    platform::Async<InstallationState> probeRuntime(const Found& found);
    platform::Async<InstallationState> probeLoggedIn(std::optional<std::string> path,
                                                     std::map<std::string, std::string> environment,
                                                     std::vector<std::string> loginArguments);
    platform::Async<InstallationState> probeGit(InstallationState developerTools,
                                                std::optional<std::string> located);
    InstallationState probeAgent(AgentCLI agent) const;
    std::map<std::string, std::string> probeEnvironment() const;

    platform::CommandRunning& runner_;
    Collaborators collaborators_;
};

} // namespace zentrova::app
