// The single instance: starts that race on one folder and starts on one data folder from every
// runtime folder (real processes of this binary), the reopen hand-over on the process's main queue,
// a socket or the data folder removed or moved while the instance runs, what another put at the
// socket's path left alone, a peer that connects and says nothing, and the termination signals.

#include "app/AppMain/SingleInstance.hpp"

#include "app/AppMain/TerminationSignals.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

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

/// A raw client of the instance socket, connected and saying nothing yet.
int connectTo(const fs::path& socket) {
    const sockaddr_un address = unixAddress(socket);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// True once the instance closed its side of `fd` (what it sent is read and dropped).
bool closedByPeer(int fd) {
    char buffer[16];
    return ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT) == 0;
}

std::string outcomeName(SingleInstance::Start start) {
    switch (start) {
    case SingleInstance::Start::first:
        return "first";
    case SingleInstance::Start::handedOver:
        return "handedOver";
    case SingleInstance::Start::unanswered:
        return "unanswered";
    }
    return "?";
}

void writeFile(const fs::path& path, const std::string& text) {
    const auto partial = path.string() + ".partial";
    std::ofstream(partial) << text;
    fs::rename(partial, path);
}

/// Whether another open file holds the lock of `folder` itself.
bool folderLocked(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace

/// Run in a child process of this binary by the race below: one start of the application on the
/// folder in the environment, once the parent says go. The one that runs takes a while before it
/// serves (as the application's own start-up does), counts the starts handed to it and ends when the
/// parent says stop.
TEST(SingleInstanceChild, Start) {
    const char* folder = std::getenv("ZENTROVA_INSTANCE_CHILD");
    if (folder == nullptr)
        return;
    const fs::path dir(folder);
    const auto pid = std::to_string(::getpid());
    if (!eventually([&] { return fs::exists(dir / "go"); }))
        return;
    // Given a sandbox, the start takes the folder the application would.
    SingleInstance instance(
        std::getenv("ZENTROVA_TEST_SANDBOX") != nullptr ? SingleInstance::defaultDirectory() : dir / "run");
    const auto outcome = instance.start();
    writeFile(dir / ("outcome-" + pid), outcomeName(outcome));
    if (outcome != SingleInstance::Start::first)
        return;
    std::this_thread::sleep_for(300ms);
    int reopens = 0;
    instance.listen(platform::MainQueue::shared(),
                    [&] { writeFile(dir / ("reopens-" + pid), std::to_string(++reopens)); });
    // The queue wakes for its own work only: the stop file is looked for at least every 50 ms.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!fs::exists(dir / "stop") && std::chrono::steady_clock::now() < deadline)
        platform::MainQueue::shared().runUntil([&] { return fs::exists(dir / "stop"); }, 50ms);
}

/// Run in a child process of this binary: writes the instance folder its environment gives to the
/// file named there.
TEST(SingleInstanceChild, Folder) {
    const char* answer = std::getenv("ZENTROVA_INSTANCE_FOLDER_ANSWER");
    if (answer == nullptr)
        return;
    writeFile(answer, SingleInstance::defaultDirectory().string());
}

namespace {

/// Starts the child test `name` of this binary (a test process) with `changes` over this process's
/// environment (an empty value removes the variable); -1 when it did not start.
pid_t startChild(const std::string& name, const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (const auto eq = entry.find('='); eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [variable, value] : changes) {
        if (value.empty())
            env.erase(variable);
        else
            env[variable] = value;
    }
    std::vector<std::string> entries;
    for (const auto& [variable, value] : env)
        entries.push_back(variable + "=" + value);
    std::vector<char*> envp;
    for (auto& e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=SingleInstanceChild." + name;
    std::vector<char*> argv{self.data(), filter.data(), nullptr};
    pid_t child = -1;
    if (::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return child;
}

/// The instance folder of a start of this binary with `changes` over this process's environment.
std::string instanceFolderWith(const fs::path& scratch, std::map<std::string, std::string> changes) {
    const auto answer = scratch / "answer";
    std::error_code ignored;
    fs::remove(answer, ignored);
    changes["ZENTROVA_INSTANCE_FOLDER_ANSWER"] = answer.string();
    const pid_t child = startChild("Folder", changes);
    if (child < 0)
        return "(not started)";
    int status = 0;
    ::waitpid(child, &status, 0);
    return zentrova::testing::fileText(answer);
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
        const auto problem = SingleInstance::runtimeFolderProblem(c.folder);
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
        pid_t first = -1;
        pid_t second = -1;
    };
    std::vector<Pair> pairs;
    auto start = [](const Pair& pair, const std::string& runtime) {
        return startChild("Start", {{"ZENTROVA_INSTANCE_CHILD", pair.folder.string()},
                                    {"ZENTROVA_TEST_SANDBOX", (pair.folder / "sandbox").string()},
                                    {"XDG_RUNTIME_DIR", runtime}});
    };
    auto outcome = [](const Pair& pair, pid_t child) {
        return zentrova::testing::fileText(pair.folder / ("outcome-" + std::to_string(child)));
    };
    for (const auto& [firstName, firstRuntime] : runtimes) {
        for (const auto& [secondName, secondRuntime] : runtimes) {
            Pair pair{firstName + " then " + secondName, dir / (firstName + "-" + secondName), secondRuntime};
            fs::create_directories(pair.folder);
            writeFile(pair.folder / "go", "");
            pair.first = start(pair, firstRuntime);
            ASSERT_GT(pair.first, 0);
            pairs.push_back(pair);
        }
    }
    for (auto& pair : pairs) {
        SCOPED_TRACE(pair.name);
        ASSERT_TRUE(eventually([&] { return !outcome(pair, pair.first).empty(); }));
        EXPECT_EQ(outcome(pair, pair.first), "first");
        pair.second = start(pair, pair.secondRuntime);
        ASSERT_GT(pair.second, 0);
    }
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.name);
        int status = 0;
        ASSERT_EQ(::waitpid(pair.second, &status, 0), pair.second);
        EXPECT_EQ(outcome(pair, pair.second), "handedOver");
        EXPECT_TRUE(eventually([&] {
            return zentrova::testing::fileText(pair.folder / ("reopens-" + std::to_string(pair.first))) ==
                   "1";
        }));
        writeFile(pair.folder / "stop", "");
        ASSERT_EQ(::waitpid(pair.first, &status, 0), pair.first);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

TEST(SingleInstanceTest, StartsRacingOnOneFolderMakeOneInstanceWhoseSocketOutlivesTheOthers) {
    zentrova::testing::TempDir dir("instance-race");
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        environment.emplace_back(*e);
    environment.push_back("ZENTROVA_INSTANCE_CHILD=" + dir.path().string());
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=SingleInstanceChild.Start";
    std::vector<char*> argv{self.data(), filter.data(), nullptr};
    std::vector<pid_t> children(3);
    for (auto& child : children)
        ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    writeFile(dir / "go", "");

    auto outcome = [&](pid_t child) {
        return zentrova::testing::fileText(dir / ("outcome-" + std::to_string(child)));
    };
    ASSERT_TRUE(eventually([&] {
        for (pid_t child : children)
            if (outcome(child).empty())
                return false;
        return true;
    }));
    pid_t winner = -1;
    std::multiset<std::string> outcomes;
    for (pid_t child : children) {
        outcomes.insert(outcome(child));
        if (outcome(child) == "first")
            winner = child;
    }
    ASSERT_EQ(outcomes, (std::multiset<std::string>{"first", "handedOver", "handedOver"}));
    // The others end with 0, and each of their starts reached the one that runs.
    for (pid_t child : children) {
        if (child == winner)
            continue;
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const auto reopens = [&] {
        return zentrova::testing::fileText(dir / ("reopens-" + std::to_string(winner)));
    };
    EXPECT_TRUE(eventually([&] { return reopens() == "2"; })) << reopens();

    // The socket is still the running one's once the others are gone: a later start reaches it.
    EXPECT_TRUE(fs::exists(dir / "run" / SingleInstance::socketName));
    EXPECT_EQ(SingleInstance(dir / "run").start(), SingleInstance::Start::handedOver);
    EXPECT_TRUE(eventually([&] { return reopens() == "3"; })) << reopens();

    writeFile(dir / "stop", "");
    int status = 0;
    ASSERT_EQ(::waitpid(winner, &status, 0), winner);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The socket went with the instance, and the next start is the one that runs.
    EXPECT_FALSE(fs::exists(dir / "run" / SingleInstance::socketName));
    EXPECT_EQ(SingleInstance(dir / "run").start(), SingleInstance::Start::first);
}

TEST(SingleInstanceTest, ASecondStartHandsOverToTheRunningOne) {
    zentrova::testing::TempDir dir("instance");
    // A socket file left by an instance that ended does not stop the next one.
    { std::ofstream(dir / SingleInstance::socketName) << ""; }
    int reopened = 0;
    {
        SingleInstance running(dir.path());
        ASSERT_EQ(running.start(), SingleInstance::Start::first);
        ASSERT_TRUE(running.listen(platform::MainQueue::shared(), [&] { ++reopened; }));
        struct stat info {};
        ASSERT_EQ(::stat(running.socketPath().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0077, 0u); // owner only
        EXPECT_EQ(zentrova::testing::fileMode(dir.path()) & 0077, 0u);
        // The lock is the folder's own: no file of it that could be removed.
        EXPECT_TRUE(folderLocked(dir.path()));
        EXPECT_FALSE(fs::exists(dir / SingleInstance::lockName));

        auto second = std::async(std::launch::async, [&] { return SingleInstance(dir.path()).start(); });
        ASSERT_TRUE(pumpUntil([&] { return reopened == 1; }));
        EXPECT_EQ(second.get(), SingleInstance::Start::handedOver);
    }
    // The socket goes with the instance.
    EXPECT_FALSE(std::filesystem::exists(dir / SingleInstance::socketName));
    EXPECT_EQ(SingleInstance(dir.path()).start(), SingleInstance::Start::first);
}

TEST(SingleInstanceTest, AFolderTooDeepForASocketStillHandsOverThroughAShortFolderOfTheUsersOwn) {
    zentrova::testing::TempDir dir("instance-deep");
    // A home deep enough that its data folder's socket path passes what a unix socket address takes.
    const auto deep = dir / (std::string(60, 'h') + "/" + std::string(60, 'o') + "/.local/share/Zentrova");
    ASSERT_GE((deep / SingleInstance::socketName).string().size(), sizeof(sockaddr_un::sun_path));
    const auto shortFolder = dir / "s";
    const auto expected = SingleInstance::socketPathFor(deep, shortFolder);
    EXPECT_EQ(expected.parent_path(), shortFolder);
    EXPECT_EQ(SingleInstance::socketPathFor(deep / "." / "", shortFolder), expected)
        << "same folder, same socket";
    EXPECT_NE(SingleInstance::socketPathFor(deep / "other", shortFolder), expected);
    EXPECT_EQ(SingleInstance::socketPathFor(dir.path(), shortFolder), dir / SingleInstance::socketName)
        << "a folder that fits keeps its socket beside the lock";

    int reopened = 0;
    {
        SingleInstance running(deep, shortFolder);
        ASSERT_EQ(running.start(), SingleInstance::Start::first);
        ASSERT_TRUE(running.listen(platform::MainQueue::shared(), [&] { ++reopened; }));
        EXPECT_EQ(running.socketPath(), expected);
        EXPECT_EQ(zentrova::testing::fileMode(shortFolder) & 0077, 0u);
        EXPECT_TRUE(folderLocked(deep));
        auto second =
            std::async(std::launch::async, [&] { return SingleInstance(deep, shortFolder).start(); });
        ASSERT_TRUE(pumpUntil([&] { return reopened == 1; }));
        EXPECT_EQ(second.get(), SingleInstance::Start::handedOver);
    }
    EXPECT_FALSE(fs::exists(expected));
    EXPECT_EQ(SingleInstance(deep, shortFolder).start(), SingleInstance::Start::first);
}

TEST(SingleInstanceTest, ASocketRemovedWhileTheInstanceRunsIsMadeAgainAndTheNextStartHandsOver) {
    zentrova::testing::TempDir dir("instance-removed");
    const auto deep = dir / (std::string(60, 'r') + "/" + std::string(60, 'm'));
    const auto shortFolder = dir / "s";
    struct Case {
        std::string name;
        fs::path folder;
        std::function<void(const SingleInstance&, const fs::path& folder)> remove;
    };
    const auto socketRemoved = [](const SingleInstance& i, const fs::path&) { fs::remove(i.socketPath()); };
    // As a user starting afresh does: the data folder moved aside or removed whole, the application
    // still running on the one it opened.
    const auto folderMoved = [](const SingleInstance&, const fs::path& folder) {
        fs::rename(folder, folder.string() + ".old");
    };
    const auto folderRemoved = [](const SingleInstance&, const fs::path& folder) { fs::remove_all(folder); };
    const std::vector<Case> cases{
        {"the socket beside the lock", dir / "beside", socketRemoved},
        {"the socket in the short folder", deep, socketRemoved},
        // As a clean-up of the temporary folder by age does: the socket, then its folder.
        {"the short folder with the socket", deep,
         [](const SingleInstance& i, const fs::path&) { fs::remove_all(i.socketPath().parent_path()); }},
        {"the socket moved away", deep,
         [&](const SingleInstance& i, const fs::path&) { fs::rename(i.socketPath(), dir / "moved.sock"); }},
        {"the data folder moved aside", dir / "moved", folderMoved},
        {"the data folder removed", dir / "removed", folderRemoved},
        {"the data folder moved aside, the socket in the short folder", deep / "moved", folderMoved},
        {"the data folder removed, the socket in the short folder", deep / "removed", folderRemoved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int reopened = 0;
        SingleInstance running(c.folder, shortFolder);
        ASSERT_EQ(running.start(), SingleInstance::Start::first);
        ASSERT_TRUE(running.listen(platform::MainQueue::shared(), [&] { ++reopened; }));
        c.remove(running, c.folder);
        auto second =
            std::async(std::launch::async, [&] { return SingleInstance(c.folder, shortFolder).start(); });
        ASSERT_TRUE(pumpUntil([&] { return reopened == 1; }));
        EXPECT_EQ(second.get(), SingleInstance::Start::handedOver);
        // The folder at the path is the running instance's, with its socket, owner only (a socket
        // that stayed in the short folder is reached before the folder is made again).
        EXPECT_TRUE(pumpUntil([&] { return folderLocked(c.folder) && fs::exists(running.socketPath()); }));
        EXPECT_EQ(zentrova::testing::fileMode(c.folder) & 0077, 0u);
        EXPECT_EQ(zentrova::testing::fileMode(running.socketPath()) & 0077, 0u);
        EXPECT_EQ(zentrova::testing::fileMode(running.socketPath().parent_path()) & 0077, 0u);
    }
}

TEST(SingleInstanceTest, ARunningInstanceLeavesAloneWhatAnotherPutAtItsSocketsPath) {
    zentrova::testing::TempDir dir("instance-foreign");
    SingleInstance running(dir.path());
    ASSERT_EQ(running.start(), SingleInstance::Start::first);
    ASSERT_TRUE(running.listen(platform::MainQueue::shared(), [] {}));
    fs::remove(running.socketPath());
    // Something bound there before the instance mends its socket: a listener of another program.
    const sockaddr_un address = unixAddress(running.socketPath());
    const int foreign = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(foreign, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    struct stat before {};
    ASSERT_EQ(::lstat(running.socketPath().c_str(), &before), 0);
    platform::MainQueue::shared().runUntil([] { return false; }, 1500ms);
    struct stat after {};
    ASSERT_EQ(::lstat(running.socketPath().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    ::close(foreign);
}

TEST(SingleInstanceTest, AShortFolderThatIsNotTheUsersAloneIsNotListenedIn) {
    zentrova::testing::TempDir dir("instance-short");
    const auto deep = dir / (std::string(60, 'd') + "/" + std::string(60, 'e'));
    const auto elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    struct Case {
        std::string name;
        std::function<fs::path()> make;
    };
    const std::vector<Case> cases{
        {"open to others",
         [&] {
             const auto folder = dir / "open";
             fs::create_directories(folder);
             fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
             return folder;
         }},
        {"a link to another folder",
         [&] {
             const auto folder = dir / "link";
             fs::create_directory_symlink(elsewhere, folder);
             return folder;
         }},
        {"a file", [&] { return dir.write("file", ""); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        const auto folder = make();
        SingleInstance running(deep, folder);
        // The start still runs the application; it only cannot be handed over to.
        EXPECT_EQ(running.start(), SingleInstance::Start::first);
        EXPECT_FALSE(running.listen(platform::MainQueue::shared(), [] {}));
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
}

TEST(SingleInstanceTest, APeerThatConnectsAndSaysNothingHoldsUpNoWorkOfTheMainQueue) {
    zentrova::testing::TempDir dir("instance-quiet");
    SingleInstance running(dir.path());
    ASSERT_EQ(running.start(), SingleInstance::Start::first);
    int reopened = 0;
    ASSERT_TRUE(running.listen(platform::MainQueue::shared(), [&] { ++reopened; }));

    // This peer speaks only from work queued on the main queue after it connected. Were its request
    // waited for on the main queue, that work would wait behind it, and it would be cut off unheard.
    const int late = connectTo(running.socketPath());
    ASSERT_GE(late, 0);
    platform::MainQueue::shared().post(
        [late] { [[maybe_unused]] const auto sent = ::send(late, "reopen\n", 7, MSG_NOSIGNAL); });
    ASSERT_TRUE(pumpUntil([&] { return reopened == 1; }));
    char answer[8] = {};
    EXPECT_EQ(::recv(late, answer, sizeof(answer), 0), 3);
    EXPECT_STREQ(answer, "ok\n");
    ::close(late);

    // One that never speaks is let go, and a start meanwhile is served.
    const int silent = connectTo(running.socketPath());
    ASSERT_GE(silent, 0);
    auto second = std::async(std::launch::async, [&] { return SingleInstance(dir.path()).start(); });
    ASSERT_TRUE(pumpUntil([&] { return reopened == 2; }));
    EXPECT_EQ(second.get(), SingleInstance::Start::handedOver);
    EXPECT_TRUE(pumpUntil([&] { return closedByPeer(silent); }));
    ::close(silent);
    EXPECT_EQ(reopened, 2);
}

TEST(SingleInstanceTest, TerminationSignalsArriveOnTheMainQueue) {
    std::atomic<int> calls{0};
    {
        TerminationSignals signals(platform::MainQueue::shared(), [&] { ++calls; });
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_TRUE(pumpUntil([&] { return calls == 1; }));
        ASSERT_EQ(::raise(SIGINT), 0);
        ASSERT_TRUE(pumpUntil([&] { return calls == 2; }));
    }
    EXPECT_EQ(calls, 2);
}
