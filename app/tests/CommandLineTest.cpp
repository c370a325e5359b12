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
#include <thread>
#include <unistd.h>

using namespace zentrova::app;
using Action = CommandLine::Action;

namespace {

// True when `text` has the shape of `pattern`, where '#' stands for one ASCII digit and every other
// character for itself.
bool launchLogShape(std::string_view text, std::string_view pattern) {
    if (text.size() != pattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '#' ? !digit : text[i] != pattern[i])
            return false;
    }
    return true;
}

} // namespace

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
    // An ISO 8601 UTC time in whole seconds, e.g. 2025-03-01T08:15:30Z.
    EXPECT_TRUE(launchLogShape(a.substr(0, 20), "####-##-##T##:##:##Z")) << a;
    EXPECT_TRUE(launchLogShape(b.substr(0, 20), "####-##-##T##:##:##Z")) << b;
    EXPECT_EQ(zentrova::testing::fileMode(folder / "launch.log"), 0600u);

    // A file another writer began keeps its bytes and gains one line at its end.
    const auto kept = dir / "kept";
    std::filesystem::create_directories(kept);
    std::ofstream(kept / "launch.log") << "earlier line without its end";
    LaunchLog::append("third", kept);
    const auto text = zentrova::testing::fileText(kept / "launch.log");
    ASSERT_EQ(text.rfind("earlier line without its end", 0), 0u) << text;
    EXPECT_EQ(text.size(), std::string("earlier line without its end").size() + 20 + 7);
    EXPECT_EQ(text.substr(text.size() - 7), " third\n");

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
    // A main thread that stalls for 5 s: the stall is logged at 2 s, its end when it answers.
    std::function<void()> held;
    std::mutex heldMutex;
    const auto stallStart = std::chrono::steady_clock::now();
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
    std::this_thread::sleep_until(stallStart + std::chrono::seconds(5));
    {
        std::lock_guard lock(heldMutex);
        held();
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(logged.wait_for(lock, std::chrono::seconds(10), [&] { return lines.size() == 2; }));
    const std::string after = "launch: main thread answered after ";
    ASSERT_EQ(lines[1].rfind(after, 0), 0u) << lines[1];
    ASSERT_EQ(lines[1].substr(lines[1].size() - 2), " s");
    const auto figure = lines[1].substr(after.size(), lines[1].size() - after.size() - 2);
    // Whole seconds, a point and two decimals.
    const auto point = figure.find('.');
    ASSERT_NE(point, std::string::npos) << figure;
    EXPECT_TRUE(point > 0 && launchLogShape(figure, std::string(point, '#') + ".##")) << figure;
    EXPECT_GE(std::stod(figure), 4.9) << figure;
}
