// The one-machine run's environment as scripts/run-local gives it to the application: the run folder
// named, the XDG folders following the run's own home, global npm installs in the run folder's npm
// prefix with its bin first on PATH, and the agents' discovery reading that prefix, live, as tools
// come and go there. The binary is asked whether the run's application runs in that same
// environment.

#include "app/Agents/DependencyProbe.hpp"
#include "app/Agents/InstalledCommand.hpp"
#include "app/Agents/NpmGlobalBin.hpp"
#include "app/tests/AgentsTestSupport.hpp"
#include "app/tests/DesktopUserSupport.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/process/CommandRunner.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <sstream>
#include <thread>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
namespace fs = std::filesystem;

namespace {

bool inside(const fs::path& folder, const std::string& path) {
    return path.rfind(folder.string() + "/", 0) == 0;
}

/// The one-machine run of `app` in the run folder `run`, from a shell of a user whose home is `user`.
/// A display and a bus are given, so the script starts neither.
std::map<std::string, std::string> oneMachineRun(const zentrova::testing::TempDir& dir, const fs::path& run,
                                                 const fs::path& app) {
    return {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
            {"HOME", (dir / "user").string()},
            {"DISPLAY", ":97"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()},
            {"XDG_RUNTIME_DIR", dir.path().string()},
            {"LOCAL_RELAY", "1"},
            {"ZENTROVA_LOCAL_RUN", run.string()},
            {"ZENTROVA_APP", app.string()}};
}

platform::CommandOutcome runLocal(const std::map<std::string, std::string>& env) {
    return platform::BoundedCommandProcess::run(
        (zentrova::testing::TestEnvironment::sourceDir() / "scripts/run-local").string(), {}, env,
        std::chrono::seconds(60));
}

} // namespace

TEST(RunLocalEnvironmentTest, TheOneMachineRunKeepsItsInstallsAndFoldersInItsRunFolder) {
    zentrova::testing::TempDir dir("run-local-env");
    const fs::path run = dir / "local-run";
    const fs::path record = dir / "environment";
    const fs::path asked = dir / "asked-environment";
    // The application's place is taken by a program that writes down what it was started with, and
    // what it was asked whether a copy runs with (it says none does).
    const auto app = writeExecutable(dir / "record-environment",
                                     "#!/bin/sh\ncase \"$1\" in\n--hand-over) env -0 > '" + asked.string() +
                                         "'; exit 3;;\n--is-running) exit 3;;\nesac\nenv -0 > '" +
                                         record.string() + "'\n");
    auto env = oneMachineRun(dir, run, app);
    // The desktop's own folders and npm prefix, which the run must not reach.
    env.insert({{"XDG_DATA_HOME", "/home/someone/.local/share"},
                {"XDG_CONFIG_HOME", "/home/someone/.config"},
                {"XDG_STATE_HOME", "/home/someone/.local/state"},
                {"XDG_CACHE_HOME", "/home/someone/.cache"},
                {"NPM_CONFIG_PREFIX", "/usr"}});
    const auto outcome = runLocal(env);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.standardOutput << outcome.standardError;
    const auto seen = zentrova::testing::nulSeparatedEnvironment(zentrova::testing::fileText(record));
    const auto value = [&](const std::string& name) {
        auto it = seen.find(name);
        return it == seen.end() ? std::string("(unset)") : it->second;
    };
    EXPECT_EQ(value("ZENTROVA_LOCAL_RUN"), run.string());
    EXPECT_EQ(value("ZENTROVA_TEST_PROCESS"), "1");
    const fs::path prefix = run / "npm-global";
    EXPECT_EQ(value("npm_config_prefix"), prefix.string());
    EXPECT_EQ(value("PATH").rfind((prefix / "bin").string() + ":", 0), 0u) << value("PATH");
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "NPM_CONFIG_PREFIX"})
        EXPECT_EQ(value(name), "(unset)") << name;
    for (const char* name : {"HOME", "TMPDIR", "ZENTROVA_HOME_DIR", "ZENTROVA_TEST_SANDBOX"})
        EXPECT_TRUE(inside(run, value(name))) << name << " = " << value(name);
    EXPECT_TRUE(fs::is_directory(prefix / "lib/node_modules"));
    // The binary was asked in the environment the application gets, so it looks at the data folder
    // and the names of the run's application.
    const auto askedWith = zentrova::testing::nulSeparatedEnvironment(zentrova::testing::fileText(asked));
    ASSERT_FALSE(askedWith.empty()) << outcome.standardOutput << outcome.standardError;
    for (const char* name :
         {"ZENTROVA_TEST_PROCESS", "ZENTROVA_TEST_SANDBOX", "ZENTROVA_LOCAL_RUN", "ZENTROVA_HOME_DIR", "HOME",
          "TMPDIR", "PATH", "npm_config_prefix", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"}) {
        const auto it = askedWith.find(name);
        EXPECT_EQ(it == askedWith.end() ? std::string("(unset)") : it->second, value(name)) << name;
    }

    // In that environment npm's own answer names the run folder's prefix, and the agents' discovery
    // finds what is installed there, and no longer once it is gone, without a cache to clear.
    TemporaryHome home;
    for (const char* name : {"HOME", "PATH", "npm_config_prefix"})
        home.env.set(name, value(name));
    const auto npm = InstalledCommand::find("npm", std::nullopt, true);
    ASSERT_TRUE(npm) << "npm is needed (package npm)";
    EXPECT_EQ(NpmGlobalBin::readPrefix(*npm), std::optional<std::string>(prefix.string()));
    const auto codex =
        writeExecutable(prefix / "bin/codex",
                        "#!/bin/sh\n[ \"$1\" = --version ] && echo 'codex-cli 0.1.0' && exit 0\nexit 1\n");
    platform::CommandRunner runner(std::chrono::seconds(10));
    DependencyProbe::Collaborators collaborators;
    collaborators.nodeDirectoryProvider = [] { return std::optional<std::string>("/usr/bin"); };
    DependencyProbe probe(runner, collaborators);
    auto installed = awaitReal(probe.snapshot());
    EXPECT_EQ(installed.codex.kind, InstallationState::Kind::loginMissing);
    ASSERT_EQ(installed.locations.count(AgentCLI::codex), 1u);
    EXPECT_EQ(installed.locations.at(AgentCLI::codex).path, codex.string());

    fs::remove(codex);
    auto removed = awaitReal(probe.snapshot());
    const bool elsewhere = removed.locations.count(AgentCLI::codex) != 0 &&
                           !inside(run, removed.locations.at(AgentCLI::codex).path);
    EXPECT_TRUE(removed.codex.kind == InstallationState::Kind::missing || elsewhere);
}

TEST(RunLocalEnvironmentTest, TheFoldersAnEarlierRunLeftOpenToAllAreTheUsersAloneAfterAStart) {
    zentrova::testing::TempDir dir("run-local-modes");
    const fs::path run = dir / "local-run";
    // The run folder, its sandbox's folder, its data home and its home as an earlier script left them.
    const char* const kept[] = {"", "tmp", "home", "user"};
    for (const char* folder : kept) {
        fs::create_directories(run / folder);
        fs::permissions(run / folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    }
    const auto app = writeExecutable(dir / "stand-in",
                                     "#!/bin/sh\ncase \"$1\" in\n--hand-over|--is-running) exit 3;;\nesac\n");
    const auto outcome = runLocal(oneMachineRun(dir, run, app));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.standardOutput << outcome.standardError;
    for (const char* folder : kept)
        EXPECT_EQ(zentrova::testing::fileMode(run / folder), 0700u) << "the run folder's " << folder;
}

namespace {

/// The paths under `folder`, itself left out.
std::set<std::string> pathsUnder(const fs::path& folder) {
    std::set<std::string> paths;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
         it.increment(error))
        paths.insert(it->path().string());
    return paths;
}

} // namespace

TEST(RunLocalEnvironmentTest, AStopAtEachMillisecondOfTheFirst50EndsTheStartAndLeavesNothingOfIt) {
    // A Ctrl-C (SIGINT to the script's process group, as a terminal sends it), SIGTERM to the group,
    // and SIGTERM to the script alone (as a service manager sends it), each at every millisecond of
    // a start's first 50: the start ends as the stop says, no line but run-local's own, no process
    // it started, no path in the run folder that an ended start does not leave there.
    zentrova::testing::TempDir dir("run-local-stop");
    const fs::path run = dir / "local-run";
    const auto ends = writeExecutable(
        dir / "ends-at-once", "#!/bin/sh\ncase \"$1\" in\n--hand-over|--is-running) exit 3;;\nesac\n");
    const auto made = runLocal(oneMachineRun(dir, run, ends));
    ASSERT_EQ(made.exitCode, 0) << made.standardOutput << made.standardError;
    const auto kept = pathsUnder(run);
    const auto runs = writeExecutable(
        dir / "runs-on",
        "#!/bin/sh\ncase \"$1\" in\n--hand-over|--is-running) exit 3;;\nesac\nexec sleep 600\n");
    struct Stop {
        const char* name;
        int signal;
        bool group;
        int status;
    };
    const Stop stops[] = {
        {"Ctrl-C", SIGINT, true, 130},
        {"SIGTERM to the group", SIGTERM, true, 143},
        {"SIGTERM to the script", SIGTERM, false, 143},
    };
    for (const auto& stop : stops) {
        for (int moment = 0; moment < 50; ++moment) {
            SCOPED_TRACE(std::string(stop.name) + " at " + std::to_string(moment) + " ms");
            const auto marker = std::to_string(::getpid()) + "-" + std::to_string(stop.signal) + "-" +
                                std::to_string(stop.group) + "-" + std::to_string(moment);
            auto env = oneMachineRun(dir, run, runs);
            env["ZENTROVA_RUN_LOCAL_MARK"] = marker;
            desktop_user::RunLocal start(env, dir / "run-local.log");
            ASSERT_GT(start.pid(), 0);
            // The moment of the stop, counted from the start.
            std::this_thread::sleep_for(std::chrono::milliseconds(moment));
            ASSERT_EQ(::kill(stop.group ? -start.pid() : start.pid(), stop.signal), 0);
            EXPECT_EQ(start.waitExit(std::chrono::seconds(60)), std::optional<int>(stop.status))
                << start.output();
            std::istringstream lines(start.output());
            for (std::string line; std::getline(lines, line);)
                EXPECT_EQ(line.rfind("run-local: ", 0), 0u) << line;
            std::set<pid_t> left;
            EXPECT_TRUE(peertest::within(std::chrono::seconds(10), [&] {
                return (left = desktop_user::processesMarked(marker)).empty();
            })) << ::testing::PrintToString(left);
            for (pid_t pid : left)
                ::kill(pid, SIGKILL);
            std::set<std::string> added;
            for (const auto& path : pathsUnder(run))
                if (kept.count(path) == 0)
                    added.insert(path);
            EXPECT_EQ(added, std::set<std::string>{});
            for (const auto& path : added)
                fs::remove_all(path);
        }
    }
}
