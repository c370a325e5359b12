/*
 * Finds executables by walking ordered directory lists and returning the first usable match, so
 * the order of each list decides which of several installed copies wins. Agents are searched
 * through the labelled list of detectionEntries, then application paths, then running processes,
 * and the result says which source matched. Plain commands go through find, which has its own
 * order and adds the labelled list only on request. The login-shell directories and npm's bin
 * folder come from caches in other classes, which invalidateCaches clears together.
 */
#include "app/Agents/InstalledCommand.hpp"

#include "app/Agents/LoginShellPath.hpp"
#include "app/Agents/NpmGlobalBin.hpp"
#include "app/Agents/RunningAgentProcesses.hpp"
#include "app/Agents/ToolEnvironment.hpp"
#include "app/Agents/UserShell.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::app {

namespace {

/// The names in a folder, in listing order; empty when it cannot be listed.
std::vector<std::string> listing(const std::string& root) {
    std::vector<std::string> out;
    DIR* dir = ::opendir(root.c_str());
    if (!dir)
        return out;
    while (auto* item = ::readdir(dir)) {
        std::string name = item->d_name;
        if (name != "." && name != "..")
            out.push_back(name);
    }
    ::closedir(dir);
    return out;
}

// Follows symbolic links, so a dangling link counts as absent.
bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// An unset variable and an empty one look the same to callers, which skip both.
std::string value(const InstalledCommand::Environment& environment, const std::string& key) {
    auto it = environment.find(key);
    return it == environment.end() ? std::string() : it->second;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Tries the sources from the most to the least specific about how the user runs the tool and stops
// at the first hit. Nothing is started here; a candidate only has to pass the file tests.
std::optional<AgentLocation> searchAgent(AgentCLI agent, const std::string& home,
                                         const InstalledCommand::Environment& environment) {
    const auto names = AgentCLIs::binaryNames(agent);
    // Directories are the outer loop, so an earlier directory beats an earlier name: with names
    // "a" and "b", a "b" in the first directory wins over an "a" in the second.
    for (const auto& entry : InstalledCommand::detectionEntries(home, environment))
        for (const auto& name : names) {
            auto candidate = entry.directory + "/" + name;
            if (InstalledCommand::isUsableExecutable(candidate))
                return AgentLocation{candidate, entry.source};
        }
    for (const auto& candidate : AgentCLIs::applicationPaths(agent, home))
        if (InstalledCommand::isUsableExecutable(candidate))
            return AgentLocation{candidate, AgentLocationSource::appBundle};
    // Reached only when no directory or application path matched. A path taken from a running
    // process must also pass isTrustworthy, a test the other sources do not need.
    for (const auto& candidate : RunningAgentProcesses::candidates(names))
        if (InstalledCommand::isUsableExecutable(candidate) &&
            RunningAgentProcesses::isTrustworthy(candidate))
            return AgentLocation{candidate, AgentLocationSource::runningProcess};
    return std::nullopt;
}

} // namespace

// Directories are ruled out explicitly because the execute permission on a directory means it may
// be entered, so access alone would accept one. stat follows links, so a link to a program is
// accepted.
bool InstalledCommand::isUsableExecutable(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    return ::access(path.c_str(), X_OK) == 0;
}

// The result is compared as a vector, number by number: "v22.15.0" gives {22, 15, 0}, which ranks
// above {22, 9, 0}, whereas a text comparison would put "v22.9.0" first.
std::vector<long long> InstalledCommand::versionComponents(const std::string& name) {
    std::size_t start = 0;
    while (start < name.size() && name[start] == 'v')
        ++start;
    std::vector<long long> out;
    std::string rest = name.substr(start);
    std::size_t pos = 0;
    while (pos <= rest.size()) {
        auto dot = rest.find('.', pos);
        auto piece = rest.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
        // Empty pieces add no component, so "22..1" gives {22, 1}.
        if (!piece.empty()) {
            bool digits =
                std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
            long long number = 0;
            // At most 17 digits are converted, which always fits a long long, so stoll cannot
            // throw. A longer or non-numeric piece still holds its place as 0: "v20.1.0-rc" gives
            // {20, 1, 0}.
            if (digits && piece.size() < 18)
                number = std::stoll(piece);
            out.push_back(number);
        }
        if (dot == std::string::npos)
            break;
        pos = dot + 1;
    }
    return out;
}

// Scans nvm's version folders once and keeps the highest that has a bin entry; a missing nvm
// folder lists as empty and gives nothing.
std::optional<std::string> InstalledCommand::latestNvmBin(const std::string& home) {
    const std::string root = home + "/.nvm/versions/node";
    std::optional<std::string> best;
    std::vector<long long> bestVersion;
    for (const auto& entry : listing(root)) {
        if (!exists(root + "/" + entry + "/bin"))
            continue;
        auto version = versionComponents(entry);
        // The comparison is strict, so of two folders with equal components the one listed first
        // stays.
        if (!best || bestVersion < version) {
            best = entry;
            bestVersion = version;
        }
    }
    if (!best)
        return std::nullopt;
    return root + "/" + *best + "/bin";
}

// The order is the search priority: folders in the home that belong to one tool come before the
// shared Homebrew and /usr/local ones. The directories are not tested for existence, except nvm's,
// which is added only when a version is installed.
std::vector<std::string> InstalledCommand::toolDirectories(const std::string& home) {
    std::vector<std::string> out{home + "/.claude/local", home + "/.claude/local/node_modules/.bin",
                                 home + "/.npm-global/bin", home + "/.bun/bin", home + "/.volta/bin"};
    if (auto nvm = latestNvmBin(home))
        out.push_back(*nvm);
    out.push_back("/opt/homebrew/bin");
    out.push_back("/home/linuxbrew/.linuxbrew/bin");
    out.push_back("/usr/local/bin");
    out.push_back(home + "/.homebrew/bin");
    out.push_back(home + "/.local/bin");
    return out;
}

// Empty pieces are dropped, so "/a::/b" gives "/a" and "/b"; a shell would read the gap as the
// current directory.
std::vector<std::string> InstalledCommand::pathDirectories(const Environment& environment) {
    std::vector<std::string> out;
    for (auto& piece :
         platform::text::split(value(environment, "PATH"), [](char32_t c) { return c == U':'; }))
        if (!piece.empty())
            out.push_back(piece);
    return out;
}

std::vector<std::string> InstalledCommand::versionedNodeBins(const std::string& root,
                                                             const std::string& suffix) {
    auto entries = listing(root);
    // The swapped arguments sort in descending order, and the stable sort keeps listing order
    // between equal versions.
    std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        return versionComponents(b) < versionComponents(a);
    });
    std::vector<std::string> out;
    for (auto& e : entries)
        out.push_back(root + "/" + e + suffix);
    return out;
}

std::vector<std::string> InstalledCommand::homebrewDirectories(const std::string& home,
                                                               const Environment& environment) {
    std::vector<std::string> list{home + "/.homebrew/bin"};
    // A prefix of spaces alone trims to empty and is ignored, which keeps a bare "/bin" from
    // entering the list as a Homebrew folder.
    auto prefix = platform::text::trim(value(environment, "HOMEBREW_PREFIX"), platform::text::isWhiteSpace);
    if (!prefix.empty())
        list.push_back(prefix + "/bin");
    list.push_back("/opt/homebrew/bin");
    list.push_back("/home/linuxbrew/.linuxbrew/bin");
    list.push_back("/usr/local/bin");
    std::vector<std::string> out;
    // The first occurrence stays, so a HOMEBREW_PREFIX of "/opt/homebrew" moves nothing and adds
    // no second entry.
    for (auto& d : list)
        if (!contains(out, d))
            out.push_back(d);
    return out;
}

// Builds the full candidate list first, with repeats, then removes repeats and labels what is
// left. The earliest position of a directory decides its priority, so inserting a new group shifts
// which copy of a tool is found.
std::vector<LabeledDirectory>
InstalledCommand::detectionEntries(const std::string& home, const Environment& environment,
                                   const DirectoriesProvider& loginShellDirectories,
                                   const NpmBinProvider& npmGlobalBin) {
    const auto pathEntries = pathDirectories(environment);
    const auto loginEntries = loginShellDirectories ? loginShellDirectories() : LoginShellPath::directories();
    const auto tools = toolDirectories(home);
    // Locating npm's global bin needs npm itself, so that lookup gets the directories known so
    // far. The final list is then built anew, because npm's bin belongs ahead of the tool
    // directories.
    std::vector<std::string> searching = pathEntries;
    searching.insert(searching.end(), loginEntries.begin(), loginEntries.end());
    searching.insert(searching.end(), tools.begin(), tools.end());
    const auto npmBin = npmGlobalBin ? npmGlobalBin(searching) : NpmGlobalBin::directory(searching);

    std::vector<std::string> list = pathEntries;
    list.insert(list.end(), loginEntries.begin(), loginEntries.end());
    if (npmBin)
        list.push_back(*npmBin);
    list.insert(list.end(), tools.begin(), tools.end());
    const std::vector<std::pair<const char*, const char*>> variables{{"NVM_BIN", ""},
                                                                     {"PNPM_HOME", ""},
                                                                     {"BUN_INSTALL", "/bin"},
                                                                     {"VOLTA_HOME", "/bin"},
                                                                     {"CARGO_HOME", "/bin"},
                                                                     {"NPM_CONFIG_PREFIX", "/bin"},
                                                                     {"npm_config_prefix", "/bin"},
                                                                     {"ASDF_DATA_DIR", "/shims"},
                                                                     {"MISE_DATA_DIR", "/shims"}};
    // Each variable names a tool's root and the suffix leads to its executables: BUN_INSTALL of
    // "/x" adds "/x/bin", while NVM_BIN already names the folder itself.
    for (const auto& [name, suffix] : variables) {
        auto v = value(environment, name);
        if (!v.empty())
            list.push_back(v + suffix);
    }
    for (const char* tail :
         {"/.cargo/bin", "/.deno/bin", "/.opencode/bin", "/.openclaw/bin", "/go/bin", "/Library/pnpm",
          "/.local/share/pnpm", "/.asdf/shims", "/.local/share/mise/shims",
          "/.local/share/fnm/aliases/default/bin", "/Library/Application Support/fnm/aliases/default/bin",
          "/.fnm/aliases/default/bin"})
        list.push_back(home + tail);
    // Every installed version is listed, so a tool installed under an older Node.js is still found
    // when the newest one lacks it.
    for (auto& d : versionedNodeBins(home + "/.nvm/versions/node", "/bin"))
        list.push_back(d);
    for (const char* root : {"/.local/share/fnm/node-versions",
                             "/Library/Application Support/fnm/node-versions", "/.fnm/node-versions"})
        for (auto& d : versionedNodeBins(home + root, "/installation/bin"))
            list.push_back(d);
    for (auto& d : homebrewDirectories(home, environment))
        list.push_back(d);
    for (const char* d : {"/opt/homebrew/sbin", "/usr/local/sbin", "/opt/local/bin", "/usr/bin", "/bin",
                          "/usr/sbin", "/sbin"})
        list.emplace_back(d);

    std::vector<LabeledDirectory> out;
    std::vector<std::string> seen;
    for (auto& d : list) {
        // Repeats are matched by exact text, so "/a" and "/a/" both stay.
        if (d.empty() || contains(seen, d))
            continue;
        seen.push_back(d);
        AgentLocationSource source = AgentLocationSource::installDirectory;
        // The label depends on membership, not on which group added the entry. A directory on both
        // PATH and the login shell's list is labelled path, and /usr/local/bin is an install
        // directory only when neither list nor npm names it.
        if (contains(pathEntries, d))
            source = AgentLocationSource::path;
        else if (contains(loginEntries, d))
            source = AgentLocationSource::loginShell;
        else if (npmBin && d == *npmBin)
            source = AgentLocationSource::npmGlobal;
        out.push_back({d, source});
    }
    return out;
}

void InstalledCommand::invalidateCaches() {
    LoginShellPath::invalidate();
    NpmGlobalBin::invalidate();
    RunningAgentProcesses::invalidate();
    ToolEnvironment::invalidateNodeDirectory();
}

// Returns the first usable match, or nothing. An override that is absent, empty or not executable
// is no error; the ordinary search goes on.
std::optional<std::string> InstalledCommand::find(const std::string& name,
                                                  const std::optional<std::string>& override,
                                                  bool includePath) {
    if (override && !override->empty() && ::access(override->c_str(), X_OK) == 0)
        return *override;
    const std::string home = domain::FileLocationGuard::readOnlyHomePath();
    std::vector<std::string> directories;
    // The shell's Node.js folder and ZENTROVA_BIN_DIR come before the fixed directories, so they
    // win over other installed copies of the same command.
    if (auto node = ToolEnvironment::shellNodeDirectory())
        directories.push_back(*node);
    if (const char* bin = std::getenv("ZENTROVA_BIN_DIR"))
        directories.emplace_back(bin);
    for (auto& d : toolDirectories(home))
        directories.push_back(d);
    // Many of these directories are already in the list; a repeat costs one more file test and
    // cannot change the result.
    if (includePath)
        for (auto& entry : detectionEntries(home, UserShell::processEnvironment()))
            directories.push_back(entry.directory);
    // Keeps the system commands reachable when includePath is false.
    for (const char* d : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"})
        directories.emplace_back(d);
    for (auto& d : directories) {
        auto candidate = d + "/" + name;
        if (isUsableExecutable(candidate))
            return candidate;
    }
    return std::nullopt;
}

// An id that parses as an agent takes the agent search, which knows its binary names and
// application paths; another id is itself taken as the command name.
std::optional<std::string> InstalledCommand::findForEnvironmentCheck(const std::string& id) {
    auto agent = AgentCLIs::parse(id);
    if (!agent)
        return find(id, std::nullopt, true);
    if (auto found = location(*agent))
        return found->path;
    return std::nullopt;
}

std::optional<AgentLocation> InstalledCommand::location(AgentCLI agent) {
    return searchAgent(agent, domain::FileLocationGuard::readOnlyHomePath(), UserShell::processEnvironment());
}

std::optional<AgentLocation> InstalledCommand::location(AgentCLI agent, const std::string& home,
                                                        const Environment& environment) {
    return searchAgent(agent, home, environment);
}

} // namespace zentrova::app
