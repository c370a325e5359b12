/*
 * Starts real shells with `posix_spawn` and compares what the process table reports of them with
 * the arguments, environment, folder and parent they were given. Each child leads its own process
 * group and is looked up again and again until the expected arguments show, for at most 100 rounds
 * of 20 ms, about two seconds. The group is then killed through the negative pid and the child
 * reaped. The tests cover a single entry, the full snapshot, and one table object that is walked
 * repeatedly while its process execs.
 */
#include "platform/process/ProcessTable.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zentrova::platform {
namespace {

TEST(ProcessTableTest, FactsOfAChildWithChosenArgumentsEnvironmentAndFolder) {
    // `mkdtemp` replaces the X's in this string itself, so the string names the new folder
    // afterwards.
    std::string folderTemplate = (std::filesystem::temp_directory_path() / "zv-process-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folderTemplate.data()), nullptr);
    // The kernel reports a working directory with its links resolved; if the temporary folder lay
    // behind a link, the plain path would not compare equal.
    const std::string folder = std::filesystem::canonical(folderTemplate).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The change of folder happens in the child, so the test's own working directory stays as it
    // is.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The first word differs from the path that is run, which shows that the arguments come from
    // the command line and not from the file. The `; true` gives the shell work after the sleep,
    // so it cannot replace itself with sleep and lose these arguments.
    std::vector<std::string> args = {"probe-name", "-c", "sleep 30; true"};
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "ZV_MARK=yes"};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    // The array must end in a null pointer. Its entries point into `args`, which therefore must
    // not change before the spawn.
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    const auto before = std::chrono::system_clock::now();
    pid_t child = 0;
    // A group of its own, so the shell's sleep goes with it and holds no pipe of the test runner.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a group numbered as the child's own pid, which is what lets `kill(-child)`
    // reach the shell and its sleep.
    posix_spawnattr_setpgroup(&attributes, 0);
    ASSERT_EQ(::posix_spawn(&child, "/bin/sh", &actions, &attributes, argv.data(), envp.data()), 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);

    std::optional<ProcessEntry> entry;
    // A wrong command line ends the loop by the count and then fails the checks below, instead of
    // hanging the test.
    for (int i = 0; i < 100 && !(entry && entry->arguments == args); ++i) {
        entry = ProcessTable::entry(child);
        ::usleep(20000);
    }
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->arguments, args);
    // The arguments are joined by single spaces with no quoting, so the bounds of the third one
    // are lost here; compare `arguments` where they matter.
    EXPECT_EQ(entry->commandLine(), "probe-name -c sleep 30; true");
    EXPECT_EQ(entry->parentPid, ::getpid());
    EXPECT_EQ(entry->uid, ::getuid());
    EXPECT_EQ(ProcessTable::workingDirectory(child), folder);
    // `/bin/sh` is often a link, and the executable is the file it leads to.
    EXPECT_EQ(ProcessTable::executable(child), std::filesystem::canonical("/bin/sh").string());
    EXPECT_EQ(ProcessTable::ownExecutable(), std::filesystem::canonical("/proc/self/exe").string());
    const auto words = ProcessTable::environment(child);
    ASSERT_TRUE(words);
    EXPECT_NE(std::find(words->begin(), words->end(), "ZV_MARK=yes"), words->end());
    // The bound below is loose: with `before` at 10.9 s it is cut to 10 s, less 2 s, so any start
    // from 8 s on passes.
    const auto started = ProcessTable::startTime(*entry);
    ASSERT_TRUE(started);
    // Whole seconds after boot, as ps shows them.
    EXPECT_GE(*started, std::chrono::time_point_cast<std::chrono::seconds>(before) - std::chrono::seconds(2));
    EXPECT_LE(*started, std::chrono::system_clock::now());

    // The snapshot reads each process as `entry` does: the same facts, its command line included.
    const auto listed = ProcessTable::snapshot();
    const auto inSnapshot =
        std::find_if(listed.begin(), listed.end(), [&](const ProcessEntry& e) { return e.pid == child; });
    // Must stop the test here, as the lines below dereference the iterator.
    ASSERT_NE(inSnapshot, listed.end());
    EXPECT_EQ(inSnapshot->arguments, args);
    EXPECT_EQ(inSnapshot->parentPid, entry->parentPid);
    EXPECT_EQ(inSnapshot->processGroup, entry->processGroup);
    EXPECT_EQ(inSnapshot->startTicks, entry->startTicks);
    EXPECT_EQ(inSnapshot->uid, entry->uid);
    SystemProcessTable table;
    EXPECT_EQ(table.workingDirectory(child), folder);

    EXPECT_EQ(entry->processGroup, child);
    ::kill(-child, SIGKILL);
    // Until it is waited for, a killed child keeps its pid as a zombie, so the checks for a
    // process that is gone have to come after this.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::rmdir(folder.c_str());
    // A process that is gone is skipped.
    EXPECT_FALSE(ProcessTable::entry(child));
    EXPECT_FALSE(table.environment(child));
}

TEST(ProcessTableTest, ACommandLineLongerThanOneReadComesWhole) {
    // Command lines of 4095 and 4096 bytes (one under the reader's buffer, and just filling it: the
    // arguments before the long one take 30 bytes with their ends) and one of several buffers, each
    // read whole by the snapshot.
    for (const std::size_t length : {std::size_t(4065), std::size_t(4066), std::size_t(20000)}) {
        // The words take 11, 3 and 15 bytes with their ends, and the long one its length plus 1:
        // 29 + 4065 + 1 = 4095, then 4096, and 20030 for the last. The long word follows the
        // script, so the shell takes it as `$0` and does not run it.
        std::vector<std::string> args = {"long-probe", "-c", "sleep 30; true", std::string(length, 'x')};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        pid_t child = 0;
        char* noEnvironment[] = {nullptr};
        ASSERT_EQ(::posix_spawn(&child, "/bin/sh", nullptr, &attributes, argv.data(), noEnvironment), 0);
        posix_spawnattr_destroy(&attributes);

        std::optional<ProcessEntry> listed;
        for (int i = 0; i < 100 && !(listed && listed->arguments == args); ++i) {
            const auto all = ProcessTable::snapshot();
            const auto found =
                std::find_if(all.begin(), all.end(), [&](const ProcessEntry& e) { return e.pid == child; });
            // Copied out, because `all` is gone at the end of each round.
            listed = found == all.end() ? std::nullopt : std::optional<ProcessEntry>(*found);
            ::usleep(20000);
        }
        ::kill(-child, SIGKILL);
        // The child is killed and reaped before the assertions, so a failed one leaves no process
        // behind.
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(listed) << length;
        EXPECT_EQ(listed->arguments, args) << length;
    }
}

TEST(ProcessTableTest, TheSystemTableReadsAgainTheArgumentsOfAProcessThatExecs) {
    // A shell that waits for a line on its input, then replaces itself with sleep: the same pid and
    // start time, another command name and other arguments.
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    // Without this the child would hold a write end of its own input, and would see no end of
    // input when the test closes its end.
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<std::string> args = {"exec-probe", "-c", "read line; exec /bin/sleep 30"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    char* noEnvironment[] = {nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, "/bin/sh", &actions, &attributes, argv.data(), noEnvironment), 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);

    // One table serves every walk below, so whatever it carries from one walk to the next is put
    // to the test.
    SystemProcessTable table;
    const auto listed = [&]() -> std::optional<ProcessEntry> {
        const auto all = table.snapshot();
        const auto found =
            std::find_if(all.begin(), all.end(), [&](const ProcessEntry& e) { return e.pid == child; });
        return found == all.end() ? std::nullopt : std::optional<ProcessEntry>(*found);
    };
    std::optional<ProcessEntry> before;
    for (int i = 0; i < 100 && !(before && before->arguments == args); ++i) {
        before = listed();
        ::usleep(20000);
    }
    ASSERT_TRUE(before);
    EXPECT_EQ(before->arguments, args);
    // A walk that finds it unchanged gives the same facts as a table read afresh.
    const auto again = listed();
    const auto fresh = ProcessTable::entry(child);
    ASSERT_TRUE(again && fresh);
    EXPECT_EQ(again->arguments, fresh->arguments);
    EXPECT_EQ(again->uid, fresh->uid);
    EXPECT_EQ(again->parentPid, fresh->parentPid);
    EXPECT_EQ(again->processGroup, fresh->processGroup);
    EXPECT_EQ(again->startTicks, fresh->startTicks);

    // The newline completes the shell's `read line`, which lets it go on to the exec.
    ASSERT_EQ(::write(input[1], "go\n", 3), 3);
    // The shell passes the command as it was typed, so the first argument is the full path.
    const std::vector<std::string> replaced = {"/bin/sleep", "30"};
    std::optional<ProcessEntry> after;
    for (int i = 0; i < 100 && !(after && after->arguments == replaced); ++i) {
        ::usleep(20000);
        after = listed();
    }
    ::kill(-child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(input[1]);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->arguments, replaced);
    // Pid and start time are unchanged by an exec, so these two alone cannot show that the
    // arguments are out of date.
    EXPECT_EQ(after->startTicks, before->startTicks);
}

} // namespace
} // namespace zentrova::platform
