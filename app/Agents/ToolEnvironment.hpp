#pragma once
// The Node.js directory of the user's login shell, and the environment for child processes whose PATH
// holds every place agent tools live.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct ToolEnvironment {
    using Environment = std::map<std::string, std::string>;
    using NodeDirectoryProvider = std::function<std::optional<std::string>()>;
    using DirectoriesProvider = std::function<std::vector<std::string>()>;

    /// The directory of the node the login shell finds; a miss is not remembered.
    static std::optional<std::string> shellNodeDirectory();
    static void invalidateNodeDirectory();
    /// The application's environment with PATH made of the node directory, the tool directories, the
    /// standard directories, the login shell's PATH and the application's PATH, without duplicates.
    static Environment augmentedEnvironment(const NodeDirectoryProvider& nodeDirectoryProvider = {},
                                            const DirectoriesProvider& loginShellDirectories = {});
};

} // namespace zentrova::app
