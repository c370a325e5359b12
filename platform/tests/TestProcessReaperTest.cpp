// The test main's reaper: which environments name a test binary's private root, and the end of every
// process that names it (its children, their children, an orphan re-parented away), none of another
// folder, and nothing left by a process that forks while it is ended.

#include "testing/TestProcessReaper.hpp"

#include "platform/process/ProcessHandle.hpp"
#include "platform/process/Spawn.hpp"
#include "testing/Eventually.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using zentrova::platform::ProcessHandle;
using zentrova::testing::TestProcessReaper;

namespace {

using namespace std::string_literals;

TEST(TestProcessReaperTest, AnEnvironmentNamesTheRootByAValueThatIsItOrAPathBelowIt) {
    const std::string root = "/tmp/zentrova-test-Ab12Cd";
    const struct {
        std::string environment;
        bool names;
    } cases[] = {
        {"HOME=/tmp/zentrova-test-Ab12Cd/home\0"s, true},
        {"LANG=C\0TMPDIR=/tmp/zentrova-test-Ab12Cd\0"s, true},
        {"TMPDIR=/tmp/zentrova-test-Ab12Cd"s, true},
        {"PATH=/usr/bin:/tmp/zentrova-test-Ab12Cd/tmp/bin:/bin\0"s, true},
        {"PATH=/tmp/zentrova-test-Ab12Cd:/bin\0"s, true},
        // A test binary a test started: its own root lies in this one's.
        {"TMPDIR=/tmp/zentrova-test-Ab12Cd/tmp/zentrova-test-Zz99Yy/tmp\0"s, true},
        // Found where it names the root, after a place where it does not.
        {"A=x/tmp/zentrova-test-Ab12Cd\0B=/tmp/zentrova-test-Ab12Cd/y\0"s, true},
        // Another binary's root, whose name begins with this one's, and the same name elsewhere.
        {"HOME=/tmp/zentrova-test-Ab12Cdx/home\0"s, false},
        {"HOME=/var/tmp/zentrova-test-Ab12Cd/home\0"s, false},
        {"NOTE=before/tmp/zentrova-test-Ab12Cd\0"s, false},
        // A variable's name is not its value.
        {"/tmp/zentrova-test-Ab12Cd/home=1\0"s, false},
        {""s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TestProcessReaper::environmentNames(c.environment, root), c.names) << c.environment;
    EXPECT_FALSE(TestProcessReaper::environmentNames("HOME=/home\0"s, ""));
}

/// This process's environment with ZV_REAPER_FOLDER set to `folder`.
std::map<std::string, std::string> environmentNaming(const std::string& folder) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (const auto eq = entry.find('='); eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    env["ZV_REAPER_FOLDER"] = folder;
    return env;
}

/// `script` run by /bin/sh with ZV_REAPER_FOLDER set to `folder`; its pid, or -1.
pid_t startShell(const std::string& script, const std::string& folder) {
    zentrova::platform::SpawnRequest request;
    request.executablePath = "/bin/sh";
    request.arguments = {"-c", script};
    request.environment = environmentNaming(folder);
    pid_t pid = -1;
    return zentrova::platform::spawnChild(request, pid) == 0 ? pid : -1;
}

std::string commandOf(pid_t pid) {
    return zentrova::testing::fileText("/proc/" + std::to_string(pid) + "/comm");
}

ProcessHandle handleOf(pid_t pid) {
    auto handle = ProcessHandle::open(pid, ProcessHandle::startTicksOf(pid).value_or(0));
    if (!handle)
        throw std::runtime_error("process " + std::to_string(pid) + " is gone");
    return std::move(*handle);
}

TEST(TestProcessReaperTest, EndsEveryProcessThatNamesTheRootWhereverItRunsAndNoneOfAFolderBesideIt) {
    const zentrova::testing::TempDir dir("reaper");
    const auto root = dir / "root";
    // A child, its child, and an orphan whose parent has ended (re-parented away from this process).
    const pid_t shell = startShell("sleep 300 & (sleep 300 &); exec sleep 300", (root / "work").string());
    ASSERT_GT(shell, 0);
    const pid_t beside = startShell("exec sleep 300", (dir / "root-beside").string());
    ASSERT_GT(beside, 0);
    std::vector<pid_t> naming;
    ASSERT_TRUE(zentrova::testing::eventually([&] {
        naming = TestProcessReaper::processesNaming(root);
        return naming.size() == 3 && std::all_of(naming.begin(), naming.end(),
                                                 [](pid_t pid) { return commandOf(pid) == "sleep\n"; });
    })) << ::testing::PrintToString(naming);
    EXPECT_TRUE(std::find(naming.begin(), naming.end(), shell) != naming.end());
    EXPECT_TRUE(std::find(naming.begin(), naming.end(), beside) == naming.end());
    std::vector<ProcessHandle> held;
    for (const pid_t pid : naming)
        held.push_back(handleOf(pid));
    const auto besideHandle = handleOf(beside);

    const auto ended = TestProcessReaper::endProcessesNaming(root);
    std::vector<pid_t> endedPids;
    for (const auto& process : ended) {
        endedPids.push_back(process.pid);
        EXPECT_TRUE(process.gone) << process.pid;
        EXPECT_EQ(process.command, "sleep");
    }
    std::sort(endedPids.begin(), endedPids.end());
    EXPECT_EQ(endedPids, naming);
    for (const auto& process : held)
        EXPECT_TRUE(process.ended()) << process.pid();
    EXPECT_TRUE(TestProcessReaper::processesNaming(root).empty());
    EXPECT_FALSE(besideHandle.ended()) << "a process of another folder was ended";

    ::kill(beside, SIGKILL);
    ::waitpid(beside, nullptr, 0);
    ::waitpid(shell, nullptr, 0);
}

TEST(TestProcessReaperTest, AProcessThatForksAllTheWhileLeavesNoChildRunning) {
    const zentrova::testing::TempDir dir("reaper");
    const auto root = dir / "root";
    const pid_t shell = startShell("i=0; while [ $i -lt 200 ]; do sleep 300 & i=$((i+1)); done; wait",
                                   (root / "work").string());
    ASSERT_GT(shell, 0);
    // Ended while it forks: some of its children run, more are on their way.
    ASSERT_TRUE(
        zentrova::testing::eventually([&] { return TestProcessReaper::processesNaming(root).size() > 10; }));

    const auto ended = TestProcessReaper::endProcessesNaming(root);
    EXPECT_GT(ended.size(), 10u);
    EXPECT_TRUE(std::all_of(ended.begin(), ended.end(), [](const auto& process) { return process.gone; }));
    EXPECT_EQ(TestProcessReaper::processesNaming(root), std::vector<pid_t>{});
    ::waitpid(shell, nullptr, 0);
}

} // namespace
