// The dependency snapshot and the agent locator over a temporary home with fake tools. A warm
// snapshot (search caches filled) is timed against its anchor, the same version and login commands
// run one after another with the bare bounded runner; the locator over all nineteen agents with warm
// caches against the bare file tests of the same folders and names. The cold snapshot (caches
// cleared, so the login shell and npm are asked) is printed for the record. Medians of five rounds.

#include "app/Agents/AgentCLI.hpp"
#include "app/Agents/DependencyProbe.hpp"
#include "app/Agents/DeveloperToolsLocator.hpp"
#include "app/Agents/InstalledCommand.hpp"
#include "app/Agents/UserShell.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zentrova;
using namespace zentrova::app;

constexpr int rounds = 5;

// Creates the parent folders first, because opening a file for writing does not create missing
// folders.
void tool(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the script is written out and closed at the end of this
    // statement, before its mode is changed.
    std::ofstream(path) << body;
    ::chmod(path.c_str(), 0755);
}

double millisecondsOf(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy, so the caller's rounds keep their order. With five values the index is 5 / 2
// = 2, the third smallest. An empty vector has no such element, so at least one round must have
// run.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Builds the runner, locator and probe anew on each call, so a warm call can gain only from state
// that outlives these objects. The coroutine writes into a local through a reference, which is why
// the queue is run to completion before the return.
DependencySnapshot snapshot() {
    platform::CommandRunner runner(std::chrono::seconds(4));
    DeveloperToolsLocator tools(runner);
    DependencyProbe probe(tools);
    platform::MainQueue queue;
    DependencySnapshot result;
    platform::runToCompletion(queue, [&]() -> platform::Async<void> { result = co_await probe.snapshot(); });
    return result;
}

} // namespace

int main() {
    char pattern[] = "/tmp/zentrova-bench-home-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
    const fs::path home = ::mkdtemp(pattern);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("SHELL", "/bin/bash", 1);
    ::setenv("PATH", (home / ".local/bin").string().append(":/usr/bin:/bin").c_str(), 1);
    const auto bin = home / ".local/bin";
    // The closing exit 0 matters: for "auth status" the test fails, and without that line the
    // script would end with the status of the failed test instead of success.
    tool(bin / "claude", "#!/bin/sh\n[ \"$1\" = --version ] && echo '2.0.0 (Claude Code)'\nexit 0\n");
    tool(bin / "codex", "#!/bin/sh\n[ \"$1\" = --version ] && echo 'codex-cli 0.50.0'\nexit 0\n");
    tool(bin / "zentrova", "#!/bin/sh\necho 'zentrova version: 1.2.7'\n");
    tool(bin / "dsh", "#!/bin/sh\n");
    // This folder is not on the PATH set above, so a plain PATH lookup does not reach this tool.
    tool(home / ".nvm/versions/node/v22.15.0/bin/opencode", "#!/bin/sh\n");

    std::vector<std::pair<std::string, std::vector<std::string>>> commands{
        {(bin / "zentrova").string(), {"--version"}},    {(bin / "codex").string(), {"--version"}},
        {(bin / "codex").string(), {"login", "status"}}, {(bin / "claude").string(), {"--version"}},
        {(bin / "claude").string(), {"auth", "status"}}, {"/usr/bin/git", {"--version"}}};

    // Must come before the cold timing. Nothing clears the caches after it, so the cold run also
    // leaves them filled for the rounds below.
    InstalledCommand::invalidateCaches();
    const double cold = millisecondsOf([] { snapshot(); });

    std::vector<double> warm, warmAnchor, locate, locateAnchor;
    // Read once, outside the timings, so the anchor pays only for running the commands.
    auto environment = UserShell::processEnvironment();
    for (int round = 0; round < rounds; ++round) {
        warm.push_back(millisecondsOf([] { snapshot(); }));
        warmAnchor.push_back(millisecondsOf([&] {
            for (const auto& [path, args] : commands)
                platform::BoundedCommandProcess::run(path, args, environment, std::chrono::seconds(4));
        }));
        locate.push_back(millisecondsOf([] {
            for (auto agent : AgentCLIs::all())
                InstalledCommand::location(agent);
        }));
        // Fetched between the two timings, so the locator's anchor contains file tests and no work
        // to list the folders.
        const auto entries = InstalledCommand::detectionEntries(home.string(), environment);
        locateAnchor.push_back(millisecondsOf([&] {
            for (auto agent : AgentCLIs::all())
                for (const auto& entry : entries)
                    for (const auto& name : AgentCLIs::binaryNames(agent)) {
                        struct stat info {};
                        // The break leaves only the loop over names. A hit in the first folder
                        // ends the names for that folder, and the remaining folders are still
                        // tested for the same agent.
                        if (::stat((entry.directory + "/" + name).c_str(), &info) == 0 &&
                            ::access((entry.directory + "/" + name).c_str(), X_OK) == 0)
                            break;
                    }
        }));
    }
    const double w = median(warm), wa = median(warmAnchor), l = median(locate), la = median(locateAnchor);
    std::printf("%-44s %12s %12s %8s\n", "case", "median ms", "anchor ms", "ratio");
    std::printf("%-44s %12.2f %12.2f %8.2f\n", "warm snapshot (limit 1000 ms)", w, wa, w / wa);
    std::printf("%-44s %12.3f %12.3f %8.2f\n", "locator, 19 agents, warm (limit 20 ms)", l, la, l / la);
    std::printf("%-44s %12.2f\n", "cold snapshot (for the record)", cold);
    // The limits affect this line only; the exit status is 0 either way.
    std::printf("warm snapshot under 1 s: %s; locator under 20 ms: %s\n", w < 1000 ? "yes" : "NO",
                l < 20 ? "yes" : "NO");
    // With an error code passed in, a failed removal is reported there instead of thrown, so the
    // figures already printed still end in a normal exit.
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return 0;
}
