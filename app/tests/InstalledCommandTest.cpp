// Finding commands and agents: overrides, ZENTROVA_BIN_DIR, PATH or not, folders named like the
// command, directory order over name order, vendor paths and agents found only as running processes.

#include "app/Agents/InstalledCommand.hpp"

#include "app/Agents/AgentCLI.hpp"
#include "app/tests/AgentsTestSupport.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;

TEST(InstalledCommandTest, FindHonoursOverrideBinDirAndPath) {
    TemporaryHome home;
    auto onPath = home.tool("pathdir/mytool");
    auto inBinDir = home.tool("bindir/mytool");
    auto inLocal = home.tool(".local/bin/mytool");
    home.env.set("PATH", home.path() + "/pathdir:/usr/bin:/bin");

    EXPECT_EQ(InstalledCommand::find("mytool", onPath.string(), false), onPath.string());
    for (const std::optional<std::string>& ignored :
         {std::optional<std::string>(""), std::optional<std::string>(home.path() + "/nothing"),
          std::optional<std::string>(home.dir.write("plain", "x").string())})
        EXPECT_EQ(InstalledCommand::find("mytool", ignored, false), inLocal.string());

    home.env.set("ZENTROVA_BIN_DIR", home.path() + "/bindir");
    EXPECT_EQ(InstalledCommand::find("mytool", std::nullopt, false), inBinDir.string());
    home.env.set("ZENTROVA_BIN_DIR", std::nullopt);

    std::filesystem::remove(inLocal);
    EXPECT_EQ(InstalledCommand::find("mytool", std::nullopt, false), std::nullopt);
    EXPECT_EQ(InstalledCommand::find("mytool", std::nullopt, true), onPath.string());
    // "node" is not an agent id: it is searched like a command, PATH included.
    EXPECT_EQ(InstalledCommand::findForEnvironmentCheck("node"), std::optional<std::string>("/usr/bin/node"));
}

TEST(InstalledCommandTest, AgentsAreFoundByDirectoryOrderWithTheirSource) {
    TemporaryHome home;
    // A folder named like the command is skipped.
    std::filesystem::create_directories(home.dir.path() / "first/codex");
    auto later = home.tool("second/codex");
    home.env.set("PATH", home.path() + "/first:" + home.path() + "/second:/usr/bin:/bin");
    EXPECT_EQ(InstalledCommand::location(AgentCLI::codex),
              (AgentLocation{later.string(), AgentLocationSource::path}));
    EXPECT_EQ(InstalledCommand::findForEnvironmentCheck("codex"), later.string());

    // Found on PATH and at a vendor location: PATH wins.
    auto vendor = home.tool(".claude/local/claude");
    EXPECT_EQ(InstalledCommand::location(AgentCLI::claude),
              (AgentLocation{vendor.string(), AgentLocationSource::installDirectory}));
    auto claudeOnPath = home.tool("second/claude");
    EXPECT_EQ(InstalledCommand::location(AgentCLI::claude),
              (AgentLocation{claudeOnPath.string(), AgentLocationSource::path}));

    auto opencode = home.tool(".opencode/bin/opencode");
    EXPECT_EQ(InstalledCommand::location(AgentCLI::opencode)->source, AgentLocationSource::installDirectory);
    EXPECT_EQ(InstalledCommand::location(AgentCLI::opencode)->path, opencode.string());

    // Ids are lower case: "Claude" is a plain command name.
    EXPECT_EQ(AgentCLIs::parse("Claude"), std::nullopt);
    EXPECT_EQ(InstalledCommand::findForEnvironmentCheck("Claude"), std::nullopt);
    EXPECT_EQ(InstalledCommand::location(AgentCLI::hermes), std::nullopt);
}

TEST(InstalledCommandTest, AgentsInNvmAndFnmTrees) {
    TemporaryHome home;
    auto nvm = home.tool(".nvm/versions/node/v22.1.0/bin/dsh");
    EXPECT_EQ(InstalledCommand::location(AgentCLI::dsh)->path, nvm.string());
    std::filesystem::remove(nvm);
    InstalledCommand::invalidateCaches();
    auto fnm = home.tool(".local/share/fnm/node-versions/v22.15.0/installation/bin/dsh");
    EXPECT_EQ(InstalledCommand::location(AgentCLI::dsh),
              (AgentLocation{fnm.string(), AgentLocationSource::installDirectory}));
}

TEST(InstalledCommandTest, SecondCatalogNameIsFound) {
    // An agent whose catalog lists more than one executable is found by any of them.
    for (auto agent : AgentCLIs::all()) {
        auto names = AgentCLIs::binaryNames(agent);
        if (names.size() < 2)
            continue;
        TemporaryHome home;
        auto second = home.tool(".local/bin/" + names[1]);
        EXPECT_EQ(InstalledCommand::location(agent)->path, second.string()) << AgentCLIs::rawValue(agent);
        return;
    }
    GTEST_SKIP() << "no catalog entry lists two executables";
}

TEST(InstalledCommandTest, RunningAgentOutsideTheListsIsFoundOnlyWhenSafe) {
    TemporaryHome home;
    auto unpacked = home.tool("Downloads/unpacked/kimi", "#!/bin/sh\nsleep 30 </dev/null >/dev/null 2>&1\n");
    const auto names = AgentCLIs::binaryNames(AgentCLI::kimi);
    ASSERT_FALSE(names.empty());
    auto binary =
        home.tool("Downloads/unpacked/" + names.front(), "#!/bin/sh\nsleep 30 </dev/null >/dev/null 2>&1\n");
    pid_t pid = 0;
    std::string program = binary.string();
    char* argv[] = {program.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    InstalledCommand::invalidateCaches();
    EXPECT_EQ(InstalledCommand::location(AgentCLI::kimi),
              (AgentLocation{binary.string(), AgentLocationSource::runningProcess}));
    // The same process in a folder anyone may write is not taken.
    ::chmod(binary.parent_path().c_str(), 0777);
    InstalledCommand::invalidateCaches();
    EXPECT_EQ(InstalledCommand::location(AgentCLI::kimi), std::nullopt);
    ::chmod(binary.parent_path().c_str(), 0755);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    (void)unpacked;
}

TEST(InstalledCommandTest, DisplayValues) {
    EXPECT_EQ(AgentCLIs::all().size(), 19u);
    EXPECT_EQ(AgentCLIs::rawValue(AgentCLIs::all().back()), "codebuddy");
    EXPECT_EQ(AgentCLIs::loginCommand(AgentCLI::codex), std::optional<std::string>("codex login"));
    EXPECT_EQ(AgentCLIs::loginCommand(AgentCLI::dsh), std::nullopt);
    EXPECT_TRUE(AgentCLIs::isAutoInstallable(AgentCLI::claude));
    EXPECT_FALSE(AgentCLIs::isAutoInstallable(AgentCLI::openclaw));
    EXPECT_EQ(AgentCLIs::applicationPaths(AgentCLI::codex, "/h").back(),
              "/h/Applications/ChatGPT.app/Contents/Resources/codex-cli/bin/codex");
    for (auto agent : AgentCLIs::all()) {
        EXPECT_FALSE(AgentCLIs::displayName(agent).empty());
        EXPECT_FALSE(AgentCLIs::binary(agent).empty());
    }
}
