#pragma once
// Where the agent tools, Node.js and npm may live besides the application's PATH, and the lookups
// over those places: a command by name, an agent or tool by id, an agent with the reason it was found.

#include "app/Agents/AgentCLI.hpp"
#include "app/Agents/AgentLocation.hpp"
#include "app/Agents/LabeledDirectory.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct InstalledCommand {
    using Environment = std::map<std::string, std::string>;
    using DirectoriesProvider = std::function<std::vector<std::string>()>;
    using NpmBinProvider =
        std::function<std::optional<std::string>(const std::vector<std::string>& searching)>;

    /// Exists, is not a directory, and the user may execute it.
    static bool isUsableExecutable(const std::string& path);

    static std::vector<std::string> toolDirectories(const std::string& home);
    static std::optional<std::string> latestNvmBin(const std::string& home);
    static std::vector<std::string> pathDirectories(const Environment& environment);
    /// One bin directory per version under `root`, newest first; entries are not tested.
    static std::vector<std::string> versionedNodeBins(const std::string& root, const std::string& suffix);
    static std::vector<std::string> homebrewDirectories(const std::string& home,
                                                        const Environment& environment);
    /// The labelled search list. The providers default to the cached login-shell PATH and npm bin.
    static std::vector<LabeledDirectory>
    detectionEntries(const std::string& home, const Environment& environment,
                     const DirectoriesProvider& loginShellDirectories = {},
                     const NpmBinProvider& npmGlobalBin = {});
    /// Clears the login-shell, npm, running-process and node-directory caches, in that order.
    static void invalidateCaches();

    static std::optional<std::string> find(const std::string& name,
                                           const std::optional<std::string>& override, bool includePath);
    static std::optional<std::string> findForEnvironmentCheck(const std::string& id);
    static std::optional<AgentLocation> location(AgentCLI agent);
    /// The same search as `location`, over the given home and environment.
    static std::optional<AgentLocation> location(AgentCLI agent, const std::string& home,
                                                 const Environment& environment);

    /// Version components of a folder name: leading "v"s dropped, split at ".", each a decimal or 0.
    static std::vector<long long> versionComponents(const std::string& name);
};

} // namespace zentrova::app
