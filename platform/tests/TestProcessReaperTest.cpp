// The test main's reaper: which environments name a test binary's private root, and the end of every
// process of this user that names it (its children, their children, an orphan re-parented away), none
// of another folder, of another user or naming the root only in its working folder or another
// variable, and nothing left by a process that forks while it is ended; the removal of a root by the
// watchdog; and a whole test binary that passes or is killed, with what its test left and what runs
// beside it in its folders.

#include "testing/TestProcessReaper.hpp"

#include "platform/process/ProcessHandle.hpp"
#include "platform/process/Spawn.hpp"
#include "testing/ChildTestRun.hpp"
#include "testing/Eventually.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/TmuxServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using zentrova::platform::ProcessHandle;
using zentrova::testing::TestProcessReaper;

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(TestProcessReaperTest, AnEnvironmentNamesTheRootOnlyInTheTestMainsVariables) {
    const std::string root = "/tmp/zentrova-test-Ab12Cd";
    const struct {
        std::string environment;
        bool names;
    } cases[] = {
        {"HOME=/tmp/zentrova-test-Ab12Cd/home\0"s, true},
        {"LANG=C\0TMPDIR=/tmp/zentrova-test-Ab12Cd\0"s, true},
        {"TMPDIR=/tmp/zentrova-test-Ab12Cd"s, true},
        {"XDG_DATA_HOME=/tmp/zentrova-test-Ab12Cd/home/.local/share\0"s, true},
        {"XDG_STATE_HOME=/tmp/zentrova-test-Ab12Cd/s\0"s, true},
        {"XDG_CONFIG_HOME=/tmp/zentrova-test-Ab12Cd/c\0"s, true},
        {"XDG_CACHE_HOME=/tmp/zentrova-test-Ab12Cd/\0"s, true},
        {"ZENTROVA_TEST_ROOT=/tmp/zentrova-test-Ab12Cd\0"s, true},
        // A test binary a test started: its own root lies in this one's.
        {"TMPDIR=/tmp/zentrova-test-Ab12Cd/tmp/zentrova-test-Zz99Yy/tmp\0"s, true},
        // Found after a variable that names it and does not count.
        {"PWD=/tmp/zentrova-test-Ab12Cd\0HOME=/tmp/zentrova-test-Ab12Cd/home\0"s, true},
        // A shell opened in its folders, a file named there, a list that holds one of them.
        {"PWD=/tmp/zentrova-test-Ab12Cd/home\0OLDPWD=/tmp/zentrova-test-Ab12Cd\0"s, false},
        {"NOTES=/tmp/zentrova-test-Ab12Cd/tmp/x.log\0"s, false},
        {"PATH=/usr/bin:/tmp/zentrova-test-Ab12Cd/tmp/bin:/bin\0"s, false},
        {"HOME=/home/u:/tmp/zentrova-test-Ab12Cd\0"s, false},
        {"XHOME=/tmp/zentrova-test-Ab12Cd\0HOMEX=/tmp/zentrova-test-Ab12Cd\0"s, false},
        // Another binary's root, whose name begins with this one's, and the same name elsewhere.
        {"HOME=/tmp/zentrova-test-Ab12Cdx/home\0"s, false},
        {"HOME=/var/tmp/zentrova-test-Ab12Cd/home\0"s, false},
        {"HOME=x/tmp/zentrova-test-Ab12Cd\0"s, false},
        // A variable's name is not its value.
        {"/tmp/zentrova-test-Ab12Cd/home=1\0"s, false},
        {"HOME\0/tmp/zentrova-test-Ab12Cd\0"s, false},
        {""s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TestProcessReaper::rootVariablesName(c.environment, root), c.names) << c.environment;
    EXPECT_FALSE(TestProcessReaper::rootVariablesName("HOME=/home\0"s, ""));
}

/// This process's environment with the test main's root variable set to `folder`.
std::map<std::string, std::string> environmentNaming(const std::string& folder) {
    return zentrova::testing::ChildTestRun::environmentWith({{zentrova::testing::testRootVariable, folder}});
}

/// `script` run by /bin/sh with the test main's root variable set to `folder`; its pid, or -1.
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

/// A `sleep` of this test, which no test binary started: this process's environment with `variables`
/// ("NAME=value") put over it, in `folder` when one is given, and as `user` when one is given (this
/// process must be root then). Ready once it runs sleep; killed when the object goes, and by the kernel
/// when this process ends first.
class Bystander {
public:
    explicit Bystander(const std::vector<std::string>& variables, const fs::path& folder = {},
                       std::optional<uid_t> user = std::nullopt) {
        std::map<std::string, std::optional<std::string>> changes;
        for (const auto& variable : variables)
            changes[variable.substr(0, variable.find('='))] = variable.substr(variable.find('=') + 1);
        const auto environment = zentrova::testing::ChildTestRun::environmentWith(changes);
        std::vector<std::string> entries;
        for (const auto& [name, value] : environment)
            entries.push_back(name + "=" + value);
        // Everything the child uses is made before the fork: a child of a process with threads may
        // only make system calls.
        std::vector<char*> envp;
        for (auto& entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = "/bin/sleep";
        std::string seconds = "300";
        char* argv[] = {program.data(), seconds.data(), nullptr};
        const std::string directory = folder.string();
        int failed[2];
        if (::pipe2(failed, O_CLOEXEC) != 0)
            return;
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(failed[0]);
            // A change of user clears the parent's-death signal: it is asked for afterwards.
            const bool ready =
                (directory.empty() || ::chdir(directory.c_str()) == 0) &&
                (!user || (::setgroups(0, nullptr) == 0 && ::setgid(*user) == 0 && ::setuid(*user) == 0)) &&
                ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == parent;
            if (ready)
                ::execve(program.c_str(), argv, envp.data());
            [[maybe_unused]] const auto told = ::write(failed[1], "", 1);
            ::_exit(127);
        }
        ::close(failed[1]);
        // The pipe closes without a byte once sleep runs.
        char byte = 0;
        while (pid_ > 0) {
            const auto got = ::read(failed[0], &byte, 1);
            if (got < 0 && errno == EINTR)
                continue;
            started_ = got == 0;
            break;
        }
        ::close(failed[0]);
    }
    Bystander(const Bystander&) = delete;
    Bystander& operator=(const Bystander&) = delete;
    ~Bystander() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return started_; }
    pid_t pid() const { return pid_; }
    /// Empty while it runs, else how it ended ("ended by signal 9").
    std::string end() {
        int raw = 0;
        if (!status_ && pid_ > 0 && ::waitpid(pid_, &raw, WNOHANG) == pid_)
            status_ = raw;
        if (!status_)
            return {};
        return WIFSIGNALED(*status_) ? "ended by signal " + std::to_string(WTERMSIG(*status_))
                                     : "ended with " + std::to_string(WEXITSTATUS(*status_));
    }

private:
    pid_t pid_ = -1;
    bool started_ = false;
    std::optional<int> status_;
};

constexpr uid_t nobody = 65534;

TEST(TestProcessReaperTest, OnlyThisUsersProcessesThatCarryTheTestMainsVariablesBelongToTheRoot) {
    const zentrova::testing::TempDir dir("reaper");
    const auto root = dir / "root";
    fs::create_directories(root / "home");
    fs::create_directories(root / "tmp");
    const std::string naming = std::string(zentrova::testing::testRootVariable) + "=";
    Bystander own({naming + (root / "work").string()});
    // A shell opened in the test's folders to read its logs, and a process that names a file there.
    Bystander shell({"PWD=" + (root / "home").string(), "OLDPWD=" + root.string()}, root / "home");
    Bystander notes({"NOTES=" + (root / "tmp/x.log").string(), "PATH=/usr/bin:" + (root / "bin").string()});
    // Another user's process that carries the very variables the test main sets.
    const bool asRoot = ::geteuid() == 0;
    std::optional<Bystander> other;
    if (asRoot)
        other.emplace(std::vector<std::string>{naming + root.string(), "HOME=" + (root / "home").string()},
                      fs::path(), nobody);
    ASSERT_TRUE(own.started() && shell.started() && notes.started() && (!other || other->started()));

    EXPECT_EQ(TestProcessReaper::processesNaming(root), std::vector<pid_t>{own.pid()});
    const auto ended = TestProcessReaper::endProcessesNaming(root);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].pid, own.pid());
    EXPECT_EQ(own.end(), "ended by signal 9");
    EXPECT_EQ(shell.end(), "") << "the shell in its folder";
    EXPECT_EQ(notes.end(), "") << "the process naming a file in it";
    if (other) {
        EXPECT_EQ(other->end(), "") << "the process of uid " << nobody;
    }
}

TEST(TestProcessReaperTest, TheWatchdogRemovesOnlyTheRootItSawAndNothingALinkInItNames) {
    const zentrova::testing::TempDir dir("reaper");
    const auto outside = dir / "outside";
    const auto kept = dir.write("outside/kept", "kept");
    const auto root = dir / "zentrova-test-Ab12Cd";
    dir.write("zentrova-test-Ab12Cd/home/.config/state.json", "{}");
    fs::create_directory_symlink(outside, root / "home/out");
    fs::create_directory_symlink(outside, root / "tmp");
    const auto seen = TestProcessReaper::rootFolderAt(root);
    ASSERT_TRUE(seen);

    // What is no test main's root: a folder named otherwise, a link to a root, a relative path.
    fs::create_directory(dir / "other");
    fs::create_directory_symlink(root, dir / "zentrova-test-Link00");
    for (const auto& path : {dir / "other", dir / "zentrova-test-Link00", fs::path("zentrova-test-Ab12Cd"),
                             dir / "zentrova-test-None00"})
        EXPECT_FALSE(TestProcessReaper::rootFolderAt(path)) << path;
    if (::geteuid() == 0) {
        fs::create_directory(dir / "zentrova-test-Nobody");
        ASSERT_EQ(::chown((dir / "zentrova-test-Nobody").c_str(), nobody, nobody), 0);
        EXPECT_FALSE(TestProcessReaper::rootFolderAt(dir / "zentrova-test-Nobody")) << "another user's";
    }

    // A folder made at its path since is another folder.
    fs::rename(root, dir / "moved");
    fs::create_directory(root);
    EXPECT_FALSE(TestProcessReaper::removeRoot(root, *seen));
    EXPECT_TRUE(fs::exists(root));
    fs::remove(root);
    fs::rename(dir / "moved", root);

    EXPECT_TRUE(TestProcessReaper::removeRoot(root, *seen));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_EQ(zentrova::testing::fileText(kept), "kept") << "a link in the root was followed";
    EXPECT_TRUE(fs::exists(dir / "other"));
}

/// How the child test binary ends: its test passes, or it is killed while the test runs.
enum class BinaryEnd { passes, killed };

void PrintTo(BinaryEnd end, std::ostream* out) {
    *out << (end == BinaryEnd::passes ? "passes" : "killed");
}

/// Run in a test binary of its own, a child of the one below: fills its root with files, then says
/// so by the file ZV_TEST_BINARY_FILL names and waits to be killed with the binary that started it.
/// Its watchdog and that binary's remove the two roots, one inside the other, at one moment.
TEST(TestBinaryEndChild, FillsItsRootAndWaits) {
    const char* filled = std::getenv("ZV_TEST_BINARY_FILL");
    if (filled == nullptr)
        GTEST_SKIP() << "only run by TestBinaryEndChild.LeavesADaemonRunning, in a binary of its own";
    const auto folder = zentrova::testing::TestEnvironment::root() / "tmp/filled";
    for (int branch = 0; branch < 20; ++branch) {
        fs::create_directories(folder / std::to_string(branch));
        for (int leaf = 0; leaf < 50; ++leaf)
            std::ofstream(folder / std::to_string(branch) / std::to_string(leaf)) << leaf;
    }
    std::ofstream(filled).flush();
    zentrova::testing::eventually([] { return false; }, std::chrono::seconds(200));
}

/// Run in a child binary by the test below, and skipped elsewhere: it leaves a daemon running (a
/// sleep whose shell has ended), a tmux server with a pane, a child it forked without exec with a
/// grandchild of that child, and test binaries of its own whose roots lie in its own, writes this
/// binary's root, its tmux folder and those processes to the file ZV_TEST_BINARY_END_RECORD names,
/// and passes once "<record>.pass" is there. Until then it waits to be killed.
TEST(TestBinaryEndChild, LeavesADaemonRunning) {
    const char* record = std::getenv("ZV_TEST_BINARY_END_RECORD");
    if (record == nullptr)
        GTEST_SKIP() << "only run by TestBinaryEndIntegrationTest, in a binary of its own";
    const auto& root = zentrova::testing::TestEnvironment::root();
    const auto daemonFile = root / "tmp/daemon.pid";
    zentrova::platform::SpawnRequest request;
    request.executablePath = "/bin/sh";
    request.arguments = {"-c", "sleep 300 & echo $! > \"$0\"", daemonFile.string()};
    pid_t shell = -1;
    ASSERT_EQ(zentrova::platform::spawnChild(request, shell), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(shell, &status, 0), shell);
    const pid_t daemon = std::atoi(zentrova::testing::fileText(daemonFile).c_str());
    ASSERT_GT(daemon, 0);
    zentrova::testing::TmuxServer tmux;
    tmux.start("exec sleep 300");
    const pid_t server = std::atoi(tmux.run({"display-message", "-p", "#{pid}"}).c_str());
    ASSERT_GT(server, 0);
    // A helper a test forks and never execs, as the instance tests' do, and one it forks in turn: they
    // run this binary's code with the environment it was started with, and pause until killed.
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t forked = TestProcessReaper::forkHelper();
    if (forked == 0) {
        const pid_t grandchild = TestProcessReaper::forkHelper();
        if (grandchild == 0)
            while (true)
                ::pause();
        if (::write(told[1], &grandchild, sizeof grandchild) == sizeof grandchild)
            while (true)
                ::pause();
        ::_exit(1);
    }
    ASSERT_GT(forked, 0);
    ::close(told[1]);
    pid_t grandchild = -1;
    ASSERT_EQ(::read(told[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
    ::close(told[0]);
    ASSERT_GT(grandchild, 0);
    std::vector<std::unique_ptr<zentrova::testing::ChildTestRun>> binaries;
    for (int i = 0; i < 4; ++i) {
        const auto filled = root / "tmp" / ("filled-" + std::to_string(i));
        binaries.push_back(std::make_unique<zentrova::testing::ChildTestRun>(
            "TestBinaryEndChild.FillsItsRootAndWaits",
            zentrova::testing::ChildTestRun::environmentWith(
                {{"ZV_TEST_BINARY_FILL", filled.string()}, {"ZV_TEST_BINARY_END_RECORD", std::nullopt}})));
        ASSERT_GT(binaries.back()->pid(), 0);
        ASSERT_TRUE(
            zentrova::testing::eventually([&] { return fs::exists(filled); }, std::chrono::seconds(60)))
            << "child binary " << i << " did not fill its root";
    }
    const std::string part = std::string(record) + ".part";
    {
        std::ofstream lines(part);
        lines << root.string() << "\n" << tmux.directory().string() << "\n";
        for (const auto& [what, pid] : {std::pair<const char*, pid_t>{"daemon", daemon},
                                        {"tmux-server", server},
                                        {"forked-child", forked},
                                        {"forked-grandchild", grandchild}})
            lines << what << " " << pid << " " << ProcessHandle::startTicksOf(pid).value_or(0) << "\n";
    }
    fs::rename(part, record);
    const bool passes = zentrova::testing::eventually(
        [&] { return fs::exists(std::string(record) + ".pass"); }, std::chrono::seconds(200));
    ASSERT_TRUE(passes) << "neither told to pass nor killed";
}

/// The watchdog of the binary `pid` whose root is `root`: the process started as
/// "zentrova_test_reaper <root> <pid>".
std::optional<ProcessHandle> watchdogOf(pid_t pid, const fs::path& root) {
    const std::string arguments = root.string() + '\0' + std::to_string(pid) + '\0';
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const pid_t candidate = std::atoi(entry.path().filename().c_str());
        if (candidate <= 0)
            continue;
        const auto line = zentrova::testing::fileText(entry.path() / "cmdline");
        const auto first = line.find('\0');
        if (first != std::string::npos && line.substr(first + 1) == arguments)
            if (const auto start = ProcessHandle::startTicksOf(candidate))
                return ProcessHandle::open(candidate, *start);
    }
    return std::nullopt;
}

class TestBinaryEndIntegrationTest : public ::testing::TestWithParam<BinaryEnd> {};

TEST_P(TestBinaryEndIntegrationTest, EndsTheDaemonItsTestLeftAndNothingElseThenItsFoldersGo) {
    const zentrova::testing::TempDir dir("binary-end");
    const auto record = dir / "record";
    const auto childLog = dir / "child.log";
    // What the child left is this test's own: whatever of it runs when the test ends, however it
    // ends, is killed here once the child is, and its folders go.
    std::vector<ProcessHandle> left;
    fs::path root;
    fs::path tmuxFolder;
    struct Ending {
        std::vector<ProcessHandle>& left;
        fs::path& root;
        fs::path& tmuxFolder;
        ~Ending() {
            for (const auto& process : left)
                process.signal(SIGKILL, 0);
            std::error_code ignored;
            if (!root.empty())
                fs::remove_all(root, ignored);
            if (!tmuxFolder.empty())
                fs::remove_all(tmuxFolder, ignored);
        }
    } ending{left, root, tmuxFolder};
    zentrova::testing::ChildTestRun child(
        "TestBinaryEndChild.LeavesADaemonRunning",
        zentrova::testing::ChildTestRun::environmentWith({{"ZV_TEST_BINARY_END_RECORD", record.string()}}),
        childLog);
    ASSERT_GT(child.pid(), 0);
    const auto ended = [&] { return child.ended(); };
    ASSERT_TRUE(zentrova::testing::eventually([&] { return fs::exists(record) || ended(); },
                                              std::chrono::seconds(60)))
        << zentrova::testing::fileText(childLog);
    ASSERT_TRUE(fs::exists(record)) << zentrova::testing::fileText(childLog);
    std::ifstream lines(record);
    std::string rootText;
    std::string tmuxText;
    std::getline(lines, rootText);
    std::getline(lines, tmuxText);
    // Removed at the end only when they are the child's: its root lies in this binary's, and its tmux
    // folder in that root or, where tmux sockets went before, in /tmp.
    ASSERT_EQ(fs::path(rootText).parent_path(), zentrova::testing::TestEnvironment::root() / "tmp");
    root = rootText;
    const fs::path tmux = tmuxText;
    ASSERT_TRUE(tmux.parent_path() == root ||
                (tmux.parent_path() == "/tmp" && tmux.filename().string().rfind("zvtmux-", 0) == 0))
        << tmux;
    tmuxFolder = tmux;
    std::vector<std::string> what;
    std::string name;
    pid_t pid = 0;
    std::uint64_t start = 0;
    while (lines >> name >> pid >> start) {
        auto handle = ProcessHandle::open(pid, start);
        ASSERT_TRUE(handle) << name << " is gone already\n" << zentrova::testing::fileText(childLog);
        what.push_back(name);
        left.push_back(std::move(*handle));
    }
    ASSERT_EQ(what, (std::vector<std::string>{"daemon", "tmux-server", "forked-child", "forked-grandchild"}));
    auto watchdog = watchdogOf(child.pid(), root);
    ASSERT_TRUE(watchdog) << "the child binary has no watchdog";

    // Started in its folders after the binary, none of them by it.
    Bystander shell({"PWD=" + (root / "home").string()}, root / "home");
    Bystander notes({"NOTES=" + (root / "tmp/x.log").string()});
    const bool asRoot = ::geteuid() == 0;
    std::optional<Bystander> other;
    if (asRoot)
        other.emplace(std::vector<std::string>{"PWD=" + (root / "home").string()}, fs::path(), nobody);
    ASSERT_TRUE(shell.started() && notes.started() && (!other || other->started()));

    if (GetParam() == BinaryEnd::passes) {
        std::ofstream(record.string() + ".pass").flush();
        EXPECT_TRUE(zentrova::testing::eventually(ended, std::chrono::seconds(60)));
        EXPECT_EQ(child.status(), std::optional<int>(0)) << child.output();
    } else {
        ::kill(child.pid(), SIGKILL);
        EXPECT_TRUE(zentrova::testing::eventually(ended, std::chrono::seconds(10)));
    }
    EXPECT_TRUE(watchdog->ended(std::chrono::seconds(30))) << "its watchdog runs on";

    for (std::size_t i = 0; i < left.size(); ++i)
        EXPECT_TRUE(left[i].ended(std::chrono::seconds(10))) << "the " << what[i] << " its test left runs on";
    EXPECT_EQ(shell.end(), "") << "the shell in its folder";
    EXPECT_EQ(notes.end(), "") << "the process naming a file in it";
    if (other) {
        EXPECT_EQ(other->end(), "") << "the process of uid " << nobody;
    }
    EXPECT_FALSE(fs::exists(root)) << root << " is left";
    EXPECT_FALSE(fs::exists(tmuxFolder)) << tmuxFolder << " is left";
}

INSTANTIATE_TEST_SUITE_P(Ends, TestBinaryEndIntegrationTest,
                         ::testing::Values(BinaryEnd::passes, BinaryEnd::killed),
                         [](const ::testing::TestParamInfo<BinaryEnd>& info) {
                             return std::string(info.param == BinaryEnd::passes ? "passes" : "killed");
                         });

} // namespace
