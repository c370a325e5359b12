// The single instance: starts that race on one folder and starts on one data folder from every
// runtime folder (real processes of the instance's probe), the reopen hand-over on the process's main queue,
// what a user does to the data folder while a copy runs (moved aside, removed, put back, removed
// while a shell sits in it, removed with many files in it, a link that leads nowhere), copies killed,
// starts during a slow quit, holders that cannot be asked (another network namespace), another
// user's process doing what it can to the copy or to the kernel's table of names, an answer to a
// start that gave up, and the termination signals.

#include "app/AppMain/SingleInstance.hpp"

#include "app/AppMain/RuntimeFolder.hpp"
#include "app/AppMain/TerminationSignals.hpp"
#include "app/tests/InstanceProbe/InstanceProbe.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "platform/net/LocalSockets.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/process/ProcessHandle.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/process/Spawn.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/ChildTestRun.hpp"
#include "testing/FolderModes.hpp"
#include "testing/NetworkNamespace.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/TestProcessReaper.hpp"
#include "testing/UsersProcess.hpp"
#include "testing/syscalls/SystemCallFilters.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <linux/capability.h>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

bool pumpUntil(const std::function<bool()>& done) {
    return platform::MainQueue::shared().runUntil(done, std::chrono::seconds(20));
}

template <typename F>
bool eventually(F&& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

/// The address of the unix socket at `path`.
sockaddr_un unixAddress(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    std::copy(text.begin(), text.end(), address.sun_path);
    return address;
}

void writeFile(const fs::path& path, const std::string& text) {
    const auto partial = path.string() + ".partial";
    std::ofstream(partial) << text;
    fs::rename(partial, path);
}

/// Whether another open file holds the instance's lock in `folder`.
bool lockHeld(const fs::path& folder) {
    const int fd = ::open((folder / SingleInstance::lockName).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

/// The instance's lock in `folder` taken as a copy that cannot be asked holds it: the open file, or -1.
int holdLock(const fs::path& folder) {
    const int fd = ::open((folder / SingleInstance::lockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

namespace {

/// The instance's probe, built beside this test binary: a start of the instance alone (see
/// app/tests/InstanceProbe), far lighter than a start of this binary.
fs::path probePath() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "zentrova_instance_probe";
}

/// Starts the probe with `changes` over this process's environment (an empty value removes the
/// variable); -1 when it did not start.
pid_t startProbe(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::optional<std::string>> over;
    for (const auto& [variable, value] : changes)
        over[variable] = value.empty() ? std::nullopt : std::optional<std::string>(value);
    platform::SpawnRequest request;
    request.executablePath = probePath().string();
    request.environment = zentrova::testing::ChildTestRun::environmentWith(over);
    pid_t pid = -1;
    if (const int error = platform::spawnChild(request, pid); error != 0) {
        ADD_FAILURE() << "cannot start " << request.executablePath << ": " << std::strerror(error);
        return -1;
    }
    return pid;
}

/// Waits up to `limit` for the child `pid` to end: its wait status. A child that has not ended by then
/// is killed, and the test fails naming it and `what` it was waited for; -1 then.
int waitForChild(pid_t pid, const std::string& what, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (true) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return status;
        if (ended < 0 && errno != EINTR) {
            ADD_FAILURE() << "cannot wait for child " << pid << " (" << what << "): " << std::strerror(errno);
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "child " << pid << " had not ended " << limit.count()
                          << " s after the test began to "
                          << "wait for " << what << "; it was killed";
            return -1;
        }
        std::this_thread::sleep_for(5ms);
    }
}

/// What a child sends on `fd`, up to `most` bytes or until it closes its end, waiting at most `limit`
/// in all; where it sends too little in time the test fails naming `what` it was waited for.
std::string fromChild(int fd, std::size_t most, const std::string& what, std::chrono::seconds limit = 60s) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (text.size() < most) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ADD_FAILURE() << "a child sent " << text.size() << " bytes of " << what << " within "
                          << limit.count() << " s";
            break;
        }
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[512];
        const ssize_t got = ::read(fd, buffer, std::min(sizeof(buffer), most - text.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

/// A child process of the test, killed at the end of the test unless it ended before.
struct OwnChild {
    OwnChild() = default;
    explicit OwnChild(pid_t child)
        : pid(child) {}
    OwnChild(const OwnChild&) = delete;
    OwnChild& operator=(const OwnChild&) = delete;
    ~OwnChild() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    /// Waits (bounded, see `waitForChild`) for its end: its wait status, or -1.
    int wait(const std::string& what, std::chrono::seconds limit = 60s) {
        return waitForChild(std::exchange(pid, -1), what, limit);
    }
    pid_t pid = -1;
};

/// The instance folder of a start with `changes` over this process's environment.
std::string instanceFolderWith(const fs::path& scratch, std::map<std::string, std::string> changes) {
    const auto answer = scratch / "answer";
    std::error_code ignored;
    fs::remove(answer, ignored);
    changes["ZENTROVA_INSTANCE_FOLDER_ANSWER"] = answer.string();
    OwnChild child(startProbe(changes));
    if (child.pid < 0)
        return "(not started)";
    child.wait("the instance folder it takes");
    return zentrova::testing::fileText(answer);
}

/// A copy of the application holding the instance of `folder`, in a child process of this binary: it
/// runs its own main queue (so it does what it does to the folder while the test works on it), counts
/// the starts handed to it and ends when stopped, or at the end of the test.
class RunningCopy {
public:
    /// `changes`: more of the child's environment (see SingleInstanceChild.Start).
    RunningCopy(const fs::path& scratch, const fs::path& folder,
                std::map<std::string, std::string> changes = {})
        : scratch_(scratch) {
        fs::create_directories(scratch_);
        // A start as another user writes what it decided into a scratch folder of that user's.
        if (const auto user = changes.find("ZENTROVA_INSTANCE_UID"); user != changes.end()) {
            const auto uid = static_cast<uid_t>(std::stoul(user->second));
            if (::chown(scratch_.c_str(), uid, uid) != 0)
                ADD_FAILURE() << "cannot give " << scratch_ << " to uid " << uid;
        }
        writeFile(scratch_ / "go", "");
        changes["ZENTROVA_INSTANCE_CHILD"] = scratch_.string();
        changes["ZENTROVA_INSTANCE_FOLDER"] = folder.string();
        changes["ZENTROVA_TEST_SANDBOX"] = "";
        child_.pid = startProbe(changes);
    }

    /// What the start said: "first", "handedOver" or "unanswered" (waited for); its time in ms, its
    /// message when unanswered, and the names it listens on when first.
    std::string outcome() const {
        eventually([&] { return fs::exists(file("outcome")); });
        return zentrova::testing::fileText(file("outcome"));
    }
    long took() const { return std::stol("0" + zentrova::testing::fileText(file("took"))); }
    std::string message() const { return zentrova::testing::fileText(file("message")); }
    /// What a start that runs without the lock said.
    std::string warning() const { return zentrova::testing::fileText(file("warning")); }
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        std::istringstream lines(zentrova::testing::fileText(file("names")));
        for (std::string line; std::getline(lines, line);)
            names.push_back(line);
        return names;
    }

    /// True once the copy took the instance and serves later starts.
    bool serving() const {
        return child_.pid > 0 && eventually([&] { return fs::exists(file("listening")); }) &&
               zentrova::testing::fileText(file("outcome")) == "first";
    }
    int reopens() const {
        const auto text = zentrova::testing::fileText(file("reopens"));
        return text.empty() ? 0 : std::stoi(text);
    }
    pid_t pid() const { return child_.pid; }
    /// Tells the copy to quit; true once it stopped serving (it ends after its quit's time).
    bool quit() const {
        writeFile(scratch_ / "quit", "");
        return eventually([&] { return fs::exists(file("quitting")); });
    }
    /// Ends the copy with `signal`, or as it ends by itself when none is given; its exit status.
    int stop(int signal = 0) {
        if (signal != 0)
            ::kill(child_.pid, signal);
        else
            writeFile(scratch_ / "stop", "");
        ended_ = std::exchange(child_.pid, -1);
        return waitForChild(ended_, signal != 0 ? "its end by signal " + std::to_string(signal)
                                                : "its end when told to stop");
    }

private:
    /// A file the child wrote: named after its pid, also once it has ended.
    fs::path file(const std::string& name) const {
        return scratch_ / (name + "-" + std::to_string(child_.pid > 0 ? child_.pid : ended_));
    }

    fs::path scratch_;
    OwnChild child_;
    pid_t ended_ = -1;
};

/// A process that sits in `folder` (its working folder) as a shell would, until the test ends.
class ShellIn {
public:
    explicit ShellIn(const fs::path& folder) {
        child_.pid = ::fork();
        if (child_.pid == 0) {
            if (::chdir(folder.c_str()) == 0)
                ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    /// True once it sits there.
    bool sitting(const fs::path& folder) const {
        return eventually([&] {
            std::error_code error;
            const auto cwd = fs::read_symlink("/proc/" + std::to_string(child_.pid) + "/cwd", error);
            return !error && cwd.string().rfind(folder.string(), 0) == 0;
        });
    }

private:
    OwnChild child_;
};

/// Runs `command` with /bin/sh; its exit status.
int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

} // namespace

TEST(SingleInstanceTest, ARuntimeFolderCountsOnlyWhenItIsTheUsersAloneAsTheDesktopMakesIt) {
    zentrova::testing::TempDir dir("instance-runtime");
    const auto good = dir / "good";
    const auto open = dir / "open";
    const auto file = dir / "file";
    const auto link = dir / "link";
    fs::create_directories(good);
    fs::create_directories(open);
    fs::permissions(good, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(open,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    std::ofstream(file) << "";
    fs::create_directory_symlink(good, link);

    struct Case {
        fs::path folder;
        std::optional<std::string> problem; // a part of the reason, or none when the folder serves
    };
    const Case cases[] = {
        {good, std::nullopt},
        {open, "has mode 0755, not 0700"},
        {file, "is not a folder"},
        {link, "is a symbolic link"},
        {dir / "absent", "No such file"},
        {"relative/run", "is not an absolute path"},
    };
    for (const auto& c : cases) {
        const auto problem = RuntimeFolder::problem(c.folder);
        if (!c.problem) {
            EXPECT_FALSE(problem) << c.folder << ": " << problem.value_or("");
        } else {
            ASSERT_TRUE(problem) << c.folder;
            EXPECT_NE(problem->find(*c.problem), std::string::npos) << *problem;
        }
    }

    // Where a start (a test process) keeps its lock: in the runtime folder it was given in a temporary
    // folder when that folder serves, else in its data folder; and in a kept sandbox, its data folder
    // there, whatever runtime folder it has, so that the one-machine runs of two folders never meet.
    const auto data = instanceFolderWith(dir.path(), {{"XDG_RUNTIME_DIR", ""}});
    EXPECT_EQ(data.rfind(good.string(), 0), std::string::npos) << data;
    EXPECT_EQ(instanceFolderWith(dir.path(), {{"XDG_RUNTIME_DIR", good.string()}}),
              (good / "Zentrova").string());
    for (const auto& refused : {open, link, file})
        EXPECT_EQ(instanceFolderWith(dir.path(), {{"XDG_RUNTIME_DIR", refused.string()}})
                      .rfind(refused.string(), 0),
                  std::string::npos)
            << refused;
    const auto sandbox = dir / "sandbox";
    const auto kept = instanceFolderWith(
        dir.path(), {{"XDG_RUNTIME_DIR", good.string()}, {"ZENTROVA_TEST_SANDBOX", sandbox.string()}});
    EXPECT_EQ(kept.rfind(sandbox.string() + "/", 0), 0u) << kept;
}

TEST(SingleInstanceTest, StartsOnOneDataFolderMeetWhateverRuntimeFolderEachWasGiven) {
    zentrova::testing::TempDir dir("instance-environments");
    const auto sound = dir / "sound";
    const auto open = dir / "open";
    fs::create_directories(sound);
    fs::create_directories(open);
    fs::permissions(sound, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(open,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    // What the runtime folder variable says: unset, a sound folder, one open to others. Every pair
    // runs on a data folder of its own (a kept sandbox), all pairs at once.
    const std::map<std::string, std::string> runtimes{{"unset", ""}, {"sound", sound}, {"unsound", open}};
    struct Pair {
        std::string name;
        fs::path folder;
        std::string secondRuntime;
        OwnChild first;
        OwnChild second;
    };
    std::list<Pair> pairs;
    auto start = [](const Pair& pair, const std::string& runtime) {
        return startProbe({{"ZENTROVA_INSTANCE_CHILD", pair.folder.string()},
                           {"ZENTROVA_TEST_SANDBOX", (pair.folder / "sandbox").string()},
                           {"XDG_RUNTIME_DIR", runtime}});
    };
    auto outcome = [](const Pair& pair, pid_t child) {
        return zentrova::testing::fileText(pair.folder / ("outcome-" + std::to_string(child)));
    };
    for (const auto& [firstName, firstRuntime] : runtimes) {
        for (const auto& [secondName, secondRuntime] : runtimes) {
            auto& pair = pairs.emplace_back(firstName + " then " + secondName,
                                            dir / (firstName + "-" + secondName), secondRuntime);
            fs::create_directories(pair.folder);
            writeFile(pair.folder / "go", "");
            pair.first.pid = start(pair, firstRuntime);
            ASSERT_GT(pair.first.pid, 0);
        }
    }
    for (auto& pair : pairs) {
        SCOPED_TRACE(pair.name);
        const pid_t first = pair.first.pid;
        ASSERT_TRUE(eventually([&] { return !outcome(pair, first).empty(); }));
        EXPECT_EQ(outcome(pair, first), "first");
        pair.second.pid = start(pair, pair.secondRuntime);
        ASSERT_GT(pair.second.pid, 0);
    }
    for (auto& pair : pairs) {
        SCOPED_TRACE(pair.name);
        const pid_t first = pair.first.pid;
        const pid_t second = pair.second.pid;
        EXPECT_EQ(pair.second.wait("the second start's end"), 0);
        EXPECT_EQ(outcome(pair, second), "handedOver");
        EXPECT_TRUE(eventually([&] {
            return zentrova::testing::fileText(pair.folder / ("reopens-" + std::to_string(first))) == "1";
        }));
        writeFile(pair.folder / "stop", "");
        EXPECT_EQ(pair.first.wait("the first start's end once told to stop"), 0);
    }
}

TEST(SingleInstanceTest, StartsRacingOnOneFolderMakeOneInstanceThatOutlivesTheOthers) {
    zentrova::testing::TempDir dir("instance-race");
    std::vector<std::unique_ptr<OwnChild>> children;
    for (int start = 0; start < 3; ++start) {
        children.push_back(
            std::make_unique<OwnChild>(startProbe({{"ZENTROVA_INSTANCE_CHILD", dir.path().string()}})));
        ASSERT_GT(children.back()->pid, 0);
    }
    writeFile(dir / "go", "");

    auto outcome = [&](pid_t child) {
        return zentrova::testing::fileText(dir / ("outcome-" + std::to_string(child)));
    };
    ASSERT_TRUE(eventually([&] {
        for (const auto& child : children)
            if (outcome(child->pid).empty())
                return false;
        return true;
    }));
    OwnChild* winner = nullptr;
    std::multiset<std::string> outcomes;
    for (const auto& child : children) {
        outcomes.insert(outcome(child->pid));
        if (outcome(child->pid) == "first")
            winner = child.get();
    }
    ASSERT_EQ(outcomes, (std::multiset<std::string>{"first", "handedOver", "handedOver"}));
    const pid_t running = winner->pid;
    // The others end with 0, and each of their starts reached the one that runs.
    for (const auto& child : children) {
        if (child.get() != winner) {
            EXPECT_EQ(child->wait("the end of a start that handed over"), 0);
        }
    }
    const auto reopens = [&] {
        return zentrova::testing::fileText(dir / ("reopens-" + std::to_string(running)));
    };
    EXPECT_TRUE(eventually([&] { return reopens() == "2"; })) << reopens();

    // The running one still listens once the others are gone: a later start reaches it.
    EXPECT_EQ(SingleInstance(dir / "run").start(), SingleInstance::Start::handedOver);
    EXPECT_TRUE(eventually([&] { return reopens() == "3"; })) << reopens();

    writeFile(dir / "stop", "");
    EXPECT_EQ(winner->wait("the running start's end once told to stop"), 0);
    // The instance went with its process, and the next start is the one that runs.
    EXPECT_EQ(SingleInstance(dir / "run").start(), SingleInstance::Start::first);
}

TEST(SingleInstanceTest, ASecondStartHandsOverToTheRunningOne) {
    zentrova::testing::TempDir dir("instance");
    // A socket an earlier build left in the folder (it answers nobody) does not stop the next start.
    {
        const sockaddr_un address = unixAddress(dir / "instance.sock");
        const int left = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::bind(left, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ::close(left);
    }
    int reopened = 0;
    {
        SingleInstance running(dir.path());
        ASSERT_EQ(running.start(), SingleInstance::Start::first);
        ASSERT_TRUE(running.listen(platform::MainQueue::shared(), [&] { ++reopened; }));
        EXPECT_EQ(zentrova::testing::fileMode(dir.path()) & 0077, 0u);
        // The lock file is the user's alone and the instance's names lie in no folder: nothing else in
        // it that could be removed, moved or go stale, and the earlier build's socket is gone.
        EXPECT_TRUE(lockHeld(dir.path()));
        EXPECT_EQ(zentrova::testing::fileMode(dir / SingleInstance::lockName), 0600u);
        std::vector<std::string> entries;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            entries.push_back(entry.path().filename().string());
        EXPECT_EQ(entries, std::vector<std::string>{SingleInstance::lockName});

        // A request signal sent as kill sends it, with no value, is nobody's request: it is not taken
        // and does not end the process.
        ASSERT_EQ(::kill(::getpid(), platform::QueuedSignals::request()), 0);
        zentrova::testing::TempDir scratch("instance-second");
        RunningCopy second(scratch.path(), dir.path());
        ASSERT_TRUE(pumpUntil([&] { return reopened == 1; }));
        EXPECT_EQ(second.outcome(), "handedOver");
        // Requests are taken in the order they came: once a third start's is shown, a second showing
        // of the first ones would have been counted before it.
        zentrova::testing::TempDir scratchThird("instance-third");
        RunningCopy third(scratchThird.path(), dir.path());
        ASSERT_TRUE(pumpUntil([&] { return reopened >= 2; }));
        EXPECT_EQ(third.outcome(), "handedOver");
        EXPECT_EQ(reopened, 2);
    }
    // The names and the lock go with the instance.
    EXPECT_EQ(SingleInstance(dir.path()).start(), SingleInstance::Start::first);
}

TEST(SingleInstanceTest, ALookFindsTheCopyThatRunsWithoutBecomingOneOrMakingAnything) {
    zentrova::testing::TempDir dir("instance-look");
    using Presence = SingleInstance::Presence;
    const auto folder = dir / "Zentrova";
    // No copy: nothing runs, and nothing is made.
    for (const bool showIt : {false, true})
        EXPECT_EQ(SingleInstance(folder).look(showIt), Presence::none) << showIt;
    EXPECT_FALSE(fs::exists(folder));

    RunningCopy running(dir / "copy", folder);
    ASSERT_TRUE(running.serving());
    // Found by its names as well once its folder is moved aside; only a look that asks shows it.
    fs::rename(folder, dir / "moved");
    EXPECT_EQ(SingleInstance(folder).look(false), Presence::running);
    EXPECT_EQ(SingleInstance(folder).look(true), Presence::running);
    EXPECT_TRUE(eventually([&] { return running.reopens() == 1; })) << running.reopens();
    EXPECT_FALSE(fs::exists(folder));
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(running.reopens(), 1);
    EXPECT_EQ(running.stop(), 0);
    EXPECT_EQ(SingleInstance(folder).look(true), Presence::none);

    // A holder of the folder that cannot be asked: both decide as a start does.
    fs::create_directories(folder);
    const int held = holdLock(folder);
    ASSERT_GE(held, 0);
    for (const bool showIt : {false, true})
        EXPECT_EQ(SingleInstance(folder).look(showIt, 300ms), Presence::unanswered) << showIt;
    ::close(held);

    // A copy that quits: a start would wait for its end and run, so nothing runs for a look that
    // does not ask; one that asks waits for that end too.
    RunningCopy quitting(dir / "quitting", folder, {{"ZENTROVA_INSTANCE_QUIT_MS", "1500"}});
    ASSERT_TRUE(quitting.serving());
    ASSERT_TRUE(quitting.quit());
    EXPECT_EQ(SingleInstance(folder).look(false), Presence::none);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(SingleInstance(folder).look(true), Presence::none);
    EXPECT_GE(std::chrono::steady_clock::now() - began, 1s);
    EXPECT_EQ(quitting.stop(), 0);
}

TEST(SingleInstanceTest, EverySpellingOfOneFolderOfAnyDepthMeetsOneInstance) {
    zentrova::testing::TempDir dir("instance-names");
    // A home deep enough that no path in it fits a unix socket's address.
    const auto deep = dir / (std::string(60, 'h') + "/" + std::string(60, 'o') + "/.local/share/Zentrova");
    fs::create_directories(deep);
    const auto link = dir / "link";
    fs::create_directory_symlink(deep, link);
    const auto prefixes = SingleInstance::namePrefixes(deep);
    ASSERT_FALSE(prefixes.empty());
    const std::string user = "zentrova/" + std::to_string(::getuid()) + "/";
    for (const auto& prefix : prefixes)
        EXPECT_EQ(prefix.rfind(user, 0), 0u) << prefix;
    EXPECT_EQ(SingleInstance::namePrefixes(deep / "." / ""), prefixes) << "same folder, same names";
    EXPECT_NE(SingleInstance::namePrefixes(deep / "other").front(), prefixes.front());
    // Through a link: the folder's own name first, then the link's, which a start computes still
    // once the link leads nowhere.
    const auto linked = SingleInstance::namePrefixes(link);
    ASSERT_EQ(linked.size(), 2u);
    EXPECT_EQ(linked.front(), prefixes.front());
    fs::remove(link);
    fs::create_directory_symlink(dir / "nowhere", link);
    EXPECT_EQ(SingleInstance::namePrefixes(link), std::vector<std::string>{linked.back()});

    platform::MainQueue queue;
    int reopened = 0;
    SingleInstance running(deep);
    ASSERT_EQ(running.start(), SingleInstance::Start::first);
    ASSERT_TRUE(running.listen(queue, [&] { ++reopened; }));
    // One name for each spelling, each within what an address holds.
    ASSERT_EQ(running.names().size(), prefixes.size());
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
        EXPECT_EQ(running.names()[i].rfind(prefixes[i], 0), 0u) << running.names()[i];
        EXPECT_LT(running.names()[i].size() + 1, sizeof(sockaddr_un::sun_path)) << running.names()[i];
    }
    fs::remove(link);
    fs::create_directory_symlink(deep, link);
    RunningCopy second(dir / "second", link);
    ASSERT_TRUE(queue.runUntil([&] { return reopened == 1; }, 20s));
    EXPECT_EQ(second.outcome(), "handedOver");
}

TEST(SingleInstanceTest, WhatAUserDoesToTheDataFolderWhileACopyRunsLeavesTheNextStartHandingOverToIt) {
    zentrova::testing::TempDir dir("instance-user");
    // Time for the running copy to do whatever it does about a change (it runs meanwhile).
    const auto aWhile = [] { std::this_thread::sleep_for(1s); };
    // A shell sitting in the data folder until the next start is done.
    std::optional<ShellIn> shellInside;
    struct Case {
        std::string name;
        std::function<void(const fs::path& folder)> act;
    };
    const std::vector<Case> cases{
        {"moved aside", [](const fs::path& folder) { fs::rename(folder, folder.string() + ".old"); }},
        {"removed",
         [&](const fs::path& folder) {
             fs::remove_all(folder);
             aWhile();
             EXPECT_FALSE(fs::exists(folder)) << "the user's removal is left as it is";
         }},
        {"moved aside, made again and put back",
         [&](const fs::path& folder) {
             const auto aside = folder.string() + ".old";
             fs::rename(folder, aside);
             fs::create_directories(folder);
             aWhile();
             fs::remove_all(folder);
             fs::rename(aside, folder);
         }},
        {"a copy taken while it runs put back in its place",
         [&](const fs::path& folder) {
             const auto backup = folder.string() + ".backup";
             ASSERT_EQ(shell("cp -a '" + folder.string() + "' '" + backup + "'"), 0);
             fs::remove_all(folder);
             aWhile();
             fs::remove_all(folder);
             fs::rename(backup, folder);
         }},
        {"removed while a shell sits in it, made again and emptied",
         [&](const fs::path& folder) {
             fs::create_directories(folder / "logs");
             shellInside.emplace(folder / "logs");
             ASSERT_TRUE(shellInside->sitting(folder / "logs"));
             fs::remove_all(folder);
             aWhile();
             fs::create_directories(folder);
             for (const auto& entry : fs::directory_iterator(folder))
                 fs::remove_all(entry.path());
             aWhile();
         }},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto root = dir / std::to_string(index++);
        const auto folder = root / "Zentrova";
        RunningCopy running(root / "copy", folder);
        ASSERT_TRUE(running.serving());
        c.act(folder);
        EXPECT_EQ(SingleInstance(folder).start(), SingleInstance::Start::handedOver);
        shellInside.reset();
        EXPECT_TRUE(eventually([&] { return running.reopens() == 1; })) << running.reopens();
        const int status = running.stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

TEST(SingleInstanceTest, ARemovalOfADataFolderOfManyFilesWhileACopyRunsSucceeds) {
    zentrova::testing::TempDir dir("instance-many");
    const auto folder = dir / "Zentrova";
    RunningCopy running(dir / "copy", folder);
    ASSERT_TRUE(running.serving());
    // As many files as a long-used data folder holds, at its top: removing them takes a while after
    // whatever the instance keeps at the top went.
    for (int i = 0; i < 100000; ++i) {
        const auto file = folder / ("f" + std::to_string(i));
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << file;
        ::close(fd);
    }
    EXPECT_EQ(shell("rm -rf '" + folder.string() + "' 2>&1"), 0);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(SingleInstance(folder).start(), SingleInstance::Start::handedOver);
    EXPECT_TRUE(eventually([&] { return running.reopens() == 1; })) << running.reopens();
}

TEST(SingleInstanceTest, AStartOnADataFolderThatCannotBeOpenedNeverRunsASecondCopy) {
    zentrova::testing::TempDir dir("instance-unopened");
    // The data folder is a link to the folder that holds the data; that folder is moved while a copy
    // runs, and the link leads nowhere.
    const auto target = dir / "data";
    const auto link = dir / "Zentrova";
    fs::create_directories(target);
    fs::create_directory_symlink(target, link);
    RunningCopy running(dir / "copy", link);
    ASSERT_TRUE(running.serving());
    fs::rename(target, dir / "data.moved");
    EXPECT_EQ(SingleInstance(link).start(), SingleInstance::Start::handedOver);
    EXPECT_TRUE(eventually([&] { return running.reopens() == 1; })) << running.reopens();
}

TEST(SingleInstanceTest, CopiesKilledLeaveNothingBehindAndTheNextStartsRun) {
    zentrova::testing::TempDir dir("instance-killed");
    // Ten copies on ten run folders, each killed as it runs.
    std::vector<fs::path> folders;
    for (int i = 0; i < 10; ++i) {
        const auto root = dir / std::to_string(i);
        folders.push_back(root / "Zentrova");
        RunningCopy running(root / "copy", folders.back());
        ASSERT_TRUE(running.serving());
        const int status = running.stop(SIGKILL);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    // Nothing of them is left: no name in the kernel's table, no key in any keyring of this user.
    std::vector<std::string> prefixes;
    for (const auto& folder : folders)
        for (const auto& prefix : SingleInstance::namePrefixes(folder))
            prefixes.push_back(prefix);
    const auto table = platform::LocalSockets::abstractNames("zentrova/");
    ASSERT_TRUE(table);
    for (const auto& bound : *table)
        for (const auto& prefix : prefixes)
            EXPECT_NE(bound.name.rfind(prefix, 0), 0u) << bound.name;
    EXPECT_EQ(zentrova::testing::fileText("/proc/keys").find("zentrova"), std::string::npos);
    for (const auto& folder : folders) {
        platform::MainQueue queue;
        SingleInstance next(folder);
        EXPECT_EQ(next.start(), SingleInstance::Start::first);
        EXPECT_TRUE(next.listen(queue, [] {}));
    }
}

TEST(SingleInstanceTest, AStartDuringALongStartUpWaitsUntilTheCopyServes) {
    zentrova::testing::TempDir dir("instance-startup");
    const auto folder = dir / "Zentrova";
    // A copy that takes longer than a start's patience to begin reading requests.
    RunningCopy starting(dir / "copy", folder, {{"ZENTROVA_INSTANCE_STARTUP_MS", "7000"}});
    ASSERT_EQ(starting.outcome(), "first");
    RunningCopy later(dir / "later", folder, {{"ZENTROVA_INSTANCE_PATIENCE_MS", "2000"}});
    EXPECT_EQ(later.outcome(), "handedOver") << later.message();
    EXPECT_TRUE(eventually([&] { return starting.reopens() == 1; })) << starting.reopens();
    EXPECT_EQ(later.stop(), 0);
    EXPECT_EQ(starting.stop(), 0);
}

TEST(SingleInstanceTest, AStartDuringASlowQuitWaitsForItsEndAndRuns) {
    zentrova::testing::TempDir dir("instance-quit");
    const auto folder = dir / "Zentrova";
    RunningCopy quitting(dir / "copy", folder, {{"ZENTROVA_INSTANCE_QUIT_MS", "8000"}});
    ASSERT_TRUE(quitting.serving());
    ASSERT_TRUE(quitting.quit());
    const auto began = std::chrono::steady_clock::now();
    // Starts at these moments of the quit, while its main thread is held and reads no request.
    std::vector<std::unique_ptr<RunningCopy>> starts;
    for (const auto at : {0ms, 500ms, 2000ms, 6000ms}) {
        std::this_thread::sleep_until(began + at);
        starts.push_back(
            std::make_unique<RunningCopy>(dir / ("start-" + std::to_string(at.count())), folder));
    }
    EXPECT_EQ(quitting.stop(), 0);
    EXPECT_EQ(quitting.reopens(), 0);
    // One of them runs once the quitting copy has ended, and the others hand over to it: one copy
    // afterwards, and no start ended 0 while none ran.
    std::multiset<std::string> outcomes;
    RunningCopy* running = nullptr;
    for (const auto& start : starts) {
        outcomes.insert(start->outcome());
        if (start->outcome() == "first")
            running = start.get();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - began, 7s);
    ASSERT_EQ(outcomes, (std::multiset<std::string>{"first", "handedOver", "handedOver", "handedOver"}));
    ASSERT_TRUE(running->serving());
    EXPECT_TRUE(eventually([&] { return running->reopens() == 3; })) << running->reopens();
    for (const auto& start : starts) {
        if (start.get() != running) {
            EXPECT_EQ(start->stop(), 0);
        }
    }
    EXPECT_EQ(running->stop(), 0);
}

TEST(SingleInstanceTest, AHolderThatCannotBeAskedKeepsTheStartFromRunning) {
    zentrova::testing::TempDir dir("instance-unreachable");
    // The lock held by a process of the user that holds no name of the folder (here the test itself),
    // or by a copy in another network namespace. The line names the holder, in the user's language.
    const auto folder = dir / "Zentrova";
    fs::create_directories(folder);
    const int held = holdLock(folder);
    ASSERT_GE(held, 0);
    const auto pid = std::to_string(::getpid());
    for (const auto& [language, words] : std::map<std::string, std::vector<std::string>>{
             {"en_US", {"is held by process " + pid + " (", "of this user", "instance.lock"}},
             {"zh_CN", {"由这个用户的进程 " + pid + "（", "instance.lock"}}}) {
        SCOPED_TRACE(language);
        RunningCopy start(dir / language, folder,
                          {{"ZENTROVA_INSTANCE_PATIENCE_MS", "300"}, {"LANGUAGE", language}, {"LC_ALL", ""}});
        EXPECT_EQ(start.outcome(), "unanswered");
        for (const auto& word : words)
            EXPECT_NE(start.message().find(word), std::string::npos) << start.message();
        EXPECT_EQ(start.stop(), 0);
    }
    ::close(held);

    if (::geteuid() != 0)
        GTEST_SKIP() << "another network namespace needs root";
    // A copy in a network namespace of its own, where its names are not seen from here.
    {
        zentrova::testing::NetworkNamespace elsewhere;
        ASSERT_TRUE(elsewhere.isolated());
        std::optional<SingleInstance> there;
        elsewhere.run([&] {
            there.emplace(folder);
            EXPECT_EQ(there->start(), SingleInstance::Start::first);
        });
        EXPECT_EQ(SingleInstance(folder).start(300ms), SingleInstance::Start::unanswered);
        elsewhere.run([&] { there.reset(); });
    }
}

namespace {

/// A process of another user (uid 65534, or the one given) running a body until the test ends.
using NobodysProcess = zentrova::testing::UsersProcess;

/// Takes the two signals by their default action, which ends the process.
void unblockTheInstanceSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, platform::QueuedSignals::request());
    sigaddset(&set, platform::QueuedSignals::answer());
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

/// Whether the process at the other end of `socket` still echoes a byte: one that a signal ended or
/// is ending never does again, and its end closes the socket.
bool echoes(int socket) {
    const char byte = 1;
    return ::send(socket, &byte, 1, MSG_NOSIGNAL) == 1 && fromChild(socket, 1, "an echo", 20s).size() == 1;
}

/// A process of another user that blocks no signal and does nothing: one of the machine's own, which
/// nothing of the instance or its tests may end.
NobodysProcess bystander() {
    return NobodysProcess([](const std::function<void()>& ready) {
        unblockTheInstanceSignals();
        ready();
        while (true)
            ::pause();
    });
}

/// The names a copy of `folder` that serves binds, where it is process `pid` of this pid namespace with
/// the start time `start`, one a prefix of the folder's.
std::vector<std::string> copysNames(const fs::path& folder, pid_t pid, std::uint64_t start) {
    struct stat ns {};
    ::stat("/proc/self/ns/pid", &ns);
    std::vector<std::string> names;
    for (const auto& prefix : SingleInstance::namePrefixes(folder))
        names.push_back(prefix + std::to_string(ns.st_ino) + "." + std::to_string(pid) + "." +
                        std::to_string(start) + ".00000000.serving");
    return names;
}

/// A process of another user (uid 65534) doing what any user can to this user's instance: before the
/// copy starts it binds names of the copy's folder that name a live process of this user (this test's
/// own) as if it were the copy; then, until the test ends, it connects to every name of the folder it
/// reads off /proc/net/unix, two threads at a time. (Signals it cannot send: the kernel refuses
/// another user's.)
NobodysProcess otherUsersProcess(const fs::path& folder) {
    const pid_t test = ::getpid();
    const auto prefixes = SingleInstance::namePrefixes(folder);
    const auto names = copysNames(folder, test, platform::ProcessHandle::startTicksOf(test).value_or(0));
    return NobodysProcess([=](const std::function<void()>& ready) {
        for (const auto& name : names) {
            sockaddr_un address{};
            const auto length = platform::LocalSockets::abstractAddress(name, address);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 0) != 0)
                ::_exit(2);
        }
        for (int i = 0; i < 2; ++i)
            std::thread([=] {
                while (true) {
                    std::ifstream table("/proc/net/unix");
                    for (std::string line; std::getline(table, line);) {
                        const auto at = line.find(" @");
                        if (at == std::string::npos)
                            continue;
                        const auto name = line.substr(at + 2);
                        if (std::none_of(prefixes.begin(), prefixes.end(),
                                         [&](const std::string& p) { return name.rfind(p, 0) == 0; }))
                            continue;
                        sockaddr_un address{};
                        const auto length = platform::LocalSockets::abstractAddress(name, address);
                        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
                        ::close(fd);
                    }
                    std::this_thread::sleep_for(1ms);
                }
            }).detach();
        ready();
        while (true)
            ::pause();
    });
}

/// The kernel's hash bucket of a stream socket bound to the abstract `name` (its table of bound
/// names: the folded one's-complement sum of the address, as the kernel computes it).
unsigned bucketOf(const std::string& name) {
    sockaddr_un address{};
    const auto length = platform::LocalSockets::abstractAddress(name, address);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
    std::uint64_t sum = 0;
    for (socklen_t i = 0; i + 1 < length; i += 2)
        sum += bytes[i] | (bytes[i + 1] << 8);
    if (length % 2 != 0)
        sum += bytes[length - 1];
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    unsigned hash = ~sum & 0xffff;
    hash ^= hash >> 8;
    hash ^= SOCK_STREAM;
    return hash & 0xff;
}

/// A process of another user that binds 6,000 names (or as many as it may hold) in the kernel's hash
/// bucket of `name`, closes them all, and again, until the test ends: a read of the socket table that
/// resumes in that bucket meanwhile skips what the closes shift past it. (With one read for "none" a
/// few of the 2,000 looks below miss the copy so. Three times 19,000 such names, three runs of these
/// tests at once, slowed every read of the table sevenfold.)
NobodysProcess burstsInTheBucketOf(const std::string& name) {
    const auto bucket = bucketOf(name);
    return NobodysProcess([bucket](const std::function<void()>& ready) {
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        const auto count = static_cast<std::size_t>(std::min<rlim_t>(6000, files.rlim_cur - 64));
        // Two printable characters after a counter reach every bucket (digits alone do not).
        std::vector<std::string> names;
        for (long i = 0; names.size() < count; ++i)
            for (char first = '!'; first <= '~' && names.size() < count; ++first)
                for (char second = '!'; second <= '~' && names.size() < count; ++second) {
                    auto candidate = "burst/" + std::to_string(i) + "/" + first + second;
                    if (bucketOf(candidate) == bucket)
                        names.push_back(std::move(candidate));
                }
        std::vector<int> bound;
        bound.reserve(names.size());
        for (bool first = true;; first = false) {
            for (const auto& n : names) {
                sockaddr_un address{};
                const auto length = platform::LocalSockets::abstractAddress(n, address);
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0)
                    bound.push_back(fd);
                else
                    ::close(fd);
            }
            if (first)
                ready();
            for (const int fd : bound)
                ::close(fd);
            bound.clear();
        }
    });
}

/// The names a serving copy of process `pid` holds for the folder of `prefix`, once it holds them.
std::vector<std::string> servingNames(const std::string& prefix, pid_t pid) {
    std::vector<std::string> found;
    eventually([&] {
        found.clear();
        for (const auto& bound : platform::LocalSockets::abstractNames(prefix).value_or(
                 std::vector<platform::LocalSockets::Bound>{}))
            if (bound.name.find("." + std::to_string(pid) + ".") != std::string::npos &&
                bound.name.size() > 8 && bound.name.compare(bound.name.size() - 8, 8, ".serving") == 0)
                found.push_back(bound.name);
        return !found.empty();
    });
    return found;
}

} // namespace

TEST(SingleInstanceTest, AnotherUsersProcessNeverKeepsTheUsersCopyFromRunningNorALaterStartFromIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a process of another user needs root";
    zentrova::testing::TempDir dir("instance-other-user");
    // One of the machine's processes of that user: nothing the test or the instance does ends it.
    const auto machines = bystander();
    ASSERT_TRUE(machines.ready());
    // With the kernel's keyring, and without it (a container's system-call filter refuses it): the
    // hand-over uses none.
    int index = 0;
    for (const bool keyring : {true, false}) {
        SCOPED_TRACE(keyring ? "with the keyring" : "without the keyring");
        const auto root = dir / std::to_string(index++);
        const auto folder = root / "Zentrova";
        fs::create_directories(folder);
        std::map<std::string, std::string> environment;
        if (!keyring)
            environment["ZENTROVA_INSTANCE_NO_KEYRING"] = "1";
        const auto other = otherUsersProcess(folder);
        ASSERT_TRUE(other.ready());
        RunningCopy running(root / "copy", folder, environment);
        ASSERT_EQ(running.outcome(), "first");
        // Never a start's patience (5 s) spent waiting on names the other user made: on a loaded
        // machine a start alone can take 2 s.
        EXPECT_LT(running.took(), 5000);
        ASSERT_TRUE(running.serving());
        // The data folder moved aside meanwhile: the later start finds the copy all the same.
        fs::rename(folder, root / "Zentrova.old");
        RunningCopy later(root / "later", folder, environment);
        EXPECT_EQ(later.outcome(), "handedOver") << later.message();
        EXPECT_LT(later.took(), 5000);
        EXPECT_TRUE(eventually([&] { return running.reopens() == 1; })) << running.reopens();
        EXPECT_EQ(later.stop(), 0);
        EXPECT_TRUE(other.alive());
        EXPECT_EQ(running.stop(), 0);
    }
    EXPECT_TRUE(machines.alive()) << "a process of another user was ended";
}

using zentrova::testing::PassableFolders;

TEST(SingleInstanceTest, AnotherUserWhoOpenedTheDataFolderWhileItWasReadableCannotKeepAStartFromRunning) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a process of another user needs root";
    zentrova::testing::TempDir dir("instance-readable");
    // As in a home of 0755: another user may pass through the folders above the data folder.
    const PassableFolders passable(dir.path());
    const auto folder = dir / "Zentrova";
    const auto lock = folder / SingleInstance::lockName;
    // What another user holds of the folder while it was readable: the folder's own lock, taken while
    // the copy ran on the folder it had been moved to; or a lock file readable by others (put back
    // from a backup that kept no modes), opened and locked.
    struct Case {
        const char* name;
        bool lockFileReadable;
    };
    for (const auto& [name, lockFileReadable] :
         {Case{"the folder", false}, Case{"a readable lock file", true}}) {
        SCOPED_TRACE(name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0755);
        RunningCopy running(dir / (std::string(name) + " copy"), folder);
        ASSERT_EQ(running.outcome(), "first");
        ASSERT_TRUE(running.serving());
        // The data folder moved aside while the copy runs, and one made again where it was.
        fs::rename(folder, dir / "moved");
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0755);
        if (lockFileReadable) {
            std::ofstream(lock).put('\n');
            ::chmod(lock.c_str(), 0644);
        }
        const NobodysProcess other([&](const std::function<void()>& ready) {
            const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (opened < 0 || ::flock(opened, LOCK_EX | LOCK_NB) != 0)
                ::_exit(3);
            if (lockFileReadable) {
                const int file = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
                if (file < 0 || ::flock(file, LOCK_EX | LOCK_NB) != 0)
                    ::_exit(4);
            }
            ready();
            while (true)
                ::pause();
        });
        ASSERT_TRUE(other.ready());
        ::chmod(folder.c_str(), 0700);
        EXPECT_EQ(running.stop(), 0);
        fs::remove_all(dir / "moved");
        // The next start runs as the copy, and the lock it holds is the user's alone.
        RunningCopy next(dir / (std::string(name) + " next"), folder,
                         {{"ZENTROVA_INSTANCE_PATIENCE_MS", "1000"}});
        EXPECT_EQ(next.outcome(), "first") << next.message();
        EXPECT_TRUE(lockHeld(folder));
        EXPECT_EQ(zentrova::testing::fileMode(lock), 0600u);
        EXPECT_TRUE(other.alive());
        EXPECT_EQ(next.stop(), 0);
    }
}

namespace {

/// The user the starts below run as, and another one.
constexpr uid_t startsUser = 65534;
constexpr uid_t anotherUser = 65533;

/// A start of the instance on `folder` as `startsUser`, in a child of this test forked without exec,
/// where the kernel's socket table can be read or not: what it ended with and the line it has for the
/// user (its warning when it runs). One that runs holds the instance until the test ends.
class UsersStart {
public:
    UsersStart(const fs::path& folder, bool withTable, std::chrono::milliseconds patience = 300ms) {
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0)
            return;
        process_.emplace(
            [&](const std::function<void()>& ready) {
                ::close(report[0]);
                if (!withTable && !instance_probe::refuseTheSocketTable())
                    ::_exit(1);
                SingleInstance instance(folder);
                const auto outcome = instance.start(patience);
                const auto text = instance_probe::outcomeName(outcome) + "\n" +
                                  (outcome == SingleInstance::Start::unanswered ? instance.unansweredMessage()
                                                                                : instance.lockWarning());
                [[maybe_unused]] const auto written = ::write(report[1], text.data(), text.size());
                ::close(report[1]);
                ready();
                while (outcome == SingleInstance::Start::first)
                    ::pause();
            },
            startsUser);
        ::close(report[1]);
        const auto text = fromChild(report[0], 64 * 1024, "what its start decided");
        ::close(report[0]);
        const auto end = text.find('\n');
        outcome_ = text.substr(0, end);
        line_ = end == std::string::npos ? "" : text.substr(end + 1);
    }

    pid_t pid() const { return process_ ? process_->pid() : -1; }
    /// "first", "handedOver", "unanswered", or empty where the child did not get as far.
    const std::string& outcome() const { return outcome_; }
    const std::string& line() const { return line_; }

private:
    std::optional<NobodysProcess> process_;
    std::string outcome_;
    std::string line_;
};

/// The pid /proc/locks shows holding the flock of the file at `path`; 0 when none.
pid_t lockHolderOf(const fs::path& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0)
        return 0;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string index, type, advisory, access, where;
        long pid = 0;
        fields >> index >> type >> advisory >> access >> pid >> where;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (type == "FLOCK" && std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) == 3 &&
            makedev(major, minor) == file.st_dev && inode == file.st_ino)
            return static_cast<pid_t>(pid);
    }
    return 0;
}

/// A data folder of `startsUser` in `scratch`, owner-only.
fs::path startsUsersFolder(const fs::path& scratch, const std::string& name) {
    const auto folder = scratch / name / "Zentrova";
    fs::create_directories(folder);
    ::chmod(folder.parent_path().c_str(), 0711);
    if (::chown(folder.c_str(), startsUser, startsUser) != 0 || ::chmod(folder.c_str(), 0700) != 0)
        ADD_FAILURE() << "cannot give " << folder << " to uid " << startsUser;
    return folder;
}

} // namespace

TEST(SingleInstanceTest, ALockFileTheUserCannotOpenOrThatIsNotTheirsStillKeepsASecondCopyOutWithoutTheTable) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a start as a user other than the test's needs root";
    zentrova::testing::TempDir dir("instance-foreign-lock");
    const PassableFolders passable(dir.path());
    // Root's lock file (a start under sudo that kept HOME), and the user's own made read-only. The
    // starts cannot read the kernel's socket table, as in a sandbox that refuses netlink: only the
    // lock keeps the second one out.
    struct Case {
        const char* name;
        uid_t owner;
        unsigned mode;
    };
    for (const auto& [name, owner, mode] : {Case{"root's", 0, 0600}, Case{"read-only", startsUser, 0444}}) {
        SCOPED_TRACE(name);
        const auto folder = startsUsersFolder(dir.path(), name);
        const auto lock = folder / SingleInstance::lockName;
        std::ofstream(lock).put('\n');
        ASSERT_EQ(::chown(lock.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(lock.c_str(), mode), 0);
        const UsersStart first(folder, false);
        ASSERT_EQ(first.outcome(), "first") << first.line();
        EXPECT_EQ(first.line(), "");
        EXPECT_EQ(lockHolderOf(lock), first.pid());
        struct stat file {};
        ASSERT_EQ(::stat(lock.c_str(), &file), 0);
        EXPECT_EQ(file.st_uid, startsUser);
        EXPECT_EQ(file.st_mode & 07777, 0600u);
        const UsersStart second(folder, false);
        EXPECT_EQ(second.outcome(), "unanswered");
        EXPECT_NE(second.line().find("process " + std::to_string(first.pid())), std::string::npos)
            << second.line();
        EXPECT_EQ(lockHolderOf(lock), first.pid());
    }
}

/// Whether a line in Chinese carries no English: no Latin letter but in the folder's path, the
/// program's and the lock file's names, and "unix".
bool noEnglishIn(std::string line, const fs::path& folder) {
    for (const std::string& word : {folder.string(), std::string("zentrova"), std::string("Zentrova"),
                                    std::string("instance.lock"), std::string("unix")})
        for (auto at = line.find(word); at != std::string::npos; at = line.find(word))
            line.erase(at, word.size());
    return std::none_of(line.begin(), line.end(), [](unsigned char c) { return std::isalpha(c) != 0; });
}

TEST(SingleInstanceTest, AStartThatCannotTakeTheLockSaysWhatKeepsOneCopyAndWithoutTheTableDoesNotRun) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a start as a user other than the test's, on a folder it sees read-only, needs root";
    zentrova::testing::TempDir dir("instance-no-lock");
    const PassableFolders passable(dir.path());
    // A data folder of the user's on a file system the start sees read-only: no lock file can be made
    // in it. The line says why in the user's language, with advice for that cause.
    const auto folder = startsUsersFolder(dir.path(), "read-only");
    struct Case {
        const char* language;
        bool withTable;
        const char* outcome;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"en_US", true, "first", {"(instance.lock: the file system is read-only)", "only this copy's names"}},
        {"en_US",
         false,
         "unanswered",
         {"(instance.lock: the file system is read-only)", "nothing would keep a second copy out",
          "Mount the file system of the data folder writable"}},
        {"zh_CN", true, "first", {"（instance.lock：文件系统是只读的）", "只靠这个实例"}},
        {"zh_CN", false, "unanswered", {"（instance.lock：文件系统是只读的）", "以可写方式挂载"}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.withTable ? " with the table" : " without the table"));
        std::map<std::string, std::string> environment{{"ZENTROVA_INSTANCE_UID", std::to_string(startsUser)},
                                                       {"ZENTROVA_INSTANCE_READ_ONLY", folder.string()},
                                                       {"LANGUAGE", c.language},
                                                       {"LC_ALL", ""}};
        if (!c.withTable)
            environment["ZENTROVA_INSTANCE_NO_TABLE"] = "1";
        RunningCopy start(dir / ("start-" + std::to_string(index++)), folder, environment);
        ASSERT_EQ(start.outcome(), c.outcome) << start.message();
        const auto line = c.withTable ? start.warning() : start.message();
        for (const auto& word : c.words)
            EXPECT_NE(line.find(word), std::string::npos) << line;
        if (std::string(c.language) == "zh_CN") {
            EXPECT_TRUE(noEnglishIn(line, folder)) << line;
        }
        EXPECT_EQ(start.stop(), 0);
    }
}

TEST(SingleInstanceTest, AnotherUserThatOpenedTheLockFileBeforeItWasMadeTheUsersAloneKeepsNoStartOut) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "processes of two other users need root";
    zentrova::testing::TempDir dir("instance-opened-before");
    const PassableFolders passable(dir.path());
    const auto folder = startsUsersFolder(dir.path(), "home");
    const auto lock = folder / SingleInstance::lockName;
    std::optional<UsersStart> copy(std::in_place, folder, true);
    ASSERT_EQ(copy->outcome(), "first");
    // A restore left the folder 0755 and the lock file 0644 while the copy ran: another user opens the
    // file and takes its lock once the copy has quit.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
    int locked[2];
    ASSERT_EQ(::pipe2(locked, O_CLOEXEC), 0);
    const NobodysProcess other(
        [&](const std::function<void()>& ready) {
            const int file = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
            if (file < 0)
                ::_exit(3);
            ready();
            if (::flock(file, LOCK_EX) != 0)
                ::_exit(4);
            [[maybe_unused]] const auto said = ::write(locked[1], "", 1);
            while (true)
                ::pause();
        },
        anotherUser);
    ASSERT_TRUE(other.ready()) << "the other user could not open the lock file";
    ::close(locked[1]);
    copy.reset();
    ASSERT_EQ(fromChild(locked[0], 1, "the other user's word that it got the lock").size(), 1u);
    ::close(locked[0]);
    // The user makes them the user's alone again; the other user's process still holds the lock.
    ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    const UsersStart next(folder, true, 1000ms);
    EXPECT_EQ(next.outcome(), "first") << next.line();
    EXPECT_EQ(lockHolderOf(lock), next.pid());
    EXPECT_EQ(zentrova::testing::fileMode(lock), 0600u);
    EXPECT_TRUE(other.alive());
}

namespace {

/// Whether process `pid` holds the flock of the file at `path` now: a descriptor of it whose open file
/// /proc shows locked.
bool holdsLock(pid_t pid, const fs::path& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0)
        return false;
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(proc / "fd", error)) {
        struct stat open {};
        if (::stat(entry.path().c_str(), &open) != 0 || open.st_dev != file.st_dev ||
            open.st_ino != file.st_ino)
            continue;
        std::ifstream info(proc / "fdinfo" / entry.path().filename());
        for (std::string line; std::getline(info, line);)
            if (line.rfind("lock:", 0) == 0 && line.find("FLOCK") != std::string::npos)
                return true;
    }
    return false;
}

/// The starts' user in the environment of a probe: `startsUser` where the test runs as root, else the
/// test's own.
std::map<std::string, std::string> usersStarts(std::map<std::string, std::string> more = {}) {
    if (::geteuid() == 0)
        more["ZENTROVA_INSTANCE_UID"] = std::to_string(startsUser);
    return more;
}

/// A data folder of the starts' user (see `usersStarts`) in `scratch`, owner-only.
fs::path usersFolder(const fs::path& scratch, const std::string& name) {
    if (::geteuid() == 0)
        return startsUsersFolder(scratch, name);
    const auto folder = scratch / name / "Zentrova";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

/// The folders above the test's scratch passable for the starts' user, where that is another one.
struct PassableWhereNeeded {
    explicit PassableWhereNeeded(const fs::path& scratch) {
        if (::geteuid() == 0)
            folders.emplace(scratch);
    }
    std::optional<PassableFolders> folders;
};

/// A process of the test that holds a mount namespace of its own, private from the test's, in which
/// `setUp` mounted what a test needs; the starts enter it by the path `ns()` names, and what was
/// mounted goes with it. Not `made()` where the machine cannot make one or `setUp` failed.
class MountSpace {
public:
    explicit MountSpace(const std::function<bool()>& setUp) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        holder_.pid = ::fork();
        if (holder_.pid == 0) {
            ::close(ready[0]);
            const bool made = ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                              ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 && setUp();
            [[maybe_unused]] const auto said = ::write(ready[1], made ? "1" : "0", 1);
            while (made)
                ::pause();
            ::_exit(1);
        }
        ::close(ready[1]);
        made_ = holder_.pid > 0 && fromChild(ready[0], 1, "its mounts") == "1";
        ::close(ready[0]);
    }
    bool made() const { return made_; }
    std::string ns() const { return "/proc/" + std::to_string(holder_.pid) + "/ns/mnt"; }
    /// `path` as the test sees it in the namespace, through the holder's root.
    fs::path seen(const fs::path& path) const {
        return "/proc/" + std::to_string(holder_.pid) + "/root" + path.string();
    }

private:
    OwnChild holder_;
    bool made_ = false;
};

} // namespace

TEST(SingleInstanceTest, ATakersPidThatAProcessOfTheUserHasNowKeepsNoStartOut) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "processes of two other users and a chosen pid need root";
    zentrova::testing::TempDir dir("instance-reused-pid");
    const PassableFolders passable(dir.path());
    // Also where /proc hides what the user may not look into (hidepid=2): the sleep is the user's
    // own, and shown.
    const MountSpace invisible(
        [] { return ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "hidepid=2") == 0; });
    ASSERT_TRUE(invisible.made()) << "cannot mount /proc anew";
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "/proc mounted with hidepid=2" : "/proc as the machine has it");
        const auto folder = startsUsersFolder(dir.path(), hidden ? "hidden" : "home");
        const auto lock = folder / SingleInstance::lockName;
        // A restore left the folder 0755 and the lock file 0644: another user opens the file, takes its
        // lock in a child that ends, and keeps the descriptor, whose lock /proc/locks names the child's pid.
        std::ofstream(lock).put('\n');
        ASSERT_EQ(::chown(lock.c_str(), startsUser, startsUser), 0);
        ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        int taker[2];
        ASSERT_EQ(::pipe2(taker, O_CLOEXEC), 0);
        const NobodysProcess other(
            [&](const std::function<void()>& ready) {
                const int file = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
                if (file < 0)
                    ::_exit(3);
                const pid_t child = ::fork();
                if (child == 0)
                    ::_exit(::flock(file, LOCK_EX | LOCK_NB) == 0 ? 0 : 4);
                int status = 0;
                if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
                    WEXITSTATUS(status) != 0)
                    ::_exit(5);
                [[maybe_unused]] const auto said = ::write(taker[1], &child, sizeof(child));
                ready();
                while (true)
                    ::pause();
            },
            anotherUser);
        ::close(taker[1]);
        ASSERT_TRUE(other.ready()) << "the other user could not take the lock";
        pid_t took = 0;
        const auto word = fromChild(taker[0], sizeof(took), "the pid of the other user's taker");
        ASSERT_EQ(word.size(), sizeof(took));
        std::memcpy(&took, word.data(), sizeof(took));
        ::close(taker[0]);
        ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        // A process of the user gets the taker's pid: a sleep, which holds no descriptor of the file.
        OwnChild sleeper;
        sleeper.pid = zentrova::testing::TestProcessReaper::forkHelper(took);
        if (sleeper.pid == 0) {
            char sleep[] = "/bin/sleep";
            char seconds[] = "600";
            char* arguments[] = {sleep, seconds, nullptr};
            const pid_t parent = ::getppid();
            if (::setgid(startsUser) == 0 && ::setuid(startsUser) == 0 &&
                ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == parent)
                ::execve(sleep, arguments, environ);
            ::_exit(127);
        }
        if (sleeper.pid < 0)
            GTEST_SKIP() << "the taker's pid went to another process first: " << std::strerror(errno);
        ASSERT_TRUE(eventually([&] {
            return zentrova::testing::fileText("/proc/" + std::to_string(took) + "/comm") == "sleep\n";
        }));
        ASSERT_EQ(lockHolderOf(lock), took);
        RunningCopy next(folder.parent_path() / "next", folder,
                         {{"ZENTROVA_INSTANCE_UID", std::to_string(startsUser)},
                          {"ZENTROVA_INSTANCE_PATIENCE_MS", "1000"},
                          {"ZENTROVA_INSTANCE_MOUNT_NS", hidden ? invisible.ns() : ""}});
        EXPECT_EQ(next.outcome(), "first") << next.message();
        EXPECT_EQ(lockHolderOf(lock), next.pid());
        EXPECT_TRUE(holdsLock(next.pid(), lock));
        EXPECT_EQ(zentrova::testing::fileMode(lock), 0600u);
        EXPECT_TRUE(other.alive());
        EXPECT_EQ(next.stop(), 0);
    }
}

TEST(SingleInstanceTest, AClaimAnotherUserLeftBesideTheLockFileKeepsNoStartOutAndIsGoneAfter) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "processes of two other users need root";
    zentrova::testing::TempDir dir("instance-foreign-claim");
    const PassableFolders passable(dir.path());
    // Root's lock file (a start under sudo that kept HOME), and a restore that left the folder open to
    // all: another user made the claim of that file a start of the user makes to replace it, with no
    // mode, or read-only and locked.
    struct Case {
        const char* name;
        unsigned mode;
        bool locked;
    };
    for (const auto& [name, mode, locked] : {Case{"0000", 0000, false}, Case{"0444, held", 0444, true}}) {
        SCOPED_TRACE(name);
        const auto folder = startsUsersFolder(dir.path(), name);
        const auto lock = folder / SingleInstance::lockName;
        std::ofstream(lock).put('\n');
        ASSERT_EQ(::chown(lock.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
        struct stat file {};
        ASSERT_EQ(::stat(lock.c_str(), &file), 0);
        const auto claim =
            folder / ("." + std::string(SingleInstance::lockName) + "." + std::to_string(file.st_dev) + "." +
                      std::to_string(file.st_ino) + ".replacing");
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        const NobodysProcess other(
            [&, mode = mode, locked = locked](const std::function<void()>& ready) {
                const int made = ::open(claim.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (made < 0 || ::fchmod(made, mode) != 0 || (locked && ::flock(made, LOCK_EX) != 0))
                    ::_exit(3);
                ready();
                while (true)
                    ::pause();
            },
            anotherUser);
        ASSERT_TRUE(other.ready()) << "the other user could not make the claim";
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        const UsersStart next(folder, true, 5000ms);
        EXPECT_EQ(next.outcome(), "first") << next.line();
        EXPECT_TRUE(holdsLock(next.pid(), lock));
        EXPECT_EQ(zentrova::testing::namesIn(folder), std::vector<std::string>{SingleInstance::lockName});
        EXPECT_TRUE(other.alive());
    }
}

TEST(SingleInstanceTest, AStartAsRootOnTheUsersDataFolderEndsBeforeItMakesAnything) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a start as root needs root";
    zentrova::testing::TempDir dir("instance-root-on-users");
    const PassableFolders passable(dir.path());
    // The user's home; a start as root with the user's HOME (sudo -E) takes the data folder in it.
    const auto home = dir / "home";
    fs::create_directories(home);
    ASSERT_EQ(::chown(home.c_str(), startsUser, startsUser), 0);
    ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
    const auto folder = home / ".local" / "share" / "Zentrova";
    const auto saysWhose = [&](const std::string& line, const fs::path& whose) {
        for (const auto& word : {whose.string(), std::string("(uid 65534)"), std::string("runs as user root"),
                                 std::string("Start Zentrova as ")})
            EXPECT_NE(line.find(word), std::string::npos) << line;
    };
    {
        SCOPED_TRACE("before the data folder exists");
        SingleInstance start(folder);
        EXPECT_EQ(start.start(300ms), SingleInstance::Start::unanswered);
        saysWhose(start.unansweredMessage(), home);
        // "--hand-over" and "--is-running" decide as a start does.
        for (const bool showIt : {true, false}) {
            SingleInstance look(folder);
            EXPECT_EQ(look.look(showIt, 300ms), SingleInstance::Presence::unanswered);
            saysWhose(look.unansweredMessage(), home);
        }
        EXPECT_EQ(zentrova::testing::namesIn(home), std::vector<std::string>{});
    }
    // The user's copy runs on it.
    for (const auto& made : {home / ".local", home / ".local" / "share", folder}) {
        fs::create_directories(made);
        ASSERT_EQ(::chown(made.c_str(), startsUser, startsUser), 0);
        ASSERT_EQ(::chmod(made.c_str(), 0700), 0);
    }
    const UsersStart copy(folder, true);
    ASSERT_EQ(copy.outcome(), "first") << copy.line();
    {
        SCOPED_TRACE("while the user's copy runs");
        SingleInstance start(folder);
        EXPECT_EQ(start.start(300ms), SingleInstance::Start::unanswered);
        saysWhose(start.unansweredMessage(), folder);
        for (const bool showIt : {true, false}) {
            SingleInstance look(folder);
            EXPECT_EQ(look.look(showIt, 300ms), SingleInstance::Presence::unanswered);
            saysWhose(look.unansweredMessage(), folder);
        }
    }
    EXPECT_TRUE(holdsLock(copy.pid(), folder / SingleInstance::lockName));
    EXPECT_EQ(lockHolderOf(folder / SingleInstance::lockName), copy.pid());
    // Nothing of root's in the home.
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        struct stat found {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &found), 0);
        EXPECT_EQ(found.st_uid, startsUser) << entry.path();
    }
}

TEST(SingleInstanceTest, StartsAtOnceAndAStartOnAHardLinkedCopyOfTheFolderSayNothingOfAMove) {
    zentrova::testing::TempDir dir("instance-no-move");
    // Four starts at once, a few rounds: one runs and the others hand over to it, none saying that the
    // folder was moved.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto scratch = dir / std::to_string(round);
        fs::create_directories(scratch);
        std::vector<std::unique_ptr<OwnChild>> starts;
        for (int start = 0; start < 4; ++start) {
            starts.push_back(std::make_unique<OwnChild>(
                startProbe({{"ZENTROVA_INSTANCE_CHILD", scratch.string()},
                            {"ZENTROVA_INSTANCE_FOLDER", (scratch / "Zentrova").string()},
                            {"ZENTROVA_INSTANCE_PATIENCE_MS", "1000"}})));
            ASSERT_GT(starts.back()->pid, 0);
        }
        writeFile(scratch / "go", "");
        const auto file = [&](const char* name, pid_t pid) {
            return zentrova::testing::fileText(scratch / (std::string(name) + "-" + std::to_string(pid)));
        };
        ASSERT_TRUE(eventually([&] {
            return std::all_of(starts.begin(), starts.end(),
                               [&](const auto& start) { return !file("outcome", start->pid).empty(); });
        }));
        std::multiset<std::string> outcomes;
        for (const auto& start : starts) {
            outcomes.insert(file("outcome", start->pid));
            EXPECT_EQ(file("message", start->pid), "");
        }
        EXPECT_EQ(outcomes, (std::multiset<std::string>{"first", "handedOver", "handedOver", "handedOver"}));
        writeFile(scratch / "stop", "");
        for (const auto& start : starts) {
            EXPECT_EQ(start->wait("a start's end once told to stop"), 0);
        }
    }
    // The lock's holder with a name of this very folder that names no copy a start can ask (the start
    // time in it is not the process's), as a start that took the lock and bound its names after this
    // start read the table: this folder's own names never say it was moved here.
    {
        const auto held = dir / "Held";
        fs::create_directories(held);
        const int lock = holdLock(held);
        ASSERT_GE(lock, 0);
        const auto name = copysNames(held, ::getpid(), 1).front();
        sockaddr_un address{};
        const auto length = platform::LocalSockets::abstractAddress(name, address);
        const int bound = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::bind(bound, reinterpret_cast<const sockaddr*>(&address), length), 0)
            << std::strerror(errno);
        RunningCopy start(dir / "held", held, {{"ZENTROVA_INSTANCE_PATIENCE_MS", "300"}});
        EXPECT_EQ(start.outcome(), "unanswered");
        EXPECT_NE(start.message().find("held by process " + std::to_string(::getpid()) + " ("),
                  std::string::npos)
            << start.message();
        EXPECT_EQ(start.message().find("moved here"), std::string::npos) << start.message();
        EXPECT_EQ(start.stop(), 0);
        ::close(bound);
        ::close(lock);
    }
    // A copy of the running copy's folder made with hard links: its lock file is a second name of the
    // copy's. The start on it names the copy and says nothing of a move.
    const auto folder = dir / "Zentrova";
    RunningCopy running(dir / "copy", folder);
    ASSERT_TRUE(running.serving());
    ASSERT_EQ(shell("cp -al '" + folder.string() + "' '" + (dir / "Linked").string() + "'"), 0);
    RunningCopy start(dir / "later", dir / "Linked", {{"ZENTROVA_INSTANCE_PATIENCE_MS", "300"}});
    EXPECT_EQ(start.outcome(), "unanswered");
    EXPECT_NE(start.message().find("process " + std::to_string(running.pid()) + " ("), std::string::npos)
        << start.message();
    EXPECT_EQ(start.message().find("moved here"), std::string::npos) << start.message();
    EXPECT_EQ(start.stop(), 0);
    EXPECT_EQ(running.stop(), 0);
}

TEST(SingleInstanceTest, StartsRacingAsProcessesToReplaceALockFileLeaveOneHolderOfTheFileAtThePath) {
    zentrova::testing::TempDir dir("instance-process-race");
    const PassableWhereNeeded passable(dir.path());
    // A lock file every start replaces (root's where the test runs as root, else a link), two to eight
    // starts at once, the steps of each replacement slowed.
    int index = 0;
    for (const int count : {2, 4, 8}) {
        for (const char* pause : {"1", "100"}) {
            SCOPED_TRACE(std::to_string(count) + " starts, " + pause + " ms a step");
            const auto folder = usersFolder(dir.path(), std::to_string(index++));
            const auto lock = folder / SingleInstance::lockName;
            if (::geteuid() == 0) {
                std::ofstream(lock).put('\n');
                ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
            } else {
                fs::create_symlink(dir / "nowhere", lock);
            }
            const auto scratch = folder.parent_path() / "scratch";
            fs::create_directories(scratch);
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(scratch.c_str(), startsUser, startsUser), 0);
            }
            std::vector<std::unique_ptr<OwnChild>> starts;
            for (int start = 0; start < count; ++start) {
                starts.push_back(std::make_unique<OwnChild>(
                    startProbe(usersStarts({{"ZENTROVA_INSTANCE_CHILD", scratch.string()},
                                            {"ZENTROVA_INSTANCE_FOLDER", folder.string()},
                                            {"ZENTROVA_INSTANCE_STEP_MS", pause}}))));
                ASSERT_GT(starts.back()->pid, 0);
            }
            writeFile(scratch / "go", "");
            const auto outcome = [&](pid_t pid) {
                return zentrova::testing::fileText(scratch / ("outcome-" + std::to_string(pid)));
            };
            ASSERT_TRUE(eventually([&] {
                return std::all_of(starts.begin(), starts.end(),
                                   [&](const auto& start) { return !outcome(start->pid).empty(); });
            }));
            pid_t winner = -1;
            int handedOver = 0;
            for (const auto& start : starts) {
                if (outcome(start->pid) == "first")
                    winner = winner == -1 ? start->pid : -2;
                handedOver += outcome(start->pid) == "handedOver" ? 1 : 0;
            }
            ASSERT_GT(winner, 0) << "not one start ran";
            EXPECT_EQ(handedOver, count - 1);
            EXPECT_TRUE(holdsLock(winner, lock));
            EXPECT_EQ(lockHolderOf(lock), winner);
            struct stat file {};
            ASSERT_EQ(::lstat(lock.c_str(), &file), 0);
            EXPECT_TRUE(S_ISREG(file.st_mode));
            EXPECT_EQ(file.st_mode & 07777, 0600u);
            EXPECT_EQ(file.st_uid, ::geteuid() == 0 ? startsUser : ::geteuid());
            EXPECT_EQ(zentrova::testing::namesIn(folder), std::vector<std::string>{SingleInstance::lockName});
            writeFile(scratch / "stop", "");
            for (const auto& start : starts) {
                EXPECT_EQ(start->wait("a start's end once told to stop"), 0);
            }
        }
    }
}

TEST(SingleInstanceTest,
     AStartKilledAtAnyStepOfAReplacementLeavesTheNextStartRunningAndNothingBesideTheLock) {
    zentrova::testing::TempDir dir("instance-killed-replacing");
    const PassableWhereNeeded passable(dir.path());
    // A lock file replaced through a claim (a link the start cannot take, which no start holds), and
    // one replaced while the start holds its lock (open to others): no claim then.
    struct Kind {
        const char* name;
        std::function<void(const fs::path& lock)> make;
        std::vector<const char*> steps;
    };
    const Kind kinds[] = {
        {"a link",
         [&](const fs::path& lock) { fs::create_symlink(dir / "nowhere", lock); },
         {"made", "locked", "claimed", "exchanged", "unclaimed"}},
        {"open to others",
         [](const fs::path& lock) {
             std::ofstream(lock).put('\n');
             ::chmod(lock.c_str(), 0644);
             if (::geteuid() == 0 && ::chown(lock.c_str(), startsUser, startsUser) != 0)
                 ADD_FAILURE() << "cannot give " << lock << " to uid " << startsUser;
         },
         {"made", "locked", "exchanged"}},
    };
    int index = 0;
    for (const auto& kind : kinds) {
        for (const char* step : kind.steps) {
            SCOPED_TRACE(std::string(kind.name) + ", killed once " + step);
            const auto folder = usersFolder(dir.path(), std::to_string(index++));
            const auto lock = folder / SingleInstance::lockName;
            kind.make(lock);
            RunningCopy killed(folder.parent_path() / "killed", folder,
                               usersStarts({{"ZENTROVA_INSTANCE_KILL_AT", step}}));
            const int status = killed.stop();
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            RunningCopy next(folder.parent_path() / "next", folder, usersStarts());
            EXPECT_EQ(next.outcome(), "first") << next.message();
            EXPECT_TRUE(holdsLock(next.pid(), lock));
            EXPECT_EQ(zentrova::testing::namesIn(folder), std::vector<std::string>{SingleInstance::lockName});
            EXPECT_EQ(next.stop(), 0);
        }
    }
}

namespace {

/// Whether a process of `startsUser` may make a user namespace of its own here.
bool usersMayMakeUserNamespaces() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(::setgid(startsUser) == 0 && ::setuid(startsUser) == 0 && ::unshare(CLONE_NEWUSER) == 0 ? 0
                                                                                                        : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

/// A copy of the instance's probe at `copy` that runs with a file capability (binding low ports, which
/// it never uses): the kernel keeps its descriptors from the user's other processes, which lack the
/// capability. False where the file system or the machine refuses the capability.
bool capableProbe(const fs::path& copy) {
    std::error_code error;
    fs::create_directories(copy.parent_path(), error);
    if (error || !fs::copy_file(probePath(), copy, fs::copy_options::overwrite_existing, error) ||
        ::chmod(copy.c_str(), 0755) != 0)
        return false;
    vfs_cap_data capability{};
    capability.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    capability.data[0].permitted = 1u << CAP_NET_BIND_SERVICE;
    return ::setxattr(copy.c_str(), "security.capability", &capability, XATTR_CAPS_SZ_2, 0) == 0;
}

/// Whether a process of `startsUser` is refused the descriptors of process `pid` (its /proc fd).
bool descriptorsHiddenFromTheUser(pid_t pid) {
    const auto descriptors = "/proc/" + std::to_string(pid) + "/fd";
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(startsUser) != 0 || ::setuid(startsUser) != 0)
            ::_exit(2);
        DIR* open = ::opendir(descriptors.c_str());
        ::_exit(open == nullptr && (errno == EACCES || errno == EPERM) ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

} // namespace

namespace {

/// A mount namespace's set-up that mounts `home` again at `again`, as a bind mount gives a second path
/// to it, and, given `options` ("hidepid=2", "subset=pid"), /proc anew with them, as a hardened
/// server or a unit with ProtectProc= has it.
std::function<bool()> procMountedWith(const std::string& options, const fs::path& home,
                                      const fs::path& again) {
    return [=] {
        return (options.empty() ||
                ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) == 0) &&
               ::mount(home.c_str(), again.c_str(), nullptr, MS_BIND, nullptr) == 0;
    };
}

} // namespace

TEST(SingleInstanceTest, ACopyAStartCannotLookIntoKeepsItOutOnEveryPathToTheFolderWhateverProcHides) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "starts as another user, a /proc of their own and a file capability need root";
    zentrova::testing::TempDir dir("instance-hidden");
    const PassableFolders passable(dir.path());
    const auto home = dir / "home";
    const auto folder = startsUsersFolder(dir.path(), "home");
    ASSERT_EQ(::chown(home.c_str(), startsUser, startsUser), 0);
    const auto again = dir / "again";
    fs::create_directories(again);
    const MountSpace shown(procMountedWith("", home, again));
    const MountSpace invisible(procMountedWith("hidepid=2", home, again));
    const MountSpace noAccess(procMountedWith("hidepid=1", home, again));
    const MountSpace pidsOnly(procMountedWith("subset=pid", home, again));
    ASSERT_TRUE(shown.made() && invisible.made() && noAccess.made() && pidsOnly.made())
        << "cannot bind the home at a second path or mount /proc anew";
    const auto capable = dir / "capable" / "zentrova_instance_probe";
    const bool capabilities = capableProbe(capable);
    const bool namespaces = usersMayMakeUserNamespaces();
    const auto user = std::to_string(startsUser);
    const std::map<std::string, std::string> plain;
    const std::map<std::string, std::string> undumpable{{"ZENTROVA_INSTANCE_UNDUMPABLE", "1"}};
    const std::map<std::string, std::string> fromCapable{{"ZENTROVA_INSTANCE_EXEC", capable.string()}};
    const std::map<std::string, std::string> ownNamespace{{"ZENTROVA_INSTANCE_USER_NS", "1"}};
    // Starts in sandboxes that let them signal no other process: a filter that refuses kill, and a
    // Landlock domain scoped for signals, which also keeps them from looking into processes outside it.
    const std::map<std::string, std::string> killRefused{{"ZENTROVA_INSTANCE_NO_KILL", "1"}};
    const std::map<std::string, std::string> signalScope{{"ZENTROVA_INSTANCE_SIGNAL_SCOPE", "1"}};
    const bool signalScopes = instance_probe::landlockAbi() >= instance_probe::landlockSignalScopeAbi;
    // What a start on the copy's path, and one through the second path, end with: handed over, or 1
    // with a line holding these words.
    constexpr const char* handsOver = "";
    const std::string hiddenCopy = "process %pid of this user, which may be the running Zentrova";
    const std::string hiddenHolder = "held by process %pid (its program hidden by /proc) of this user";
    const std::string shownHolder = "held by process %pid (zentrova_instan) of this user";
    // Where the kernel does not say whose a process is (before Linux 6.13), a holder /proc hides is
    // one whose owner nothing tells: it holds the lock all the same, and the line says so.
    const std::string unknownHolder =
        "held by process %pid (its program hidden by /proc), which may be this "
        "user's running Zentrova: /proc here does not show whose process it is, and "
        "the kernel does not say";
    const bool givesCredentials = zentrova::testing::kernelGivesPidfdCredentials();
    struct Case {
        const char* name;
        const MountSpace& proc;
        std::map<std::string, std::string> copy, start;
        std::string onItsPath, onTheSecond;
        bool runs;
        const char* unlessWhy = "the machine refuses a file capability or a user namespace here";
    };
    const Case cases[] = {
        // Where /proc shows the copy but not its descriptors: asked on its path, named as the holder on
        // the other.
        {"a plain start beside a copy that is not dumpable", shown, undumpable, plain, handsOver, shownHolder,
         true},
        {"a plain start beside a copy with a file capability", shown, fromCapable, plain, handsOver,
         shownHolder, capabilities},
        {"a start in a user namespace of its own beside a plain copy", shown, plain, ownNamespace, handsOver,
         shownHolder, namespaces},
        {"hidepid=2: a plain start beside a plain copy", invisible, plain, plain, handsOver, shownHolder,
         true},
        {"hidepid=2: a plain start beside a copy that is not dumpable", invisible, undumpable, plain,
         hiddenCopy, hiddenHolder, true},
        {"hidepid=2: a plain start beside a copy with a file capability", invisible, fromCapable, plain,
         hiddenCopy, hiddenHolder, capabilities},
        {"hidepid=2: a start in a user namespace of its own beside a plain copy", invisible, plain,
         ownNamespace, hiddenCopy, hiddenHolder, namespaces},
        {"hidepid=2: a start whose kill is refused beside a copy that is not dumpable", invisible, undumpable,
         killRefused, hiddenCopy, hiddenHolder, true},
        {"hidepid=2: a start in a Landlock signal scope beside a plain copy", invisible, plain, signalScope,
         hiddenCopy, hiddenHolder, signalScopes, "the kernel has no Landlock signal scope (ABI 6)"},
        {"hidepid=1: a plain start beside a copy that is not dumpable", noAccess, undumpable, plain,
         hiddenCopy, hiddenHolder, true},
        {"subset=pid: a plain start beside a plain copy", pidsOnly, plain, plain, handsOver,
         "/proc here has no table of the kernel's locks (/proc/locks)", true},
    };
    const auto lock = folder / SingleInstance::lockName;
    int index = 0;
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        if (!one.runs) {
            std::cout << "[  SKIPPED ] " << one.name << ": " << one.unlessWhy << "\n";
            continue;
        }
        auto copyWith = one.copy;
        copyWith["ZENTROVA_INSTANCE_UID"] = user;
        const auto scratch = dir / "run" / std::to_string(index++);
        RunningCopy copy(scratch / "copy", folder, copyWith);
        ASSERT_TRUE(copy.serving()) << copy.message();
        if (!one.copy.empty() && one.start.empty() && !descriptorsHiddenFromTheUser(copy.pid())) {
            std::cout << "[  SKIPPED ] " << one.name << ": the user's processes can read its descriptors\n";
            EXPECT_EQ(copy.stop(), 0);
            continue;
        }
        const auto withPid = [&](std::string words) {
            const auto at = words.find("%pid");
            return at == std::string::npos ? words : words.replace(at, 4, std::to_string(copy.pid()));
        };
        // Each path as this kernel answers and, where it gives a pidfd's credentials, as an older
        // kernel does (the start's filter answers PIDFD_GET_INFO with ENOTTY).
        for (const auto& [second, older] : {std::pair{false, false}, std::pair{false, true},
                                            std::pair{true, false}, std::pair{true, true}}) {
            if (older && !givesCredentials)
                continue;
            SCOPED_TRACE(second ? "on the second path" : "on the copy's path");
            SCOPED_TRACE(older ? "as a kernel before Linux 6.13 answers" : "as this kernel answers");
            auto startWith = one.start;
            startWith["ZENTROVA_INSTANCE_UID"] = user;
            startWith["ZENTROVA_INSTANCE_PATIENCE_MS"] = "300";
            startWith["ZENTROVA_INSTANCE_MOUNT_NS"] = one.proc.ns();
            startWith["LANGUAGE"] = "en_US";
            startWith["LC_ALL"] = "";
            if (older)
                startWith["ZENTROVA_INSTANCE_OLDER_KERNEL"] = "1";
            RunningCopy start(scratch / (std::string(second ? "second" : "same") + (older ? " older" : "")),
                              second ? again / "Zentrova" : folder, startWith);
            auto words = second ? one.onTheSecond : one.onItsPath;
            if (words == hiddenHolder && (older || !givesCredentials))
                words = unknownHolder;
            const auto outcome = start.outcome();
            if (words.empty()) {
                EXPECT_EQ(outcome, "handedOver") << start.message();
            } else {
                EXPECT_EQ(outcome, "unanswered");
                EXPECT_NE(start.message().find(withPid(words)), std::string::npos) << start.message();
            }
            EXPECT_EQ(start.stop(), 0);
            EXPECT_EQ(lockHolderOf(lock), copy.pid());
            EXPECT_TRUE(holdsLock(copy.pid(), lock));
        }
        EXPECT_EQ(copy.stop(), 0);
    }
}

TEST(SingleInstanceTest, WhereProcHidesAnotherUsersTakerItKeepsNoStartOut) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "processes of two other users and a /proc of their own need root";
    zentrova::testing::TempDir dir("instance-hidden-other");
    const PassableFolders passable(dir.path());
    const MountSpace invisible(
        [] { return ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "hidepid=2") == 0; });
    ASSERT_TRUE(invisible.made()) << "cannot mount /proc anew";
    // Whose the taker is, only the kernel tells here: /proc hides its entry, and a start whose kill is
    // refused gets EPERM for its own user's processes too. A start in a user namespace that maps only
    // its own user sees the taker's uid as the overflow uid, which is its own: nothing tells, and the
    // taker holds the lock. A kernel before Linux 6.13 does not tell either: there the taker holds the
    // lock for every start (the start's filter answers PIDFD_GET_INFO with ENOTTY, as such a kernel).
    const std::string hiddenTaker = "held by process %pid (its program hidden by /proc), which may be this "
                                    "user's running Zentrova: /proc here does not show whose process it is";
    const bool givesCredentials = zentrova::testing::kernelGivesPidfdCredentials();
    struct Case {
        const char* name;
        std::map<std::string, std::string> start;
        std::string words;
    };
    const Case cases[] = {
        {"a plain start", {}, ""},
        {"a start whose kill is refused", {{"ZENTROVA_INSTANCE_NO_KILL", "1"}}, ""},
        {"a start in a user namespace that maps only its own user",
         {{"ZENTROVA_INSTANCE_USER_NS", "same"}},
         hiddenTaker},
    };
    // Each case as this kernel answers and, where it gives a pidfd's credentials, as an older one does.
    struct Run {
        const Case& one;
        bool older;
    };
    std::vector<Run> runs;
    for (const auto& one : cases) {
        runs.push_back({one, false});
        if (givesCredentials)
            runs.push_back({one, true});
    }
    int index = 0;
    for (const auto& [one, older] : runs) {
        SCOPED_TRACE(one.name);
        SCOPED_TRACE(older ? "as a kernel before Linux 6.13 answers" : "as this kernel answers");
        if (one.start.count("ZENTROVA_INSTANCE_USER_NS") != 0 && !usersMayMakeUserNamespaces()) {
            std::cout << "[  SKIPPED ] " << one.name << ": the machine refuses a user namespace here\n";
            continue;
        }
        const auto run = dir / std::to_string(index++);
        const auto folder = startsUsersFolder(run, "home");
        const auto lock = folder / SingleInstance::lockName;
        // A restore left the folder 0755 and the lock file 0644: another user opens the file and takes
        // its lock; then the user makes both the user's alone again.
        std::ofstream(lock).put('\n');
        ASSERT_EQ(::chown(lock.c_str(), startsUser, startsUser), 0);
        ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        const auto heldBy = run / "other";
        fs::create_directories(heldBy);
        ASSERT_EQ(::chown(heldBy.c_str(), anotherUser, anotherUser), 0);
        RunningCopy other(
            heldBy, folder,
            {{"ZENTROVA_INSTANCE_UID", std::to_string(anotherUser)}, {"ZENTROVA_INSTANCE_HOLD", lock}});
        ASSERT_TRUE(eventually([&] { return fs::exists(heldBy / ("held-" + std::to_string(other.pid()))); }))
            << "the other user could not take the lock";
        ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        auto startWith = one.start;
        startWith["ZENTROVA_INSTANCE_UID"] = std::to_string(startsUser);
        startWith["ZENTROVA_INSTANCE_PATIENCE_MS"] = "1000";
        startWith["ZENTROVA_INSTANCE_MOUNT_NS"] = invisible.ns();
        startWith["LANGUAGE"] = "en_US";
        startWith["LC_ALL"] = "";
        if (older)
            startWith["ZENTROVA_INSTANCE_OLDER_KERNEL"] = "1";
        RunningCopy start(run / "start", folder, startWith);
        auto words = older || !givesCredentials ? hiddenTaker : one.words;
        if (words.empty()) {
            EXPECT_EQ(start.outcome(), "first") << start.message();
            EXPECT_TRUE(holdsLock(start.pid(), lock));
            EXPECT_EQ(zentrova::testing::fileMode(lock), 0600u);
        } else {
            EXPECT_EQ(start.outcome(), "unanswered");
            words.replace(words.find("%pid"), 4, std::to_string(other.pid()));
            EXPECT_NE(start.message().find(words), std::string::npos) << start.message();
            EXPECT_EQ(lockHolderOf(lock), other.pid());
        }
        EXPECT_EQ(start.stop(), 0);
        EXPECT_EQ(other.stop(), 0);
    }
}

TEST(SingleInstanceTest, WithoutProcAStartBesideTheCopyEndsNamingTheMissingProc) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "starts as another user and a mount namespace without /proc need root";
    zentrova::testing::TempDir dir("instance-no-proc");
    const PassableFolders passable(dir.path());
    const auto home = dir / "home";
    const auto folder = startsUsersFolder(dir.path(), "home");
    ASSERT_EQ(::chown(home.c_str(), startsUser, startsUser), 0);
    const auto again = dir / "again";
    fs::create_directories(again);
    // A chroot or a container without /proc: no pid namespace, table of locks or process can be read.
    const MountSpace noProc([&] {
        return ::mount(home.c_str(), again.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               ::umount2("/proc", MNT_DETACH) == 0 && ::access("/proc/self", F_OK) != 0;
    });
    ASSERT_TRUE(noProc.made()) << "cannot unmount /proc in a mount namespace of the test's";
    const auto user = std::to_string(startsUser);
    RunningCopy copy(dir / "copy", folder, {{"ZENTROVA_INSTANCE_UID", user}});
    ASSERT_TRUE(copy.serving()) << copy.message();
    const auto lock = folder / SingleInstance::lockName;
    // On the copy's path its names are found; through the second path only its lock.
    for (const auto& [name, path] :
         {std::pair<std::string, fs::path>{"on the copy's path", folder},
          std::pair<std::string, fs::path>{"on the second path", again / "Zentrova"}}) {
        SCOPED_TRACE(name);
        RunningCopy start(dir / ("start " + name), path,
                          {{"ZENTROVA_INSTANCE_UID", user},
                           {"ZENTROVA_INSTANCE_PATIENCE_MS", "300"},
                           {"ZENTROVA_INSTANCE_MOUNT_NS", noProc.ns()},
                           // The leak check reads the process's maps in /proc: there are none to read.
                           {"LSAN_OPTIONS", "detect_leaks=0"},
                           {"LANGUAGE", "en_US"},
                           {"LC_ALL", ""}});
        EXPECT_EQ(start.outcome(), "unanswered");
        EXPECT_NE(start.message().find("/proc is not mounted here"), std::string::npos) << start.message();
        EXPECT_EQ(start.stop(), 0);
        EXPECT_EQ(lockHolderOf(lock), copy.pid());
        EXPECT_TRUE(holdsLock(copy.pid(), lock));
    }
    EXPECT_EQ(copy.stop(), 0);
    // With no copy to find, a start runs, and says what it could not look for: a copy in another
    // network namespace whose folder moved.
    RunningCopy alone(dir / "alone", again / "Zentrova",
                      {{"ZENTROVA_INSTANCE_UID", user},
                       {"ZENTROVA_INSTANCE_MOUNT_NS", noProc.ns()},
                       {"LSAN_OPTIONS", "detect_leaks=0"},
                       {"LANGUAGE", "en_US"},
                       {"LC_ALL", ""}});
    EXPECT_EQ(alone.outcome(), "first") << alone.message();
    EXPECT_NE(
        alone.warning().find("/proc is not mounted here: this start could not look for a Zentrova running "
                             "in another network namespace"),
        std::string::npos)
        << alone.warning();
    EXPECT_TRUE(holdsLock(alone.pid(), lock));
    EXPECT_EQ(alone.stop(), 0);
}

TEST(SingleInstanceTest, AFolderTheUserMayMakeIsTheUsersAndOnlyAnExistingFolderOfAnotherUserEndsAStart) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of root's and a start as another user need root";
    zentrova::testing::TempDir dir("instance-group-folder");
    const PassableFolders passable(dir.path());
    // A group's shared folder: root's, setgid, the starts' user in its group.
    const auto shared = dir / "shared";
    fs::create_directories(shared);
    ASSERT_EQ(::chown(shared.c_str(), 0, startsUser), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
    const auto user = std::to_string(startsUser);
    {
        SCOPED_TRACE("a data folder still to be made in it");
        const auto folder = shared / "data" / "Zentrova";
        RunningCopy copy(dir / "made", folder, {{"ZENTROVA_INSTANCE_UID", user}});
        EXPECT_EQ(copy.outcome(), "first") << copy.message();
        for (const auto& made : {folder.parent_path(), folder}) {
            struct stat found {};
            ASSERT_EQ(::stat(made.c_str(), &found), 0) << made;
            EXPECT_EQ(found.st_uid, startsUser) << made;
        }
        EXPECT_EQ(zentrova::testing::fileMode(folder), 0700u);
        EXPECT_TRUE(holdsLock(copy.pid(), folder / SingleInstance::lockName));
        EXPECT_EQ(copy.stop(), 0);
    }
    {
        SCOPED_TRACE("the shared folder itself as the data folder");
        RunningCopy start(dir / "shared-itself", shared,
                          {{"ZENTROVA_INSTANCE_UID", user}, {"LANGUAGE", "en_US"}, {"LC_ALL", ""}});
        EXPECT_EQ(start.outcome(), "unanswered");
        const auto line = start.message();
        for (const auto& word :
             {shared.string() + " belongs to user root (uid 0)", std::string("XDG_DATA_HOME")})
            EXPECT_NE(line.find(word), std::string::npos) << line;
        EXPECT_EQ(line.find("as root"), std::string::npos) << line;
        EXPECT_EQ(zentrova::testing::namesIn(shared), std::vector<std::string>{"data"});
        EXPECT_EQ(start.stop(), 0);
    }
}

TEST(SingleInstanceTest, OnBtrfsTheLocksHolderIsNamedAndAnotherUsersLockKeepsNoStartOut) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a btrfs image mounted on a loop device needs root";
    if (!platform::findExecutable("mkfs.btrfs", "/usr/sbin:/sbin:/usr/bin:/bin"))
        GTEST_SKIP() << "mkfs.btrfs is not installed (btrfs-progs)";
    zentrova::testing::TempDir dir("instance-btrfs");
    const PassableFolders passable(dir.path());
    const auto image = dir / "home.img";
    const auto mounted = dir / "mnt";
    fs::create_directories(mounted);
    { std::ofstream(image).put('\0'); }
    fs::resize_file(image, 256u << 20);
    if (shell("mkfs.btrfs -q '" + image.string() + "' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mkfs.btrfs cannot make a file system here";
    // A process of the test holds a mount namespace of its own with the image mounted and the user's
    // home a subvolume on it; the starts enter that namespace. The mount goes with the namespace.
    const auto home = mounted / "home";
    const auto folder = home / "Zentrova";
    const MountSpace mounts([&] {
        return shell("mount -o loop '" + image.string() + "' '" + mounted.string() +
                     "' && btrfs -q subvolume create '" + home.string() + "' && mkdir '" + folder.string() +
                     "' && chown " + std::to_string(startsUser) + ":" + std::to_string(startsUser) + " '" +
                     home.string() + "' '" + folder.string() + "' && chmod 0711 '" + mounted.string() +
                     "' '" + home.string() + "' && chmod 0700 '" + folder.string() + "' 2>/dev/null") == 0;
    });
    if (!mounts.made())
        GTEST_SKIP() << "the machine cannot mount a btrfs image on a loop device here";
    const auto namespacePath = mounts.ns();
    // The files as the test sees them, through the namespace holder's root.
    const fs::path seen = mounts.seen(folder);
    struct stat subvolume {};
    ASSERT_EQ(::stat(seen.c_str(), &subvolume), 0);
    const auto inNamespace = [&](std::map<std::string, std::string> more) {
        more["ZENTROVA_INSTANCE_MOUNT_NS"] = namespacePath;
        return more;
    };
    const auto users = inNamespace({{"ZENTROVA_INSTANCE_UID", std::to_string(startsUser)}});

    // The user's own copy: a later start that cannot read the socket table names it by the lock.
    {
        RunningCopy copy(dir / "copy", folder, users);
        ASSERT_TRUE(copy.serving()) << copy.message();
        auto without = users;
        without["ZENTROVA_INSTANCE_NO_TABLE"] = "1";
        without["ZENTROVA_INSTANCE_PATIENCE_MS"] = "300";
        RunningCopy later(dir / "later", folder, without);
        EXPECT_EQ(later.outcome(), "unanswered");
        EXPECT_NE(later.message().find("held by process " + std::to_string(copy.pid()) + " ("),
                  std::string::npos)
            << later.message();
        EXPECT_EQ(later.stop(), 0);
        EXPECT_EQ(copy.stop(), 0);
    }
    // A restore left the folder 0755 and the lock file 0644: another user opened the file and holds its
    // lock after the user made both the user's alone again. The next start runs.
    const auto lock = seen / SingleInstance::lockName;
    ASSERT_EQ(::chmod(seen.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
    RunningCopy other(
        dir / "other", folder,
        inNamespace({{"ZENTROVA_INSTANCE_UID", std::to_string(anotherUser)},
                     {"ZENTROVA_INSTANCE_HOLD", (folder / SingleInstance::lockName).string()}}));
    ASSERT_TRUE(
        eventually([&] { return fs::exists(dir / "other" / ("held-" + std::to_string(other.pid()))); }));
    ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(seen.c_str(), 0700), 0);
    RunningCopy next(dir / "next", folder, users);
    EXPECT_EQ(next.outcome(), "first") << next.message();
    EXPECT_TRUE(holdsLock(next.pid(), lock));
    EXPECT_EQ(zentrova::testing::namesIn(seen), std::vector<std::string>{SingleInstance::lockName});
    EXPECT_EQ(next.stop(), 0);
    EXPECT_EQ(other.stop(), 0);
}

/// A bindfs mount of `source` at `mounted` (with `options` before the two), open to all, in a mount
/// namespace of the test's; `made` then holds the folder it makes through the mount.
MountSpace bindfsMount(const fs::path& source, const fs::path& mounted, std::vector<std::string> options,
                       const std::function<bool()>& made) {
    const auto bindfs = platform::findExecutable("bindfs", "/usr/bin:/bin");
    return MountSpace([&] {
        if (!bindfs)
            return false;
        const pid_t server = ::fork();
        if (server == 0) {
            const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || quiet < 0 || ::dup2(quiet, 1) < 0 ||
                ::dup2(quiet, 2) < 0)
                ::_exit(126);
            std::vector<std::string> words{"bindfs", "-f", "-o", "allow_other"};
            words.insert(words.end(), options.begin(), options.end());
            words.push_back(source.string());
            words.push_back(mounted.string());
            std::vector<char*> argv;
            for (auto& word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            ::execv(bindfs->c_str(), argv.data());
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        struct statfs system {};
        while (server > 0 && std::chrono::steady_clock::now() < deadline &&
               !(::statfs(mounted.c_str(), &system) == 0 && system.f_type == 0x65735546))
            std::this_thread::sleep_for(10ms);
        return system.f_type == 0x65735546 && made();
    });
}

TEST(SingleInstanceTest, OnAFileSystemWithoutOwnersAStartRunsAndALookMakesNothingInTheFolder) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a FUSE mount in a mount namespace of the test's needs root";
    if (!platform::findExecutable("bindfs", "/usr/bin:/bin"))
        GTEST_SKIP() << "bindfs is not installed";
    zentrova::testing::TempDir dir("instance-ownerless");
    const PassableFolders passable(dir.path());
    const auto source = dir / "source";
    const auto mounted = dir / "mnt";
    fs::create_directories(source);
    fs::create_directories(mounted);
    // A file system that shows one user as every file's owner, whoever made it (as FAT, exFAT or
    // sshfs without an id map do), open to all and without unnamed files: another user's here.
    const auto folder = mounted / "Zentrova";
    const auto owner = std::to_string(anotherUser);
    const auto mounts = bindfsMount(source, mounted, {"-u", owner, "-g", owner, "-p", "a+rwX"},
                                    [&] { return ::mkdir(folder.c_str(), 0700) == 0; });
    if (!mounts.made())
        GTEST_SKIP() << "the machine cannot mount a FUSE file system here";
    const std::map<std::string, std::string> users{{"ZENTROVA_INSTANCE_UID", std::to_string(startsUser)},
                                                   {"ZENTROVA_INSTANCE_MOUNT_NS", mounts.ns()}};
    // Whatever is made, renamed or removed in the data folder while the looks run.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, mounts.seen(folder).c_str(),
                                  IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY),
              0);
    // The bytes of the events waiting, all read.
    const auto changes = [&] {
        std::size_t waiting = 0;
        char events[4096];
        for (ssize_t got; (got = ::read(watch, events, sizeof(events))) > 0;)
            waiting += static_cast<std::size_t>(got);
        return waiting;
    };
    // What a look at `on` found, and its line where it gave no answer.
    const auto lookAt = [&](const fs::path& on, const std::string& scratch, const char* how) {
        auto with = users;
        with["ZENTROVA_INSTANCE_LOOK"] = how;
        RunningCopy looked(dir / scratch, on, with);
        const auto outcome = looked.outcome();
        EXPECT_EQ(looked.stop(), 0);
        return outcome + (outcome == "unanswered" ? ": " + looked.message() : "");
    };
    const auto look = [&](const std::string& scratch, const char* how) {
        return lookAt(folder, scratch, how);
    };
    EXPECT_EQ(look("before", "is-running"), "none");
    EXPECT_EQ(changes(), 0u) << "the look made something in the data folder";
    {
        // The mount's own folder as the data folder: nothing beside it lies on its file system, and a
        // look says it cannot tell while no copy runs there; beside a copy on it, both looks find the
        // copy by its names, as on any folder.
        const auto lookAtTheMount = [&](const std::string& scratch, const char* how) {
            return lookAt(mounted, scratch, how);
        };
        for (const char* how : {"is-running", "hand-over"}) {
            SCOPED_TRACE(how);
            EXPECT_NE(
                lookAtTheMount(std::string("at-the-mount-") + how, how).find("cannot tell whether it is"),
                std::string::npos);
        }
        RunningCopy atTheMount(dir / "copy-at-the-mount", mounted, users);
        ASSERT_TRUE(atTheMount.serving()) << atTheMount.message();
        EXPECT_EQ(lookAtTheMount("beside-the-copy-at-the-mount", "is-running"), "running");
        EXPECT_EQ(lookAtTheMount("hand-over-to-the-copy-at-the-mount", "hand-over"), "running");
        EXPECT_EQ(atTheMount.stop(), 0);
    }
    RunningCopy copy(dir / "copy", folder, users);
    EXPECT_EQ(copy.outcome(), "first") << copy.message();
    changes();
    EXPECT_EQ(look("while-it-runs", "is-running"), "running");
    EXPECT_EQ(changes(), 0u) << "the look made something in the data folder";
    EXPECT_EQ(copy.stop(), 0);
    ::close(watch);
}

TEST(SingleInstanceTest, OnAFuseMountsOwnFolderRunLocalHandsOverToTheCopyThatRunsThere) {
    if (::geteuid() != 0)
        GTEST_SKIP()
            << "a FUSE mount in a mount namespace of the test's and a start as another user need root";
    if (!platform::findExecutable("bindfs", "/usr/bin:/bin"))
        GTEST_SKIP() << "bindfs is not installed";
    zentrova::testing::TempDir dir("instance-fuse-run-local");
    const PassableFolders passable(dir.path());
    const auto source = dir / "source";
    fs::create_directories(source);
    // The run folder as run-local makes it, the user's; its data folder a FUSE mount's own folder that
    // shows root as every file's owner, open to all.
    const auto run = dir / "local-run";
    const auto folder = run / "tmp/sandbox/home/.local/share/Zentrova";
    fs::create_directories(folder);
    for (auto at = folder; at != dir.path(); at = at.parent_path())
        ASSERT_EQ(::chown(at.c_str(), startsUser, startsUser), 0);
    const auto mounts =
        bindfsMount(source, folder, {"-u", "0", "-g", "0", "-p", "a+rwX"}, [] { return true; });
    if (!mounts.made())
        GTEST_SKIP() << "the machine cannot mount a FUSE file system here";
    RunningCopy copy(
        dir / "copy", folder,
        {{"ZENTROVA_INSTANCE_UID", std::to_string(startsUser)}, {"ZENTROVA_INSTANCE_MOUNT_NS", mounts.ns()}});
    ASSERT_TRUE(copy.serving()) << copy.message();
    const auto runtime = dir / "runtime";
    fs::create_directories(runtime);
    ASSERT_EQ(::chown(runtime.c_str(), startsUser, startsUser), 0);
    ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
    const auto user = std::to_string(startsUser);
    const auto ran = platform::BoundedCommandProcess::run(
        "/usr/bin/nsenter",
        {"--mount=" + mounts.ns(), "--", "/usr/bin/setpriv", "--reuid=" + user, "--regid=" + user,
         "--clear-groups", "--pdeathsig=SIGKILL", "--",
         (zentrova::testing::TestEnvironment::sourceDir() / "scripts/run-local").string()},
        std::map<std::string, std::string>{
            {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
            {"HOME", (dir / "home").string()},
            {"DISPLAY", ":97"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime / "no-bus").string()},
            {"XDG_RUNTIME_DIR", runtime.string()},
            {"LOCAL_RELAY", "1"},
            {"ZENTROVA_LOCAL_RUN", run.string()},
            {"ZENTROVA_APP", (zentrova::testing::TestEnvironment::buildDir() / "app/zentrova").string()},
            {"LANGUAGE", "en_US"}},
        60s);
    EXPECT_EQ(ran.exitCode, 0) << ran.standardOutput << ran.standardError;
    EXPECT_NE(ran.standardOutput.find("handed over to it"), std::string::npos) << ran.standardOutput;
    EXPECT_TRUE(eventually([&] { return copy.reopens() == 1; })) << "the copy was not asked to show itself";
    EXPECT_EQ(copy.stop(), 0);
}

TEST(SingleInstanceTest, OnAFileSystemOfAKindThatMayKeepOwnersALookAndAStartAsRootGiveOneAnswer) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a FUSE mount in a mount namespace of the test's needs root";
    if (!platform::findExecutable("bindfs", "/usr/bin:/bin"))
        GTEST_SKIP() << "bindfs is not installed";
    zentrova::testing::TempDir dir("instance-fuse-owners");
    const PassableFolders passable(dir.path());
    const auto source = dir / "source";
    const auto mounted = dir / "mnt";
    fs::create_directories(source / "Zentrova");
    fs::create_directories(mounted);
    ASSERT_EQ(::chown((source / "Zentrova").c_str(), startsUser, startsUser), 0);
    ASSERT_EQ(::chmod((source / "Zentrova").c_str(), 0700), 0);
    // FUSE passing each file's owner through, as bindfs does without -u: the user's data folder, and a
    // start and the looks as root with the user's HOME.
    const auto folder = mounted / "Zentrova";
    const auto mounts = bindfsMount(source, mounted, {}, [] { return true; });
    if (!mounts.made())
        GTEST_SKIP() << "the machine cannot mount a FUSE file system here";
    const std::map<std::string, std::string> asRoot{{"ZENTROVA_INSTANCE_MOUNT_NS", mounts.ns()}};
    for (const char* how : {"", "is-running", "hand-over"}) {
        SCOPED_TRACE(std::string("look: ") + how);
        auto with = asRoot;
        if (how[0] != '\0')
            with["ZENTROVA_INSTANCE_LOOK"] = how;
        RunningCopy started(dir / (std::string("as-root-") + how), folder, with);
        EXPECT_EQ(started.outcome(), "unanswered");
        EXPECT_NE(started.message().find("(uid 65534)"), std::string::npos) << started.message();
        started.stop();
    }
    EXPECT_EQ(zentrova::testing::namesIn(source / "Zentrova"), std::vector<std::string>{});
}

TEST(SingleInstanceTest, ASecondNameOfTheCopysLockFileLetsNoStartRunBesideIt) {
    zentrova::testing::TempDir dir("instance-second-name");
    const auto folder = dir / "Zentrova";
    const std::map<std::string, std::string> withoutTable{{"ZENTROVA_INSTANCE_NO_TABLE", "1"}};
    RunningCopy running(dir / "copy", folder, withoutTable);
    ASSERT_TRUE(running.serving());
    // A snapshot backup's hard links of the data folder while the copy runs.
    fs::create_directories(dir / "snapshot");
    fs::create_hard_link(folder / SingleInstance::lockName, dir / "snapshot" / SingleInstance::lockName);
    auto later = withoutTable;
    later["ZENTROVA_INSTANCE_PATIENCE_MS"] = "300";
    RunningCopy start(dir / "later", folder, later);
    EXPECT_EQ(start.outcome(), "unanswered");
    EXPECT_EQ(lockHolderOf(folder / SingleInstance::lockName), running.pid());
    EXPECT_EQ(start.stop(), 0);
    EXPECT_EQ(running.stop(), 0);
}

TEST(SingleInstanceTest, AStartOnTheMovedFoldersNewPathNamesTheCopyThatHoldsIt) {
    zentrova::testing::TempDir dir("instance-moved-here");
    const auto folder = dir / "Zentrova";
    RunningCopy running(dir / "copy", folder);
    ASSERT_TRUE(running.serving());
    const auto moved = dir / "Moved";
    fs::rename(folder, moved);
    const auto pid = std::to_string(running.pid());
    for (const auto& [language, words] : std::map<std::string, std::vector<std::string>>{
             {"en_US", {"(process " + pid + ", ", "the folder was moved here while it ran"}},
             {"zh_CN", {"（进程 " + pid + "，", "文件夹被移到了这里"}}}) {
        SCOPED_TRACE(language);
        RunningCopy start(dir / language, moved,
                          {{"ZENTROVA_INSTANCE_PATIENCE_MS", "300"}, {"LANGUAGE", language}, {"LC_ALL", ""}});
        EXPECT_EQ(start.outcome(), "unanswered");
        for (const auto& word : words)
            EXPECT_NE(start.message().find(word), std::string::npos) << start.message();
        EXPECT_EQ(start.stop(), 0);
    }
    EXPECT_EQ(running.stop(), 0);
}

TEST(SingleInstanceTest,
     WhateverIsDoneToTheDataFolderAStartInANetworkNamespaceOfItsOwnNeverRunsBesideTheCopy) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "starts as another user need root";
    if (!usersMayMakeUserNamespaces())
        GTEST_SKIP() << "the machine refuses the user a namespace of its own";
    zentrova::testing::TempDir dir("instance-out-of-reach");
    const PassableFolders passable(dir.path());
    const auto user = std::to_string(startsUser);
    // Made as the user makes it.
    const auto usersFolder = [](const fs::path& path) {
        fs::create_directories(path);
        return ::chown(path.c_str(), startsUser, startsUser) == 0 && ::chmod(path.c_str(), 0700) == 0;
    };
    struct Case {
        std::string name;
        std::function<void(const fs::path& folder)> act;
    };
    const std::vector<Case> cases{
        {"moved aside", [](const fs::path& folder) { fs::rename(folder, folder.string() + ".old"); }},
        {"removed", [](const fs::path& folder) { fs::remove_all(folder); }},
        {"moved aside and made again",
         [&](const fs::path& folder) {
             fs::rename(folder, folder.string() + ".old");
             ASSERT_TRUE(usersFolder(folder));
         }},
        {"a copy taken while it runs put back in its place",
         [&](const fs::path& folder) {
             const auto backup = folder.string() + ".backup";
             ASSERT_EQ(shell("cp -a '" + folder.string() + "' '" + backup + "'"), 0);
             fs::remove_all(folder);
             fs::rename(backup, folder);
         }},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto home = dir / std::to_string(index++);
        ASSERT_TRUE(usersFolder(home));
        const auto folder = home / "Zentrova";
        RunningCopy copy(home / "copy", folder, {{"ZENTROVA_INSTANCE_UID", user}});
        ASSERT_TRUE(copy.serving()) << copy.message();
        c.act(folder);
        // As `unshare -r -n` starts it: the copy's names lie in another network namespace.
        RunningCopy start(home / "start", folder,
                          {{"ZENTROVA_INSTANCE_UID", user},
                           {"ZENTROVA_INSTANCE_NET_NS", "1"},
                           {"ZENTROVA_INSTANCE_PATIENCE_MS", "300"},
                           {"LANGUAGE", "en_US"},
                           {"LC_ALL", ""}});
        EXPECT_EQ(start.outcome(), "unanswered");
        for (const auto& words : {"(process " + std::to_string(copy.pid()) + ", ",
                                  std::string("runs in another network namespace")})
            EXPECT_NE(start.message().find(words), std::string::npos) << start.message();
        EXPECT_EQ(start.stop(), 0);
        EXPECT_EQ(copy.stop(), 0);
    }
}

TEST(SingleInstanceTest, AStartInANetworkNamespaceOfItsOwnFindsACopyThatBindsItsNamesAfterItsLock) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a network namespace of its own needs root";
    zentrova::testing::TempDir dir("instance-late-names");
    const auto folder = dir / "Zentrova";
    fs::create_directories(folder);
    // The copy is this test: it holds the folder's lock, and binds its names only once the start, in a
    // network namespace of its own, has read this namespace's table and found none.
    const int lock = holdLock(folder);
    ASSERT_GE(lock, 0);
    RunningCopy start(dir / "start", folder,
                      {{"ZENTROVA_INSTANCE_NET_NS", "1"},
                       {"ZENTROVA_INSTANCE_PATIENCE_MS", "8000"},
                       {"LANGUAGE", "en_US"},
                       {"LC_ALL", ""}});
    ASSERT_TRUE(eventually([&] {
        const auto its = platform::LocalSockets::networkOf(start.pid());
        return its && its != platform::LocalSockets::networkOf(::getpid());
    }));
    std::this_thread::sleep_for(1500ms);
    std::vector<int> bound;
    for (const auto& name :
         copysNames(folder, ::getpid(), platform::ProcessHandle::startTicksOf(::getpid()).value_or(0))) {
        sockaddr_un address{};
        const auto length = platform::LocalSockets::abstractAddress(name, address);
        bound.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(::bind(bound.back(), reinterpret_cast<const sockaddr*>(&address), length), 0)
            << std::strerror(errno);
    }
    // Said at once, not as a lock held past the start's patience.
    EXPECT_EQ(start.outcome(), "unanswered");
    for (const auto& words :
         {"(process " + std::to_string(::getpid()) + ", ", std::string("runs in another network namespace")})
        EXPECT_NE(start.message().find(words), std::string::npos) << start.message();
    EXPECT_EQ(start.stop(), 0);
    for (const int fd : bound)
        ::close(fd);
    ::close(lock);
}

TEST(SingleInstanceTest, BurstsOfAnotherUsersNamesBesideTheCopysNeverHideIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a process of another user needs root";
    zentrova::testing::TempDir dir("instance-bursts");
    const auto folder = dir / "Zentrova";
    const auto prefix = SingleInstance::namePrefixes(folder).front();
    RunningCopy running(dir / "copy", folder);
    ASSERT_TRUE(running.serving());
    const auto names = servingNames(prefix, running.pid());
    ASSERT_FALSE(names.empty());
    const auto bursts = burstsInTheBucketOf(names.front());
    ASSERT_TRUE(bursts.ready());
    // With the data folder moved aside, the table alone finds the copy.
    fs::rename(folder, dir / "Zentrova.old");
    int missed = 0;
    for (int look = 0; look < 2000; ++look)
        missed += SingleInstance(folder).look(false) == SingleInstance::Presence::running ? 0 : 1;
    EXPECT_EQ(missed, 0) << "of 2000 looks";
    std::vector<std::string> outcomes;
    for (int start = 0; start < 20; ++start) {
        RunningCopy later(dir / ("later-" + std::to_string(start)), folder);
        outcomes.push_back(later.outcome());
        EXPECT_EQ(later.stop(), 0);
    }
    EXPECT_EQ(outcomes, std::vector<std::string>(20, "handedOver"));
    EXPECT_TRUE(eventually([&] { return running.reopens() == 20; })) << running.reopens();
    EXPECT_TRUE(bursts.alive());
}

TEST(SingleInstanceTest, AnAnswerReachesOnlyTheStartThatAskedWhileItWaits) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a chosen pid to a process needs root";
    zentrova::testing::TempDir dir("instance-late");
    const auto folder = dir / "Zentrova";
    RunningCopy running(dir / "copy", folder);
    ASSERT_TRUE(running.serving());
    ASSERT_FALSE(servingNames(SingleInstance::namePrefixes(folder).front(), running.pid()).empty());
    // The copy stopped (Ctrl+Z, a debugger) while a start asks it: the start gives up and ends.
    ASSERT_EQ(::kill(running.pid(), SIGSTOP), 0);
    // Another process of the user gets the asker's pid: a child of this test that blocks neither
    // signal, so that either would end it, and echoes what it is sent while it runs. It is forked
    // with that pid; where another process of the machine took the pid first,
    // another start gives up and its pid is handed over instead.
    pid_t asker = -1;
    OwnChild taker;
    int echo[2] = {-1, -1};
    const auto givingUp = std::chrono::steady_clock::now() + 120s;
    for (int round = 0; taker.pid <= 0 && std::chrono::steady_clock::now() < givingUp; ++round) {
        {
            RunningCopy start(dir / ("asker-" + std::to_string(round)), folder,
                              {{"ZENTROVA_INSTANCE_PATIENCE_MS", "500"}});
            EXPECT_EQ(start.outcome(), "unanswered");
            asker = start.pid();
            EXPECT_EQ(start.stop(), 0);
        }
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, echo), 0);
        taker.pid = zentrova::testing::TestProcessReaper::forkHelper(asker);
        if (taker.pid == 0) {
            unblockTheInstanceSignals();
            for (char byte = 0; ::write(echo[1], &byte, 1) == 1 && ::read(echo[1], &byte, 1) == 1;) {
            }
            ::_exit(0);
        }
        const int cause = errno;
        ::close(echo[1]);
        if (taker.pid < 0) {
            ::close(echo[0]);
            ASSERT_EQ(cause, EEXIST) << std::strerror(cause);
            continue;
        }
        ASSERT_EQ(fromChild(echo[0], 1, "the first echo of the process given the asker's pid").size(), 1u);
    }
    ASSERT_EQ(taker.pid, asker) << "the asker's pid could not be handed to another process";
    ASSERT_EQ(::kill(running.pid(), SIGCONT), 0);
    // A later start's request comes after the late one: once it is answered, the late one was read.
    RunningCopy later(dir / "later", folder);
    EXPECT_EQ(later.outcome(), "handedOver") << later.message();
    EXPECT_TRUE(echoes(echo[0])) << "the process with the asker's pid was answered";
    ::close(echo[0]);
    // Once quitting, the copy has shown all it took.
    EXPECT_TRUE(eventually([&] { return running.reopens() >= 1; }));
    ASSERT_TRUE(running.quit());
    EXPECT_EQ(running.reopens(), 1) << "the request of a start that gave up was shown";
    EXPECT_EQ(later.stop(), 0);
    EXPECT_EQ(running.stop(), 0);
}

TEST(SingleInstanceTest, AStartTheCopyDoesNotAnswerSaysWhereTheCopyShowsInTheUsersLanguage) {
    zentrova::testing::TempDir dir("instance-silent");
    const auto folder = dir / "Zentrova";
    RunningCopy running(dir / "copy", folder);
    ASSERT_TRUE(running.serving());
    ASSERT_FALSE(servingNames(SingleInstance::namePrefixes(folder).front(), running.pid()).empty());
    ASSERT_EQ(::kill(running.pid(), SIGSTOP), 0);
    struct Case {
        const char* language;
        std::vector<std::string> words;
    };
    // The tray icon, and the window where the desktop has no tray.
    const Case cases[] = {
        {"en_US", {"did not answer in time", "tray icon", "window titled Zentrova"}},
        {"zh_CN", {"没有及时回应", "托盘图标", "名为 Zentrova 的窗口"}},
    };
    for (const auto& [language, words] : cases) {
        SCOPED_TRACE(language);
        RunningCopy start(dir / language, folder,
                          {{"ZENTROVA_INSTANCE_PATIENCE_MS", "300"}, {"LANGUAGE", language}, {"LC_ALL", ""}});
        EXPECT_EQ(start.outcome(), "unanswered");
        const auto message = start.message();
        EXPECT_TRUE(message.starts_with("zentrova: ")) << message;
        for (const auto& word : words)
            EXPECT_NE(message.find(word), std::string::npos) << message;
        EXPECT_EQ(start.stop(), 0);
    }
    ASSERT_EQ(::kill(running.pid(), SIGCONT), 0);
    EXPECT_EQ(running.stop(), 0);
}

namespace {

/// Whether `signal` waits for process `pid`, for a thread of it or the whole of it.
bool pendingFor(pid_t pid, int signal) {
    const auto pending = platform::ProcessTable::signalSet(pid, "SigPnd").value_or(0) |
                         platform::ProcessTable::signalSet(pid, "ShdPnd").value_or(0);
    return (pending >> (signal - 1) & 1) != 0;
}

} // namespace

TEST(SingleInstanceTest, ARequestNamingAProcessThatIsNoStartGetsNoAnswerAndShowsNothing) {
    zentrova::testing::TempDir dir("instance-named");
    const auto folder = dir / "Zentrova";
    const int answer = platform::QueuedSignals::answer();
    // The processes a request can name by their true start time that are no start of the application:
    // a plain `sleep`, which blocks neither signal; a process that blocks the answer alone; the copy
    // itself, which would answer itself and keep the answer pending for good.
    enum class Named { plainSleep, blocksTheAnswerAlone, theCopy };
    for (const auto named : {Named::plainSleep, Named::blocksTheAnswerAlone, Named::theCopy}) {
        SCOPED_TRACE(static_cast<int>(named));
        RunningCopy running(dir / ("copy" + std::to_string(static_cast<int>(named))), folder);
        ASSERT_TRUE(running.serving());
        ASSERT_FALSE(servingNames(SingleInstance::namePrefixes(folder).front(), running.pid()).empty());
        OwnChild process;
        if (named != Named::theCopy) {
            process.pid = ::fork();
            if (process.pid == 0) {
                unblockTheInstanceSignals();
                if (named == Named::plainSleep)
                    ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
                platform::QueuedSignals::block({answer});
                ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ASSERT_GT(process.pid, 0);
            ASSERT_TRUE(eventually([&] {
                return zentrova::testing::fileText("/proc/" + std::to_string(process.pid) + "/comm") ==
                       "sleep\n";
            }));
        }
        const pid_t pid = named == Named::theCopy ? running.pid() : process.pid;
        const auto start = platform::ProcessHandle::startTicksOf(pid);
        ASSERT_TRUE(start.has_value());
        // A request as a start writes it, naming that process by its pid and its true start time.
        const int copy = platform::ProcessHandle::descriptorOf(running.pid());
        ASSERT_GE(copy, 0);
        siginfo_t info{};
        info.si_signo = platform::QueuedSignals::request();
        info.si_code = SI_QUEUE;
        info.si_pid = pid;
        info.si_uid = ::getuid();
        info.si_value.sival_ptr =
            reinterpret_cast<void*>(static_cast<std::uintptr_t>((*start << 24) | 0x1234));
        EXPECT_EQ(::syscall(SYS_pidfd_send_signal, copy, info.si_signo, &info, 0), 0) << std::strerror(errno);
        ::close(copy);
        // A later start's request comes after it: once that one is answered, the first was read, and
        // any answer to it sent.
        RunningCopy later(dir / ("later" + std::to_string(static_cast<int>(named))), folder);
        EXPECT_EQ(later.outcome(), "handedOver") << later.message();
        EXPECT_FALSE(pendingFor(pid, answer)) << "the named process was answered";
        if (named != Named::theCopy) {
            int status = 0;
            EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the named process ended: " << status;
        }
        EXPECT_EQ(later.stop(), 0);
        // Once the copy has ended, what it showed is all it will show.
        EXPECT_EQ(running.stop(), 0);
        EXPECT_EQ(running.reopens(), 1) << "the window was shown for a request no start made";
    }
}

TEST(SingleInstanceTest, TerminationSignalsArriveOnTheMainQueue) {
    std::atomic<int> calls{0};
    {
        TerminationSignals signals(platform::MainQueue::shared(), [&] { ++calls; });
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_TRUE(pumpUntil([&] { return calls == 1; }));
        EXPECT_TRUE(TerminationSignals::arrived());
        ASSERT_EQ(::raise(SIGINT), 0);
        ASSERT_TRUE(pumpUntil([&] { return calls == 2; }));
        // The terminal the application was started from closed.
        ASSERT_EQ(::raise(SIGHUP), 0);
        ASSERT_TRUE(pumpUntil([&] { return calls == 3; }));
    }
    EXPECT_EQ(calls, 3);

    // Started with a hang-up ignored (nohup), or an interrupt (a background job of a shell script):
    // it stays ignored, and so after the handlers go; the others still quit.
    for (const int ignored : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(::strsignal(ignored));
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        struct sigaction before {};
        ASSERT_EQ(::sigaction(ignored, &ignore, &before), 0);
        {
            platform::MainQueue queue;
            TerminationSignals signals(queue, [&] { ++calls; });
            // Still ignored with the handlers in place, the signal is dropped as it is raised.
            struct sigaction during {};
            ASSERT_EQ(::sigaction(ignored, nullptr, &during), 0);
            EXPECT_EQ(during.sa_handler, SIG_IGN) << "the ignored signal is caught";
            ASSERT_EQ(::raise(ignored), 0);
            for (const int other : {SIGTERM, SIGINT, SIGHUP}) {
                if (other == ignored)
                    continue;
                const int now = calls;
                ASSERT_EQ(::raise(other), 0);
                ASSERT_TRUE(queue.runUntil([&] { return calls == now + 1; }, 20s)) << ::strsignal(other);
            }
        }
        struct sigaction after {};
        ASSERT_EQ(::sigaction(ignored, &before, &after), 0);
        EXPECT_EQ(after.sa_handler, SIG_IGN);
    }
}

namespace {

/// The text of the file `name`-<pid> that the one start writing into `scratch` wrote, whatever pid it
/// has where it runs (a start in a pid namespace of its own has its own); empty until it has.
std::string theStartsFile(const fs::path& scratch, const std::string& name) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(scratch, error)) {
        const auto file = entry.path().filename().string();
        if (file.rfind(name + "-", 0) == 0 && !file.ends_with(".partial"))
            return zentrova::testing::fileText(entry.path());
    }
    return "";
}

} // namespace

TEST(SingleInstanceTest, AStartThatTakesTheLockFileWhileAnotherReplacesItKeepsThatFileTheLockAtThePath) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "root's lock on the user's file and starts as another user need root";
    if (!usersMayMakeUserNamespaces())
        GTEST_SKIP() << "the machine refuses the user a namespace of its own";
    zentrova::testing::TempDir dir("instance-taken-meanwhile");
    const PassableFolders passable(dir.path());
    // The user's own lock file, held by root's flock (an administrator's, a backup tool's): a start of
    // the user's judges it held by nobody of the user and replaces it, and is held at its claim, as a
    // loaded machine may hold it. Root lets go, and a plain start opens the file and takes its lock.
    const auto folder = startsUsersFolder(dir.path(), "home");
    const auto home = folder.parent_path();
    const auto lock = folder / SingleInstance::lockName;
    std::ofstream(lock).put('\n');
    ASSERT_EQ(::chown(lock.c_str(), startsUser, startsUser), 0);
    ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
    const int roots = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(roots, 0);
    ASSERT_EQ(::flock(roots, LOCK_EX | LOCK_NB), 0);
    const auto user = std::to_string(startsUser);
    RunningCopy replacing(home / "replacing", folder,
                          {{"ZENTROVA_INSTANCE_UID", user},
                           {"ZENTROVA_INSTANCE_WAIT_AT", "claimed"},
                           {"ZENTROVA_INSTANCE_PATIENCE_MS", "30000"}});
    const auto claimed = home / "replacing" / ("at-claimed-" + std::to_string(replacing.pid()));
    ASSERT_TRUE(eventually([&] { return fs::exists(claimed); })) << "the start never claimed the file";
    ::close(roots);
    RunningCopy copy(home / "copy", folder, {{"ZENTROVA_INSTANCE_UID", user}});
    ASSERT_TRUE(copy.serving()) << copy.message();
    writeFile(home / "replacing" / "on", "");
    EXPECT_EQ(replacing.outcome(), "handedOver") << replacing.message();
    EXPECT_TRUE(holdsLock(copy.pid(), lock));
    EXPECT_EQ(lockHolderOf(lock), copy.pid());
    EXPECT_EQ(zentrova::testing::namesIn(folder), std::vector<std::string>{SingleInstance::lockName});
    // As `unshare -r -n -p -f --mount-proc` starts it: neither the copy's names nor its process show
    // from there, so only the lock keeps it out.
    const auto later = home / "later";
    fs::create_directories(later);
    ASSERT_EQ(::chown(later.c_str(), startsUser, startsUser), 0);
    writeFile(later / "go", "");
    OwnChild start(startProbe({{"ZENTROVA_INSTANCE_CHILD", later.string()},
                               {"ZENTROVA_INSTANCE_FOLDER", folder.string()},
                               {"ZENTROVA_INSTANCE_UID", user},
                               {"ZENTROVA_INSTANCE_NET_NS", "pid"},
                               {"ZENTROVA_INSTANCE_PATIENCE_MS", "300"},
                               {"ZENTROVA_TEST_SANDBOX", ""}}));
    ASSERT_GT(start.pid, 0);
    ASSERT_TRUE(eventually([&] { return !theStartsFile(later, "outcome").empty(); }))
        << "the start in namespaces of its own decided nothing";
    EXPECT_EQ(theStartsFile(later, "outcome"), "unanswered") << theStartsFile(later, "message");
    writeFile(later / "stop", "");
    EXPECT_EQ(start.wait("its end once told to stop"), 0);
    EXPECT_EQ(copy.stop(), 0);
    EXPECT_EQ(replacing.stop(), 0);
}
