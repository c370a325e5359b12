// The relauncher: its command, a relaunch once the process it waits for has exited (detached, in a
// session of its own), and the time limit after which it starts nothing.

#include "app/System/AppRelauncher.hpp"

#include "platform/process/StreamingChild.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/Eventually.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

/// A stand-in for the application: records that it ran, and its pid.
fs::path relaunchedApp(const zentrova::testing::TempDir& dir) {
    const auto app =
        dir.write("My App/zentrova", "#!/bin/sh\necho $$ > \"" + (dir / "ran").string() + "\"\n");
    fs::permissions(app, fs::perms::owner_all);
    return app;
}

TEST(AppRelauncherTest, TheCommandIsTheScriptWithPathPidAndChecks) {
    const auto command = AppRelauncher::command("/opt/Zentrova/zentrova", 123, 30s);
    EXPECT_EQ(command.executable, "/bin/sh");
    EXPECT_EQ(command.arguments, (std::vector<std::string>{"-c", AppRelauncher::script,
                                                           "/opt/Zentrova/zentrova", "123", "300"}));
}

TEST(AppRelauncherTest, RelaunchesDetachedOnceTheProcessHasExited) {
    platform::MainQueue queue;
    zentrova::testing::TempDir dir("relaunch");
    const auto app = relaunchedApp(dir);
    platform::ChildCommand sleeper;
    sleeper.executablePath = "/bin/sleep";
    sleeper.arguments = {"0.3"};
    auto waited = platform::StreamingChild::start(sleeper);
    const auto command = AppRelauncher::command(app.string(), waited->pid(), 30s);
    const auto pid = AppRelauncher::spawnDetached(command.executable, command.arguments);
    ASSERT_TRUE(pid);
    EXPECT_EQ(getsid(*pid), *pid);         // a session of its own
    EXPECT_FALSE(fs::exists(dir / "ran")); // not before the process is gone

    platform::runToCompletion(queue, [&]() -> platform::Async<void> {
        auto exiting = waited->exitCode();
        co_await std::move(exiting);
    });
    ASSERT_TRUE(zentrova::testing::eventually(
        [&] { return fs::exists(dir / "ran") && fs::file_size(dir / "ran") > 0; }));
    std::ifstream in(dir / "ran");
    long ran = 0;
    in >> ran;
    EXPECT_EQ(ran, *pid); // the relauncher became the application
}

TEST(AppRelauncherTest, GivesUpAtTheTimeLimitWithoutStarting) {
    platform::MainQueue queue;
    zentrova::testing::TempDir dir("relaunch");
    const auto app = relaunchedApp(dir);
    // This process outlives the limit.
    const auto command = AppRelauncher::command(app.string(), getpid(), 300ms);
    platform::ChildCommand script;
    script.executablePath = command.executable;
    script.arguments = command.arguments;
    auto child = platform::StreamingChild::start(script);
    std::int32_t code = -1;
    platform::runToCompletion(queue, [&]() -> platform::Async<void> {
        auto exiting = child->exitCode();
        code = co_await std::move(exiting);
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(dir / "ran"));
}

} // namespace
