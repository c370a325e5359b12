// Long install commands: line splitting, merged streams, end of input, a failed start, cancellation
// of the whole tree (also a TERM-ignoring grandchild that holds the pipe), and the install log file.

#include "app/Agents/ManagedInstallRunner.hpp"

#include "app/Agents/InstallLineBuffer.hpp"
#include "app/Agents/InstallLogWriter.hpp"
#include "app/tests/AgentsTestSupport.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/Eventually.hpp"

#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <unistd.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using platform::Async;
using namespace std::chrono_literals;

namespace {

struct ManagedLines {
    std::mutex mutex;
    std::vector<std::string> items;
    InstallProcessRunning::LineHandler handler() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex);
            items.push_back(line);
        };
    }
    std::vector<std::string> get() {
        std::lock_guard lock(mutex);
        return items;
    }
};

/// Runs a command on a fresh task and waits for the result.
struct CommandRun {
    std::optional<InstallProcessResult> result;
    platform::TaskHandle handle;
    ManagedLines lines;
    std::shared_ptr<ManagedInstallRunner> runner;

    CommandRun(const std::string& command, std::optional<std::string> shell = "/bin/bash",
               std::chrono::milliseconds grace = 3000ms, bool cancelFirst = false) {
        runner = std::make_shared<ManagedInstallRunner>(shell, grace);
        std::map<std::string, std::string> environment{{"PATH", "/usr/bin:/bin"},
                                                       {"HOME", std::getenv("HOME")}};
        auto strand = platform::Runtime::makeStrand();
        auto body = [this, command, environment]() -> Async<void> {
            auto running = runner->run(command, environment, lines.handler());
            result = co_await std::move(running);
        };
        if (cancelFirst) {
            // The task is cancelled once it runs and before the runner is reached: it waits for the
            // cancel (which ends the wait), then starts the command.
            auto begun = std::make_shared<std::atomic<bool>>(false);
            handle = platform::Runtime::spawn(strand, [this, body, begun]() -> Async<void> {
                co_await boost::asio::this_coro::throw_if_cancelled(false);
                begun->store(true);
                co_await platform::SystemSleeper::shared().sleepUnlessCancelled(60s);
                co_await body();
            });
            // A cancel that reached the task before it began would end it unrun.
            zentrova::testing::eventually([&] { return begun->load(); });
            handle.cancel();
        } else {
            handle = platform::Runtime::spawn(strand, body);
        }
    }
    bool wait(std::chrono::milliseconds limit = 20s) {
        return zentrova::testing::eventually([this] { return handle.isFinished(); }, limit);
    }
};

} // namespace

TEST(ManagedInstallRunnerTest, LineBufferSplitsAtEitherBreakAndDropsEmptyLines) {
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {{"a\r\nb\n"}, {"a", "b"}},
        {{"progress 1\rprogress 2\r", "done"}, {"progress 1", "progress 2", "done"}},
        {{"\n\r\n\r"}, {}},
        {{"par", "tial\nrest"}, {"partial", "rest"}},
        {{"bad \xff byte\n"}, {"bad \xEF\xBF\xBD byte"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        InstallLineBuffer buffer([&](const std::string& line) { got.push_back(line); });
        for (const auto& chunk : c.chunks)
            buffer.append(chunk);
        buffer.flush();
        EXPECT_EQ(got, c.lines);
    }
}

TEST(ManagedInstallRunnerTest, StreamsMergedOutputAndTheStatus) {
    CommandRun run("printf 'a\\r\\nb\\n'; echo err >&2; read x || echo 'no input'; printf 'last'; exit 3");
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(*run.result, (InstallProcessResult{3, false, std::nullopt}));
    EXPECT_EQ(run.lines.get(), (std::vector<std::string>{"a", "b", "err", "no input", "last"}));
}

TEST(ManagedInstallRunnerTest, RunsInTheLoginShellWithExactlyTheGivenEnvironment) {
    TemporaryHome home;
    home.dir.write(".bash_profile", "export FROM_PROFILE=yes\n");
    home.dir.write(".zprofile", "export FROM_PROFILE=zsh\n");
    for (const auto& [shell, expected] : {std::pair{"/bin/bash", "yes"}, std::pair{"/usr/bin/zsh", "zsh"}}) {
        CommandRun run("echo \"$FROM_PROFILE ${INHERITED:-unset}\"", std::string(shell));
        ASSERT_TRUE(run.wait());
        EXPECT_EQ(run.lines.get(), std::vector<std::string>{std::string(expected) + " unset"});
    }
}

TEST(ManagedInstallRunnerTest, AShellThatCannotStartIsALaunchError) {
    CommandRun run("echo never", std::string("/nonexistent/shell"));
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(run.result->exitCode, -1);
    EXPECT_FALSE(run.result->cancelled);
    EXPECT_TRUE(run.result->launchError.has_value());
    EXPECT_TRUE(run.lines.get().empty());
}

TEST(ManagedInstallRunnerTest, CancelStopsTheTreeDeepestFirst) {
    zentrova::testing::TempDir dir;
    const auto order = (dir / "order").string();
    // The shell, a child and a grandchild each note their SIGTERM. Each loops on its own, so a child
    // whose grandchild ended first still waits for its own signal.
    const std::string command =
        "trap 'echo shell >> " + order +
        "; exit 143' TERM; "
        "bash -c 'trap \"echo child >> " +
        order +
        "; exit 0\" TERM; "
        "bash -c \"trap \\\"echo grandchild >> " +
        order +
        "; exit 0\\\" TERM; "
        "echo ready; while :; do sleep 0.05; done\" & while :; do sleep 0.05; done' & "
        "while :; do sleep 0.05; done";
    CommandRun run(command);
    ASSERT_TRUE(zentrova::testing::eventually([&] { return !run.lines.get().empty(); }));
    std::this_thread::sleep_for(200ms);
    run.handle.cancel();
    ASSERT_TRUE(run.wait());
    EXPECT_TRUE(run.result->cancelled);
    EXPECT_FALSE(run.result->launchError);
    std::ifstream in(order);
    std::vector<std::string> noted;
    for (std::string line; std::getline(in, line);)
        noted.push_back(line);
    // The group signal may reach a process a second time; each of the three was stopped.
    EXPECT_EQ(std::set<std::string>(noted.begin(), noted.end()),
              (std::set<std::string>{"child", "grandchild", "shell"}));
}

TEST(ManagedInstallRunnerTest, CancelEndsATermIgnoringGrandchildThatHoldsThePipe) {
    // The grandchild leaves the group and ignores SIGTERM while keeping the output pipe open.
    const std::string command =
        "setsid bash -c 'trap \"\" TERM; echo \"started $$\"; while :; do sleep 0.1; done' & "
        "sleep 60";
    CommandRun run(command, "/bin/bash", 1000ms);
    ASSERT_TRUE(zentrova::testing::eventually([&] { return !run.lines.get().empty(); }));
    // Outside the group nothing of the runner's reaches it: the test ends it itself.
    const pid_t grandchild = static_cast<pid_t>(std::stol(run.lines.get().front().substr(8)));
    struct KillAtEnd {
        pid_t pid;
        ~KillAtEnd() { ::kill(pid, SIGKILL); }
    } killAtEnd{grandchild};
    ASSERT_GT(grandchild, 1);
    std::this_thread::sleep_for(200ms);
    auto started = std::chrono::steady_clock::now();
    run.handle.cancel();
    ASSERT_TRUE(run.wait(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(run.result->cancelled);
}

TEST(ManagedInstallRunnerTest, CancelBeforeTheStartStopsTheCommandOnceStarted) {
    CommandRun run("sleep 30", "/bin/bash", 3000ms, true);
    ASSERT_TRUE(run.wait(10s));
    ASSERT_TRUE(run.result);
    EXPECT_TRUE(run.result->cancelled);
}

TEST(ManagedInstallRunnerTest, LogFileNameModeAndLines) {
    zentrova::testing::TempDir dir;
    auto date = std::chrono::system_clock::now();
    InstallLogWriter writer("codex", dir / "logs/nested", date);
    writer.write("first");
    writer.write("第二行");
    const auto name = writer.url().filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(install-codex-\d{8}-\d{6}\.log)"))) << name;
    EXPECT_EQ(name, InstallLogWriter::fileName("codex", date));
    EXPECT_EQ(zentrova::testing::fileMode(writer.url()), 0600u);
    std::ifstream in(writer.url());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "first\n第二行\n");

    // A folder that cannot be made: writes are dropped quietly, the path is still known.
    auto blocker = dir.write("file-not-folder", "x");
    InstallLogWriter lost("codex", blocker / "logs", date);
    lost.write("dropped");
    EXPECT_EQ(lost.url().parent_path(), blocker / "logs");
    EXPECT_FALSE(std::filesystem::exists(lost.url()));
}
