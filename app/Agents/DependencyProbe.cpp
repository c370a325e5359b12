/*
 * Builds the snapshot in stages whose order matters. The developer tools are checked first because
 * the git lookup depends on them; the blocking pool then locates the executables, and four
 * coroutines probe the runtime, Codex, Claude Code and git from those paths. A second blocking
 * pass settles the remaining agents by lookup alone, without asking them for a version, and
 * records the locations. A command that fails or times out becomes a state in the snapshot.
 * Lookups go through the collaborators and probe commands through the runner, so both can be
 * replaced.
 */
#include "app/Agents/DependencyProbe.hpp"

#include "app/Agents/DeveloperToolsLocator.hpp"
#include "app/Agents/InstalledCommand.hpp"
#include "app/Agents/ToolEnvironment.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/text/Text.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

namespace fs = std::filesystem;
using platform::Async;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

std::string trimmed(const std::string& text) {
    return platform::text::trim(text, platform::text::isWhiteSpace);
}

} // namespace

bool DependencyProbe::defaultFileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Directories are ruled out explicitly because X_OK on a directory means permission to search it,
// not to run it. stat follows symbolic links, so a link counts by its target and a dangling one
// fails.
bool DependencyProbe::defaultIsExecutable(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Each empty collaborator gets its default here, so the member functions can call them without
// checking. Calling an empty std::function would throw.
DependencyProbe::DependencyProbe(platform::CommandRunning& runner, Collaborators collaborators)
    : runner_(runner)
    , collaborators_(std::move(collaborators)) {
    if (!collaborators_.nodeDirectoryProvider)
        collaborators_.nodeDirectoryProvider = [] { return ToolEnvironment::shellNodeDirectory(); };
    if (!collaborators_.commandLocator)
        collaborators_.commandLocator = [](const std::string& id) {
            return InstalledCommand::findForEnvironmentCheck(id);
        };
    if (!collaborators_.agentLocator)
        collaborators_.agentLocator = [](AgentCLI agent) { return InstalledCommand::location(agent); };
    if (!collaborators_.fileExists)
        collaborators_.fileExists = defaultFileExists;
    if (!collaborators_.isExecutable)
        collaborators_.isExecutable = defaultIsExecutable;
}

Async<DependencySnapshot> DependencyProbe::snapshot() {
    // takeSnapshot asserts that it runs on the strand, so it is entered through isolated and not
    // called directly.
    return isolated<DependencySnapshot>([this]() -> Async<DependencySnapshot> { return takeSnapshot(); });
}

Async<DependencySnapshot> DependencyProbe::takeSnapshot() {
    assertOnStrand();
    DependencySnapshot s;
    auto tools = commandLineToolsState(runner_, collaborators_.fileExists, collaborators_.isExecutable);
    s.commandLineTools = co_await std::move(tools);
    Found found;
    std::function<void()> finding = [&] { found = find(s.commandLineTools.isAvailable()); };
    // The lambda writes to locals of this coroutine by reference. That holds because the coroutine
    // stays suspended until the blocking work is done, so found is complete before the probes
    // below read it.
    co_await platform::Runtime::runBlocking(std::move(finding));
    // The runtime, Codex and Claude Code probes run side by side; git meanwhile.
    auto runtime = probeRuntime(found);
    auto codex = probeLoggedIn(found.codex, found.environment, {"login", "status"});
    auto claude = probeLoggedIn(found.claude, found.environment, {"auth", "status"});
    auto git = probeGit(s.commandLineTools, found.git);
    auto together = std::move(runtime) && std::move(codex) && std::move(claude) && std::move(git);
    // The results arrive in the order in which the operands were joined, not in the order they
    // finish. Changing the chain above means changing these names too; the runtime's state ends up
    // in the field pelto.
    auto [p, x, c, g] = co_await std::move(together);
    s.pelto = p;
    s.codex = x;
    s.claude = c;
    s.git = g;
    std::function<void()> locating = [&] { locateOthers(s); };
    co_await platform::Runtime::runBlocking(std::move(locating));
    co_return s;
}

DependencyProbe::Found DependencyProbe::find(bool developerToolsAvailable) const {
    Found found;
    found.runtime = collaborators_.commandLocator("zentrova");
    if (found.runtime)
        found.runtimePackageVersion = installedPackageVersion(*found.runtime, "zentrova");
    found.codex = collaborators_.commandLocator("codex");
    found.claude = collaborators_.commandLocator("claude");
    // git is looked for only where the developer tools are there to run it.
    if (developerToolsAvailable)
        found.git = collaborators_.commandLocator("git");
    // The environment is built only if a command will be run with it. A runtime whose manifest
    // gave a version is not started, so on its own it needs none; Codex and Claude Code are run
    // whenever they are found.
    if ((found.runtime && !found.runtimePackageVersion) || found.codex || found.claude)
        found.environment = probeEnvironment();
    return found;
}

void DependencyProbe::locateOthers(DependencySnapshot& s) const {
    s.dsh = probeAgent(AgentCLI::dsh);
    s.opencode = probeAgent(AgentCLI::opencode);
    s.hermes = probeAgent(AgentCLI::hermes);
    s.openclaw = probeAgent(AgentCLI::openclaw);
    for (auto agent : AgentCLIs::all())
        if (!AgentCLIs::isPrimary(agent))
            s.others[agent] = probeAgent(agent);
    // The state and the location come from separate lookups, so an agent can have one without the
    // other.
    for (auto agent : AgentCLIs::all())
        if (auto location = collaborators_.agentLocator(agent))
            s.locations[agent] = *location;
}

// One binary name that can be located is enough. Nothing is run, so the available state carries no
// version and says nothing about a login.
InstallationState DependencyProbe::probeAgent(AgentCLI agent) const {
    for (const auto& name : AgentCLIs::binaryNames(agent))
        if (collaborators_.commandLocator(name))
            return InstallationState::available();
    return InstallationState::missing();
}

std::map<std::string, std::string> DependencyProbe::probeEnvironment() const {
    return ToolEnvironment::augmentedEnvironment(collaborators_.nodeDirectoryProvider,
                                                 [] { return std::vector<std::string>{}; });
}

Async<InstallationState> DependencyProbe::probeRuntime(const Found& found) {
    if (!found.runtime)
        co_return InstallationState::missing();
    // A version from the package's manifest saves starting the runtime. The test is for equality,
    // not order: with 1.2.7 expected, both 1.2.6 and 1.3.0 give upgradeRequired.
    if (auto version = found.runtimePackageVersion) {
        if (*version == expectedRuntimeVersion)
            co_return InstallationState::available(*version);
        co_return InstallationState::upgradeRequired(*version);
    }
    auto run = runner_.run(*found.runtime, {"--version"}, found.environment);
    auto outcome = co_await std::move(run);
    if (outcome.exitCode != 0 || outcome.timedOut)
        co_return InstallationState::missing();
    // Output without a three-part number counts as missing even though the command itself
    // succeeded.
    auto version = firstSemanticVersion(outcome.standardOutput);
    if (!version)
        co_return InstallationState::missing();
    if (*version == expectedRuntimeVersion)
        co_return InstallationState::available(*version);
    co_return InstallationState::upgradeRequired(*version);
}

Async<InstallationState> DependencyProbe::probeLoggedIn(std::optional<std::string> path,
                                                        std::map<std::string, std::string> environment,
                                                        std::vector<std::string> loginArguments) {
    if (!path)
        co_return InstallationState::missing();
    auto versionRun = runner_.run(*path, {"--version"}, environment);
    auto version = co_await std::move(versionRun);
    // A tool that is too slow to answer is still installed, so it counts as available, without a
    // version. The login is not asked for in that case.
    if (version.timedOut)
        co_return InstallationState::available();
    if (version.exitCode != 0)
        co_return InstallationState::missing();
    auto loginRun = runner_.run(*path, loginArguments, environment);
    auto login = co_await std::move(loginRun);
    // Here a timeout counts against the tool: a login that could not be confirmed in time is
    // reported as missing.
    if (login.exitCode != 0 || login.timedOut)
        co_return InstallationState::loginMissing();
    co_return InstallationState::available(trimmed(version.standardOutput));
}

Async<InstallationState> DependencyProbe::probeGit(InstallationState developerTools,
                                                   std::optional<std::string> located) {
    if (!developerTools.isAvailable())
        co_return InstallationState::missing();
    std::vector<std::string> candidates;
    if (located)
        candidates.push_back(*located);
    // Both fallback candidates below depend on this fresh answer. If it fails, only the located
    // git is tried.
    auto again = commandLineToolsState(runner_, collaborators_.fileExists, collaborators_.isExecutable);
    auto tools = co_await std::move(again);
    const auto has = [&](const std::string& c) {
        return std::find(candidates.begin(), candidates.end(), c) != candidates.end();
    };
    if (!has("/usr/bin/git") && collaborators_.isExecutable("/usr/bin/git") && tools.isAvailable())
        candidates.push_back("/usr/bin/git");
    // The duplicate test keeps the same git from being run twice. With the system's own tools the
    // payload is empty, so this path becomes "/usr/bin/git" and is skipped when already listed.
    if (tools.isAvailable() && !has(tools.payload + "/usr/bin/git"))
        candidates.push_back(tools.payload + "/usr/bin/git");
    // Candidates are tried in order until one settles the answer: a timeout counts as present
    // without a version, exit code 0 gives the trimmed version line, and any other exit code moves
    // on to the next.
    for (const auto& candidate : candidates) {
        auto run = runner_.run(candidate, {"--version"});
        auto outcome = co_await std::move(run);
        if (outcome.timedOut)
            co_return InstallationState::available();
        if (outcome.exitCode == 0)
            co_return InstallationState::available(trimmed(outcome.standardOutput));
    }
    co_return InstallationState::missing();
}

Async<InstallationState> DependencyProbe::commandLineToolsState(platform::CommandRunning& runner,
                                                                FileTest fileExists, FileTest isExecutable) {
    auto run = runner.run(DeveloperToolsLocator::selectPath, {"-p"});
    auto outcome = co_await std::move(run);
    auto path = trimmed(outcome.standardOutput);
    // This function is static and may be called without file tests, as developerToolsPresent does,
    // so it can't rely on the defaults set in the constructor.
    const FileTest exists = fileExists ? fileExists : FileTest(defaultFileExists);
    const FileTest executable = isExecutable ? isExecutable : FileTest(defaultIsExecutable);
    // A reported folder is not enough: it must exist and hold an executable git. For the answer
    // "/" the path tested is "//usr/bin/git", which Linux resolves to /usr/bin/git.
    if (outcome.exitCode != 0 || outcome.timedOut || path.empty() || !exists(path) ||
        !executable(path + "/usr/bin/git"))
        co_return InstallationState::missing();
    // The system's own tools (the Linux answer "/") have no folder of their own to name.
    co_return InstallationState::available(path == "/" ? std::string() : path);
}

Async<bool> DependencyProbe::developerToolsPresent(platform::CommandRunning& runner) {
    auto stateRun = commandLineToolsState(runner);
    auto state = co_await std::move(stateRun);
    if (!state.isAvailable())
        co_return false;
    // The payload is a prefix: it is empty for the system's own tools, which makes this
    // "/usr/bin/git". A timeout counts as present here as well.
    auto run = runner.run(state.payload + "/usr/bin/git", {"--version"});
    auto outcome = co_await std::move(run);
    co_return outcome.exitCode == 0 || outcome.timedOut;
}

std::optional<std::string> DependencyProbe::installedPackageVersion(const std::string& executablePath,
                                                                    const std::string& packageName) {
    std::error_code ec;
    // Command folders often hold only a symbolic link into the package. Resolving it first makes
    // the walk start inside the package and not beside the link; a path that can't be resolved
    // gives nothing.
    auto resolved = fs::canonical(executablePath, ec);
    if (ec)
        return std::nullopt;
    auto dir = resolved.parent_path();
    // Four rounds cover the executable's own folder and three parents. For pkg/dist/bin/tool they
    // look in bin, dist, pkg and the folder above pkg.
    for (int i = 0; i < 4; ++i) {
        std::optional<std::string> manifest;
        try {
            manifest = platform::Files::read(dir / "package.json");
        } catch (const std::exception&) {
            // An unreadable manifest (a folder of that name, a vanished file) tells nothing.
        }
        if (manifest) {
            const std::string& text = *manifest;
            try {
                auto json = platform::json::parse(text);
                if (json.is_object()) {
                    auto name = json.find("name");
                    if (name != json.end() && name->is_string() && name->get<std::string>() == packageName) {
                        auto version = json.find("version");
                        if (version != json.end() && version->is_string())
                            return version->get<std::string>();
                        // The right package without a usable version ends the search, so a
                        // manifest further up can't answer for it. A manifest with another name
                        // lets the walk continue.
                        return std::nullopt;
                    }
                }
            } catch (const std::exception&) {
                // A manifest that does not parse names no package: the search goes on up the tree.
            }
        }
        if (dir == dir.root_path())
            break;
        dir = dir.parent_path();
    }
    return std::nullopt;
}

std::optional<std::string> DependencyProbe::firstSemanticVersion(const std::string& text) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t start = 0; start < text.size(); ++start) {
        // A match may start only at the first digit of a number. In "10.4 v1.2.7-rc" the attempt
        // at 10 fails for want of a second dot, the 0 is skipped, the 4 fails, and the attempt at
        // 1 returns "1.2.7".
        if (!digit(text[start]) || (start > 0 && digit(text[start - 1])))
            continue;
        std::size_t i = start;
        bool ok = true;
        for (int group = 0; group < 3 && ok; ++group) {
            std::size_t begin = i;
            while (i < text.size() && digit(text[i]))
                ++i;
            if (i == begin) {
                ok = false;
                break;
            }
            if (group < 2) {
                if (i < text.size() && text[i] == '.')
                    ++i;
                else
                    ok = false;
            }
        }
        if (ok)
            return text.substr(start, i - start);
    }
    return std::nullopt;
}

} // namespace zentrova::app
