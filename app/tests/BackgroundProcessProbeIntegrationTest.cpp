// The background probe over the real process table: child processes started with chosen argument
// vectors, environments and working directories.

#include "app/Mirror/Probes/BackgroundProcessProbe.hpp"
#include "app/tests/SystemProcessListing.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

namespace zentrova::app {
namespace {

class Child {
public:
    Child(std::vector<std::string> argv, std::vector<std::string> environment,
          const std::filesystem::path& cwd) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        std::vector<char*> args;
        for (auto& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        environment.push_back("PATH=/usr/bin:/bin");
        std::vector<char*> envp;
        for (auto& e : environment) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        // A group of its own, so the shell's sleep goes with it and holds no pipe of the test runner.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        EXPECT_EQ(::posix_spawn(&pid_, "/bin/sh", &actions, &attributes, args.data(), envp.data()), 0);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = 0;
};

TEST(BackgroundProcessProbeIntegrationTest, FindsBackgroundRunsAmongRealProcesses) {
    testing::TempDir dir("probe");
    for (const auto* name : {"print", "marker", "plain"}) {
        std::filesystem::create_directories(dir / name);
    }
    const auto canonical = [&](const char* name) { return std::filesystem::canonical(dir / name).string(); };
    // /bin/sh runs under the agent's name; the words after -c make its command line.
    Child print({"claude", "-c", "sleep 30; true -p"}, {}, dir / "print");
    Child marker({"codex", "-c", "sleep 30; true"}, {"ZENTROVA_BACKGROUND=on"}, dir / "marker");
    Child plain({"codex", "-c", "sleep 30; true"}, {"ZENTROVA_BACKGROUND=0"}, dir / "plain");

    BackgroundProcessProbe probe(testsupport::systemProcessListing());
    std::map<std::string, std::string> found;
    for (int i = 0; i < 100; ++i) {
        found = probe.backgroundDirectories();
        if (found.count(canonical("print")) && found.count(canonical("marker"))) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(found[canonical("print")], "print-mode");
    EXPECT_EQ(found[canonical("marker")], "env-marker");
    EXPECT_FALSE(found.count(canonical("plain")));
}

} // namespace
} // namespace zentrova::app
