/*
 * Checks that removing the old launch agent unloads it through launchctl and deletes its plist,
 * with a fake runner that records the commands and a temporary folder for the file. A bootout that
 * fails or times out must be followed by an unload, and the file goes in either case. With no
 * plist present, nothing is run and the result is false.
 */
#include "app/Daemon/LaunchAgentMigration.hpp"

#include "app/tests/DaemonTestSupport.hpp"
#include "domain/Security/FileLocationGuard.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using zentrova::testing::TempDir;

TEST(LaunchAgentMigrationTest, BootsTheOldAgentOutAndDeletesItsFile) {
    const std::string bootoutTarget = "gui/" + std::to_string(::getuid()) + "/dev.brightkeel.pelto-daemon";
    struct Case {
        const char* name;
        platform::CommandOutcome bootout;
        bool unloadRuns;
    };
    // The last field of an outcome marks a timeout. The third case has exit code 0 and still needs
    // the unload, so the exit code alone does not decide success.
    const std::vector<Case> cases{
        {"bootout succeeds", {0, "", "", false}, false},
        {"not loaded", {5, "", "Boot-out failed", false}, true},
        {"bootout times out", {0, "", "", true}, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto plist = dir.write("dev.brightkeel.pelto-daemon.plist", "<plist/>").string();
        FakeCommandRunner runner;
        runner.respond = [&](const FakeCommandRunner::Call& call) {
            // Any command but bootout gets exit code 1. The unload therefore fails too, and the
            // removal must still return true and delete the file.
            return call.arguments[0] == "bootout" ? c.bootout : platform::CommandOutcome{1, "", "", false};
        };
        EXPECT_TRUE(LaunchAgentMigration::removeLegacyDaemon(runner, plist)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(plist)) << c.name;
        ASSERT_EQ(runner.calls.size(), c.unloadRuns ? 2u : 1u) << c.name;
        EXPECT_EQ(runner.calls[0].executable, "/bin/launchctl");
        EXPECT_EQ(runner.calls[0].arguments, (std::vector<std::string>{"bootout", bootoutTarget}));
        if (c.unloadRuns) {
            EXPECT_EQ(runner.calls[1].arguments, (std::vector<std::string>{"unload", plist}));
        }
    }
}

TEST(LaunchAgentMigrationTest, NothingToRemoveRunsNothing) {
    TempDir dir;
    FakeCommandRunner runner;
    EXPECT_FALSE(LaunchAgentMigration::removeLegacyDaemon(runner, (dir / "missing.plist").string()));
    EXPECT_TRUE(runner.calls.empty());
    EXPECT_FALSE(LaunchAgentMigration::removeLegacyDaemon());
    EXPECT_EQ(LaunchAgentMigration::legacyPlistPath(),
              domain::FileLocationGuard::homePath() +
                  "/Library/LaunchAgents/dev.brightkeel.pelto-daemon.plist");
}
