#include "app/Agents/ToolEnvironment.hpp"

#include "app/Agents/InstalledCommand.hpp"
#include "app/Agents/LoginShellPath.hpp"
#include "app/Agents/UserShell.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "platform/process/CommandRunner.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace zentrova::app {

namespace {

struct NodeCache {
    std::mutex mutex;
    std::optional<std::string> directory;
};

NodeCache& nodeCache() {
    static auto* c = new NodeCache(); // never destroyed: read by work on the blocking pool
    return *c;
}

} // namespace

std::optional<std::string> ToolEnvironment::shellNodeDirectory() {
    auto& c = nodeCache();
    {
        std::lock_guard lock(c.mutex);
        if (c.directory)
            return c.directory;
    }
    auto outcome = platform::CommandRunner::shared().runSynchronously(
        UserShell::path(), {"-lic", "command -v node"}, std::nullopt);
    std::optional<std::string> result;
    if (outcome.exitCode == 0 && !outcome.timedOut) {
        // An interactive shell may print start-up text first; the path is the last line.
        auto text = platform::text::trim(outcome.standardOutput, platform::text::isWhiteSpace);
        auto nl = text.find_last_of('\n');
        if (nl != std::string::npos)
            text = text.substr(nl + 1);
        auto dir = std::filesystem::path(text).parent_path().string();
        if (!dir.empty() && InstalledCommand::isUsableExecutable(dir + "/node"))
            result = dir;
    }
    std::lock_guard lock(c.mutex);
    if (result)
        c.directory = result;
    return result;
}

void ToolEnvironment::invalidateNodeDirectory() {
    auto& c = nodeCache();
    std::lock_guard lock(c.mutex);
    c.directory.reset();
}

ToolEnvironment::Environment
ToolEnvironment::augmentedEnvironment(const NodeDirectoryProvider& nodeDirectoryProvider,
                                      const DirectoriesProvider& loginShellDirectories) {
    auto environment = UserShell::processEnvironment();
    auto nodeDirectory = nodeDirectoryProvider ? nodeDirectoryProvider() : shellNodeDirectory();
    std::vector<std::string> loginDirectories;
    if (loginShellDirectories)
        loginDirectories = loginShellDirectories();
    else if (!nodeDirectoryProvider)
        loginDirectories = LoginShellPath::directories();

    std::vector<std::string> list;
    if (nodeDirectory)
        list.push_back(*nodeDirectory);
    for (auto& d : InstalledCommand::toolDirectories(domain::FileLocationGuard::readOnlyHomePath()))
        list.push_back(d);
    for (const char* d : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"})
        list.emplace_back(d);
    list.insert(list.end(), loginDirectories.begin(), loginDirectories.end());
    auto own = environment.count("PATH") ? environment["PATH"] : std::string();
    for (auto& piece : InstalledCommand::pathDirectories({{"PATH", own}}))
        list.push_back(piece);

    std::vector<std::string> unique;
    for (auto& d : list)
        if (!d.empty() && std::find(unique.begin(), unique.end(), d) == unique.end())
            unique.push_back(d);
    std::string path;
    for (auto& d : unique) {
        if (!path.empty())
            path.push_back(':');
        path += d;
    }
    environment["PATH"] = path;
    return environment;
}

} // namespace zentrova::app
