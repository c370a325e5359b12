/*
 * Checks three parts of the program's start: how arguments become an action, how the launch log is
 * written, and how the watchdog reports a main thread that is slow to answer. The log tests work
 * on real files in a temporary folder and look at bytes and file modes. The watchdog test runs
 * without real waiting: a manual clock and sleeper supply the time, and the posted work is held
 * back until the test lets the main thread answer. Its queue must be drained after each step, or
 * the watchdog's next log line does not appear yet.
 */
#include "app/AppMain/CommandLine.hpp"

#include "app/AppMain/LaunchLog.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace zentrova::app;
using Action = CommandLine::Action;

namespace {

// True when `text` has the shape of `pattern`, where '#' stands for one ASCII digit and every other
// character for itself.
bool launchLogShape(std::string_view text, std::string_view pattern) {
    // Equal lengths are needed before the loop, which uses one index for both texts.
    if (text.size() != pattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Compared by range, so the result does not depend on the locale and bytes outside ASCII
        // are no problem.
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
    // The install plan and test isolation options are accepted but leave the action at launch. A
    // plain word is allowed after the install plan option, though an error on its own, and an
    // unknown option after it is still an error.
    for (const auto& c :
         {Case{{}, Action::launch}, Case{{"--version"}, Action::version}, Case{{"-v"}, Action::version},
          Case{{"--help"}, Action::help}, Case{{"-h"}, Action::help},
          Case{{"--print-install-plan"}, Action::launch},
          Case{{"--print-install-plan", "nobody"}, Action::launch}, Case{{"--hand-over"}, Action::handOver},
          Case{{"--is-running"}, Action::isRunning}, Case{{"--zentrova-test-isolation"}, Action::launch},
          Case{{"--verbose"}, Action::error}, Case{{"stray"}, Action::error},
          Case{{"--print-install-plan", "--bogus"}, Action::error}}) {
        const auto parsed = CommandLine::parse(c.arguments);
        // The last argument names the failing case; back() may not be called on the empty list,
        // hence the check.
        EXPECT_EQ(parsed.action, c.action) << (c.arguments.empty() ? "" : c.arguments.back());
    }
    EXPECT_EQ(CommandLine::parse({"--verbose"}).message,
              "zentrova: unknown option '--verbose'\nTry 'zentrova --help'.\n");
    EXPECT_NE(CommandLine::usage().find("--version"), std::string::npos);
}

TEST(CommandLineTest, LaunchLogAppendsStampedLinesAndIgnoresAnUnwritableFolder) {
    zentrova::testing::TempDir dir("launchlog");
    // Neither folder level exists yet, so the first append has to create both.
    const auto folder = dir / "logs/deeper";
    LaunchLog::append("first", folder);
    LaunchLog::append("second", folder);
    std::ifstream in(folder / "launch.log");
    std::string a, b, rest;
    std::getline(in, a);
    std::getline(in, b);
    EXPECT_FALSE(std::getline(in, rest));
    // The stamp takes exactly 20 characters, so the message starts with its space at index 20.
    EXPECT_EQ(a.substr(20), " first");
    EXPECT_EQ(b.substr(20), " second");
    // An ISO 8601 UTC time in whole seconds, e.g. 2025-03-01T08:15:30Z.
    EXPECT_TRUE(launchLogShape(a.substr(0, 20), "####-##-##T##:##:##Z")) << a;
    EXPECT_TRUE(launchLogShape(b.substr(0, 20), "####-##-##T##:##:##Z")) << b;
    EXPECT_EQ(zentrova::testing::fileMode(folder / "launch.log"), 0600u);

    // A file another writer began keeps its bytes and gains one line at its end.
    const auto kept = dir / "kept";
    std::filesystem::create_directories(kept);
    // The temporary stream closes at the end of this statement, so its bytes are in the file
    // before the append.
    std::ofstream(kept / "launch.log") << "earlier line without its end";
    LaunchLog::append("third", kept);
    const auto text = zentrova::testing::fileText(kept / "launch.log");
    ASSERT_EQ(text.rfind("earlier line without its end", 0), 0u) << text;
    // 20 for the stamp and 7 for " third" with its newline. No line break is put in before it, so
    // the stamp follows directly on the unfinished line.
    EXPECT_EQ(text.size(), std::string("earlier line without its end").size() + 20 + 7);
    EXPECT_EQ(text.substr(text.size() - 7), " third\n");

    std::filesystem::create_directories(dir / "locked");
    ::chmod((dir / "locked").c_str(), 0500);
    LaunchLog::append("lost", dir / "locked");
    // The append must return quietly. Root may write despite the folder's mode, so the file's
    // absence is required just for other users.
    EXPECT_FALSE(std::filesystem::exists(dir / "locked/launch.log") && ::geteuid() != 0);
    ::chmod((dir / "locked").c_str(), 0700);
}

TEST(CommandLineTest, WatchdogLogsTheAnswerTimeOnceOrTheStallAndItsEnd) {
    platform::MainQueue queue;
    auto clock = std::make_shared<platform::ManualClock>();
    // Advancing the sleeper also moves the clock it was built on, while advancing the clock alone
    // wakes no sleeper.
    auto sleeper = std::make_shared<platform::ManualSleeper>(*clock);
    std::vector<std::string> lines;
    std::vector<std::function<void()>> posted; // what waits for the main thread
    // Draining runs the watchdog up to its first wait, so its question is already in posted when
    // this returns.
    auto start = [&] {
        LaunchWatchdog::start({
            .post = [&](std::function<void()> answer) { posted.push_back(std::move(answer)); },
            .log = [&](const std::string& line) { lines.push_back(line); },
            .clock = clock,
            .sleeper = sleeper,
            .executor = queue.executor(),
        });
        queue.drain();
    };
    auto answer = [&] {
        for (auto& work : posted)
            work();
        posted.clear();
        queue.drain();
    };

    start();
    // Moves the time without waking the sleeper: the answer comes after 0.25 s, before the 2 s
    // limit.
    clock->advance(std::chrono::milliseconds(250));
    answer();
    EXPECT_EQ(lines, (std::vector<std::string>{"launch: main thread answered in 0.25 s"}));
    lines.clear();

    // A main thread that stalls for 5 s: the stall is logged at 2 s, its end when it answers.
    start();
    sleeper->advance(std::chrono::seconds(2));
    queue.drain();
    // Comparing the whole list also shows that the first, answered watch adds no stall line when
    // its own 2 s pass.
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "launch: main thread did not answer within 2.00 s; the menu bar item is delayed until it does"}));
    // 2 s and 3 s make the 5.00 s of the second line: the time is counted from the start, not from
    // the stall message.
    sleeper->advance(std::chrono::seconds(3));
    answer();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "launch: main thread answered after 5.00 s");

    // Each input is required.
    for (int missing = 0; missing < 5; ++missing) {
        // Filled by position in the order post, log, clock, sleeper, executor; each round then
        // empties one. The check happens in start() itself, so the exception reaches the caller
        // without the queue being drained.
        LaunchWatchdog::Inputs inputs{[](std::function<void()>) {}, [](const std::string&) {}, clock, sleeper,
                                      queue.executor()};
        if (missing == 0)
            inputs.post = nullptr;
        if (missing == 1)
            inputs.log = nullptr;
        if (missing == 2)
            inputs.clock = nullptr;
        if (missing == 3)
            inputs.sleeper = nullptr;
        if (missing == 4)
            inputs.executor = {};
        EXPECT_THROW(LaunchWatchdog::start(std::move(inputs)), std::invalid_argument) << missing;
    }
}
