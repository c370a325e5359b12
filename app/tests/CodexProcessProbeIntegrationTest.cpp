// The Codex process probe over the real process table: a shell started under Codex command lines in
// chosen working directories.

#include "app/Mirror/Probes/CodexProcessProbe.hpp"
#include "app/tests/SystemProcessListing.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

namespace zentrova::app {
namespace {

// Starts real shell processes whose command lines imitate Codex and checks which of their
// directories the probe reports. Each object owns one child: the constructor spawns it in a given
// directory and the destructor kills its process group and reaps it. The test polls the probe
// until the interactive one shows up, then judges the other two by that same result.
class Sleeper {
public:
    Sleeper(std::vector<std::string> argv, const std::filesystem::path& cwd) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Changes the directory in the child alone; the test process keeps its own.
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        std::vector<char*> args;
        // The pointers lead into the strings of argv, taken by value so that they are writable and
        // live until the spawn is done.
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        // The child gets no other variable, and the shell needs this one to find sleep.
        char path[] = "PATH=/usr/bin:/bin";
        char* envp[] = {path, nullptr};
        // A group of its own, so the shell's sleep goes with it.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group numbered like the child's pid, which is why the destructor can
        // signal -pid_.
        posix_spawnattr_setpgroup(&attributes, 0);
        // The path chooses the executable and args[0] merely the name shown in the process table,
        // so a shell can pose as codex or node.
        EXPECT_EQ(::posix_spawn(&pid_, "/bin/sh", &actions, &attributes, args.data(), envp), 0);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    // A copy would kill and wait for the same child a second time.
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;
    ~Sleeper() {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

private:
    pid_t pid_ = 0;
};

TEST(CodexProcessProbeIntegrationTest, FindsInteractiveCodexAmongRealProcesses) {
    // Declared before the children, so they are gone by the time the directory is removed.
    testing::TempDir dir("codex-probe");
    for (const auto* name : {"tui", "exec", "node"})
        std::filesystem::create_directories(dir / name);
    // A process's directory is reported with symbolic links resolved, so the expected paths are
    // resolved as well.
    const auto canonical = [&](const char* name) { return std::filesystem::canonical(dir / name).string(); };
    // /bin/sh runs under the first word; words after the script become its positional arguments.
    const std::string script = "sleep 30; true";
    Sleeper tui({"codex", "-c", script, "--model"}, dir / "tui");
    Sleeper exec({"codex", "-c", script, "exec"}, dir / "exec");
    Sleeper node({"node", "-c", script, "/usr/lib/codex/bin/codex.js"}, dir / "node");

    CodexProcessProbe probe(testsupport::systemProcessListing());
    std::set<std::string> found;
    // Up to 100 rounds of 50 ms, about 5 seconds, for the process to become visible.
    for (int i = 0; i < 100 && !found.count(canonical("tui")); ++i) {
        found = probe.claudeWorkingDirectories();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Single paths are looked up instead of comparing the whole set, because the machine may be
    // running other Codex processes.
    EXPECT_TRUE(found.count(canonical("tui")));
    EXPECT_FALSE(found.count(canonical("exec")));
    EXPECT_FALSE(found.count(canonical("node")));
}

} // namespace
} // namespace zentrova::app
