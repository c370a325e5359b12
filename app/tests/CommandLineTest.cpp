#include "app/AppMain/CommandLine.hpp"

#include "app/AppMain/LaunchLog.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace zentrova::app;
using Action = CommandLine::Action;

TEST(CommandLineTest, OptionsFollowLinuxHabits) {
    struct Case {
        std::vector<std::string> arguments;
        Action action;
    };
    for (const auto& c :
         {Case{{}, Action::launch}, Case{{"--version"}, Action::version}, Case{{"-v"}, Action::version},
          Case{{"--help"}, Action::help}, Case{{"-h"}, Action::help},
          Case{{"--print-install-plan"}, Action::launch},
          Case{{"--print-install-plan", "nobody"}, Action::launch},
          Case{{"--zentrova-test-isolation"}, Action::launch}, Case{{"--verbose"}, Action::error},
          Case{{"stray"}, Action::error}, Case{{"--print-install-plan", "--bogus"}, Action::error}}) {
        const auto parsed = CommandLine::parse(c.arguments);
        EXPECT_EQ(parsed.action, c.action) << (c.arguments.empty() ? "" : c.arguments.back());
    }
    EXPECT_EQ(CommandLine::parse({"--verbose"}).message,
              "zentrova: unknown option '--verbose'\nTry 'zentrova --help'.\n");
    EXPECT_NE(CommandLine::usage().find("--version"), std::string::npos);
}

TEST(CommandLineTest, LaunchLogAppendsStampedLinesAndIgnoresAnUnwritableFolder) {
    zentrova::testing::TempDir dir("launchlog");
    const auto folder = dir / "logs/deeper";
    LaunchLog::append("first", folder);
    LaunchLog::append("second", folder);
    std::ifstream in(folder / "launch.log");
    std::string a, b, rest;
    std::getline(in, a);
    std::getline(in, b);
    EXPECT_FALSE(std::getline(in, rest));
    EXPECT_EQ(a.substr(20), " first");
    EXPECT_EQ(b.substr(20), " second");
    EXPECT_EQ(zentrova::testing::fileMode(folder / "launch.log"), 0600u);

    std::filesystem::create_directories(dir / "locked");
    ::chmod((dir / "locked").c_str(), 0500);
    LaunchLog::append("lost", dir / "locked");
    EXPECT_FALSE(std::filesystem::exists(dir / "locked/launch.log") && ::geteuid() != 0);
    ::chmod((dir / "locked").c_str(), 0700);
}

TEST(CommandLineTest, WatchdogLogsTheAnswerTimeOnceOrTheStallAndItsEnd) {
    std::mutex mutex;
    std::condition_variable logged;
    std::vector<std::string> lines;
    auto log = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
        logged.notify_all();
    };
    LaunchWatchdog::start([](std::function<void()> answer) { answer(); }, log);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(logged.wait_for(lock, std::chrono::seconds(10), [&] { return lines.size() == 1; }));
        EXPECT_EQ(lines[0].rfind("launch: main thread answered in 0.", 0), 0u) << lines[0];
        EXPECT_EQ(lines[0].substr(lines[0].size() - 2), " s");
        lines.clear();
    }
    // A main thread that answers only when the test lets it.
    std::function<void()> held;
    std::mutex heldMutex;
    LaunchWatchdog::start(
        [&](std::function<void()> answer) {
            std::lock_guard lock(heldMutex);
            held = std::move(answer);
        },
        log);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(logged.wait_for(lock, std::chrono::seconds(10), [&] { return lines.size() == 1; }));
        EXPECT_EQ(
            lines[0],
            "launch: main thread did not answer within 2.00 s; the menu bar item is delayed until it does");
    }
    {
        std::lock_guard lock(heldMutex);
        held();
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(logged.wait_for(lock, std::chrono::seconds(10), [&] { return lines.size() == 2; }));
    EXPECT_EQ(lines[1].rfind("launch: main thread answered after ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].substr(lines[1].size() - 2), " s");
}
