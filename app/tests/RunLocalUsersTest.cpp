// scripts/run-local decides as the binary does whether a start runs, and asks it before it writes
// anything. As root with the user's HOME and run folder (as `sudo -E` leaves them) a start ends at
// once with status 1 and one line saying whose folder it is, and leaves the run folder as the user
// left it: just made, kept from the user's last run (also with a data folder of root's that an
// earlier start as root left in it), or with the user's copy and relay running on it. A uid without a line in
// the password database (a container started with `--user <uid>`) runs, its home the one HOME names (also
// "/"), handed to the application as the home the run folder was judged against, or is told why it cannot
// (no HOME, no session bus). Where the binary ends a start with its own line (status 1), that line is all
// the start says.

#include "app/AppMain/RuntimeFolder.hpp"
#include "app/AppMain/SingleInstance.hpp"
#include "app/Daemon/DaemonEnvironment.hpp"
#include "app/tests/AgentsTestSupport.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/process/Spawn.hpp"
#include "testing/FolderModes.hpp"
#include "testing/PrivateTmp.hpp"
#include "testing/UsersProcess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zentrova::app::run_local_users {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zentrova::testing::fileText;
using zentrova::testing::folderOf;
using zentrova::testing::namesIn;
using zentrova::testing::TestEnvironment;
using zentrova::testing::UsersProcess;

/// The user whose run folder it is.
constexpr uid_t usersUid = 65534;
/// A uid that a container may run as without a line in the password database.
constexpr uid_t unlistedUid = 4321;

/// A scratch folder that other users may pass through, as the folders above a home of 0755 are.
struct Scratch {
    zentrova::testing::TempDir dir{"run-local-users"};
    zentrova::testing::PassableFolders passable{dir.path()};
    fs::path operator/(const std::string& name) const { return dir / name; }
};

std::string runLocalScript() {
    return (TestEnvironment::sourceDir() / "scripts/run-local").string();
}

/// scripts/run-local with exactly `env`, as this test's user.
platform::CommandOutcome startRunLocal(const std::map<std::string, std::string>& env,
                                       std::chrono::milliseconds limit = 60s) {
    return platform::BoundedCommandProcess::run(runLocalScript(), {}, env, limit);
}

/// scripts/run-local with exactly `env` as `uid` (its groups dropped), in a pid namespace of its
/// own whose first process it is: everything it starts ends with it, and with the test.
platform::CommandOutcome startRunLocalAs(uid_t uid, const std::map<std::string, std::string>& env) {
    const auto id = std::to_string(uid);
    return platform::BoundedCommandProcess::run(
        "/usr/bin/unshare",
        {"--pid", "--fork", "--kill-child", "--mount-proc", "--", "/usr/bin/setpriv", "--reuid=" + id,
         "--regid=" + id, "--clear-groups", "--pdeathsig=SIGKILL", "--", runLocalScript()},
        env, 60s);
}

/// The user's relay on the run folder's relay state, its output in `log`: it says it is ready once
/// it listens.
std::unique_ptr<UsersProcess> usersRelay(const fs::path& run, const fs::path& log) {
    const auto node =
        platform::findExecutable("node", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
    if (!node)
        return nullptr;
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::vector<std::string> arguments{
        *node,         (TestEnvironment::sourceDir() / "testing/relay/server.js").string(),
        "--port",      "0",
        "--host",      "127.0.0.1",
        "--state-dir", (run / "relay").string()};
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    auto relay = std::make_unique<UsersProcess>(
        [&](const std::function<void()>&) {
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        },
        usersUid);
    ::close(out);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (fileText(log).find("relay listening on") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && relay->alive())
        std::this_thread::sleep_for(50ms);
    return relay;
}

/// The entries of `folder`, itself among them, each with its owner, mode, size and the times of its
/// last change: a start that made, wrote, chmod'ed or chown'ed anything there changes
/// the list.
std::map<std::string, std::string> entriesUnder(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    const auto add = [&](const fs::path& path) {
        struct stat found {};
        if (::lstat(path.c_str(), &found) != 0)
            return;
        entries[path.string()] =
            "uid " + std::to_string(found.st_uid) + " mode " + std::to_string(found.st_mode) + " size " +
            std::to_string(found.st_size) + " mtime " + std::to_string(found.st_mtim.tv_sec) + "." +
            std::to_string(found.st_mtim.tv_nsec) + " ctime " + std::to_string(found.st_ctim.tv_sec) + "." +
            std::to_string(found.st_ctim.tv_nsec);
    };
    add(folder);
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
         it.increment(error))
        add(it->path());
    return entries;
}

/// What changed from `before` to `after`, one line an entry.
std::string changesBetween(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after) {
    std::string changes;
    for (const auto& [path, was] : before) {
        const auto now = after.find(path);
        if (now == after.end())
            changes += path + ": gone\n";
        else if (now->second != was)
            changes += path + ": " + was + " -> " + now->second + "\n";
    }
    for (const auto& [path, is] : after)
        if (before.count(path) == 0)
            changes += path + ": new, " + is + "\n";
    return changes;
}

/// The lines of `text` (each ended by a newline; a last one without counts as well).
std::vector<std::string> lineByLine(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

/// The one-machine run of `app` on the run folder `run` from a shell whose home is `home`, with a
/// display and a bus given (so the script starts neither) and the runtime folder `runtime`.
std::map<std::string, std::string> oneMachineStart(const fs::path& run, const fs::path& app,
                                                   const fs::path& home, const fs::path& runtime) {
    return {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
            {"HOME", home.string()},
            {"DISPLAY", ":97"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime / "no-bus").string()},
            {"XDG_RUNTIME_DIR", runtime.string()},
            {"LOCAL_RELAY", "1"},
            {"ZENTROVA_LOCAL_RUN", run.string()},
            {"ZENTROVA_APP", app.string()}};
}

TEST(RunLocalUsersTest, AsRootOnTheUsersRunFolderAStartEndsAtOnceWithOneLineAndWritesNothingThere) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a start as root on another user's run folder needs root";
    const auto binary = TestEnvironment::buildDir() / "app/zentrova";
    ASSERT_TRUE(fs::exists(binary)) << binary;
    enum class Kept { justMade, lastRun, rootsDataFolder, copyRunning };
    struct Case {
        const char* name;
        Kept kept;
    };
    for (const auto& [name, kept] :
         {Case{"a run folder the user has just made", Kept::justMade},
          Case{"the run folder of the user's last run", Kept::lastRun},
          Case{"a data folder of root's left in it by an earlier start as root", Kept::rootsDataFolder},
          Case{"the user's copy and relay running on it", Kept::copyRunning}}) {
        SCOPED_TRACE(name);
        const Scratch scratch;
        const auto home = folderOf(scratch / "home", usersUid);
        const auto run = home / "local-run";
        const auto dataFolder = run / "tmp/sandbox/home/.local/share/Zentrova";
        std::unique_ptr<UsersProcess> copy;
        std::unique_ptr<UsersProcess> relay;
        if (kept == Kept::justMade) {
            folderOf(run, usersUid);
        } else {
            // The user's own start, whose application makes its data folder and ends at once.
            const auto app = zentrova::app::testsupport::writeExecutable(
                scratch / "users-application",
                "#!/bin/sh\ncase \"$1\" in\n--hand-over|--is-running) exit 3;;\nesac\n"
                "umask 077\nmkdir -p \"$ZENTROVA_TEST_SANDBOX/home/.local/share/Zentrova\"\n");
            const auto made = startRunLocalAs(
                usersUid, oneMachineStart(run, app, home, folderOf(scratch / "users-runtime", usersUid)));
            ASSERT_EQ(made.exitCode, 0) << made.standardOutput << made.standardError;
            ASSERT_TRUE(fs::is_directory(dataFolder)) << made.standardOutput << made.standardError;
        }
        if (kept == Kept::rootsDataFolder) {
            ASSERT_EQ(::chown(dataFolder.c_str(), 0, 0), 0);
        }
        if (kept == Kept::copyRunning) {
            copy = std::make_unique<UsersProcess>(
                [&](const std::function<void()>& ready) {
                    SingleInstance instance(dataFolder);
                    if (instance.start(5s) != SingleInstance::Start::first)
                        ::_exit(2);
                    ready();
                    while (true)
                        ::pause();
                },
                usersUid);
            ASSERT_TRUE(copy->ready());
            relay = usersRelay(run, scratch / "users-relay.log");
            ASSERT_TRUE(relay && relay->alive()) << fileText(scratch / "users-relay.log");
        }
        const auto before = entriesUnder(run);

        // Root's start with the user's HOME and run folder, its environment otherwise kept.
        auto env = DaemonEnvironment::processEnvironment();
        for (const char* variable :
             {"WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            env.erase(variable);
        for (const auto& [variable, value] :
             oneMachineStart(run, binary, home, folderOf(scratch / "root-runtime", 0)))
            env[variable] = value;
        const auto started = std::chrono::steady_clock::now();
        const auto outcome = startRunLocal(env, 30s);
        const auto took = std::chrono::steady_clock::now() - started;

        EXPECT_EQ(outcome.exitCode, 1) << outcome.standardOutput << outcome.standardError;
        EXPECT_LT(took, 20s) << outcome.standardOutput << outcome.standardError;
        EXPECT_EQ(outcome.standardOutput, "");
        const auto lines = lineByLine(outcome.standardError);
        EXPECT_EQ(lines.size(), 1u) << outcome.standardError;
        const auto line = lines.empty() ? std::string() : lines.front();
        EXPECT_NE(line.find(run.string()), std::string::npos) << line;
        EXPECT_NE(line.find("uid 65534"), std::string::npos) << line;
        EXPECT_EQ(changesBetween(before, entriesUnder(run)), "");
        if (copy) {
            EXPECT_TRUE(copy->alive());
            EXPECT_TRUE(relay->alive()) << fileText(scratch / "users-relay.log");
        }
    }
}

TEST(RunLocalUsersTest, AUidWithoutAPasswordLineRunsWithTheHomeHOMENamesOrIsToldWhy) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a start as a uid other than the test's needs root";
    if (::getpwuid(unlistedUid) != nullptr)
        GTEST_SKIP() << "uid " << unlistedUid << " has a line in the password database here";
    // A start that runs hands the application the home it judged the run folder against; one that
    // cannot runs nothing and says why in one line of its own.
    struct Case {
        const char* name;
        /// HOME as the start gets it: a folder of the uid's own, "/", or not set.
        enum class Home { own, root, none } home;
        bool bus;
        bool localRelay;
        /// The words of the one line of a start that ends with 1; none for one that runs.
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"HOME names its home", Case::Home::own, true, true, {}},
        {"HOME=/, as a container gives a uid it does not know", Case::Home::root, true, true, {}},
        {"without HOME", Case::Home::none, true, true, {"uid 4321", "HOME", "password database"}},
        {"without a session bus",
         Case::Home::own,
         false,
         true,
         {"uid 4321", "password database", "no private session bus", "DBUS_SESSION_BUS_ADDRESS"}},
        {"without a session bus or the local relay",
         Case::Home::own,
         false,
         false,
         {"uid 4321", "password database", "no private session bus", "DBUS_SESSION_BUS_ADDRESS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scratch scratch;
        const auto own = folderOf(scratch / "unlisted", unlistedUid);
        const auto run = own / "local-run";
        const auto launched = own / "launched-environment";
        const auto runtime = folderOf(own / "runtime", unlistedUid);
        const auto app = zentrova::app::testsupport::writeExecutable(
            scratch / "application",
            "#!/bin/sh\ncase \"$1\" in\n--hand-over|--is-running) exit 3;;\nesac\nenv -0 > '" +
                launched.string() + "'\n");
        const std::string home = c.home == Case::Home::own ? (own / "home").string() : "/";
        auto env = oneMachineStart(run, app, home, runtime);
        if (c.home == Case::Home::none)
            env.erase("HOME");
        if (!c.bus)
            env.erase("DBUS_SESSION_BUS_ADDRESS");
        if (!c.localRelay)
            env.erase("LOCAL_RELAY");
        const auto outcome = startRunLocalAs(unlistedUid, env);
        if (c.told.empty()) {
            EXPECT_EQ(outcome.exitCode, 0) << outcome.standardOutput << outcome.standardError;
            const auto seen = zentrova::testing::nulSeparatedEnvironment(fileText(launched));
            const auto given = [&](const std::string& name) {
                const auto found = seen.find(name);
                return found == seen.end() ? std::string("(not given)") : found->second;
            };
            EXPECT_EQ(given("HOME"), (run / "user").string());
            EXPECT_EQ(given("ZENTROVA_REAL_HOME"), home);
            // Everything the start made is the user's.
            std::error_code error;
            for (auto it = fs::recursive_directory_iterator(run, error); !error && it != fs::end(it);
                 it.increment(error)) {
                struct stat found {};
                EXPECT_EQ(::lstat(it->path().c_str(), &found), 0);
                EXPECT_EQ(found.st_uid, unlistedUid) << it->path();
            }
        } else {
            EXPECT_EQ(outcome.exitCode, 1) << outcome.standardOutput << outcome.standardError;
            EXPECT_EQ(outcome.standardOutput, "");
            const auto lines = lineByLine(outcome.standardError);
            EXPECT_EQ(lines.size(), 1u) << outcome.standardError;
            const auto line = lines.empty() ? std::string() : lines.front();
            for (const auto& word : c.told)
                EXPECT_NE(line.find(word), std::string::npos) << line;
            // Nothing written or started: no run folder, no relay, no application.
            EXPECT_FALSE(fs::exists(run));
            EXPECT_FALSE(fs::exists(launched));
            EXPECT_TRUE(fs::is_empty(runtime));
        }
    }
}

TEST(RunLocalUsersTest, WhereTheBinaryEndsAStartWithItsOwnLineThatLineIsAllTheStartSays) {
    // The binary's place is taken by a program that answers the `n`th `--hand-over` with a line of
    // its own and status 1 (a copy that does not answer, in a Chinese session), and none before.
    struct Case {
        const char* name;
        int n;
    };
    for (const auto& [name, n] :
         {Case{"at the first question", 1}, Case{"asked again under start.lock", 2}}) {
        SCOPED_TRACE(name);
        zentrova::testing::TempDir dir("run-local-line");
        const auto run = dir / "local-run";
        const auto launched = dir / "launched";
        const std::string line = "zentrova: 运行中的 Zentrova（进程 4242）没有回答";
        const auto app = zentrova::app::testsupport::writeExecutable(
            dir / "application", "#!/bin/sh\ncount='" + (dir / "asked").string() +
                                     "'\ncase \"$1\" in\n"
                                     "--hand-over) echo x >> \"$count\"\n"
                                     "  [ \"$(wc -l < \"$count\")\" -ge " +
                                     std::to_string(n) + " ] || exit 3\n  echo '" + line +
                                     "' >&2; exit 1;;\n--is-running) exit 3;;\nesac\ntouch '" +
                                     launched.string() + "'\n");
        const auto outcome = startRunLocal(oneMachineStart(run, app, dir / "user", dir.path()));
        EXPECT_EQ(outcome.exitCode, 1) << outcome.standardOutput << outcome.standardError;
        EXPECT_EQ(outcome.standardError, line + "\n");
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_FALSE(fs::exists(launched));
        EXPECT_FALSE(fs::exists(run / "relay.log"));
    }
}

TEST(RunLocalUsersTest, TheRuntimeFolderAStartMakesIsNamedByTheUsersUidAlsoInAUserNamespaceOfItsOwn) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a start as another user with a /tmp of its own needs root";
    // Given no runtime folder, a start makes the user's own in /tmp. Under `unshare -r` the user is 0,
    // yet the folder is named by the user's uid outside: such a start makes nothing in root's name,
    // which root's own starts would then refuse as another user's. The starts see a /tmp of the
    // test's, mounted over the real one in a mount namespace of their own (the source and build trees
    // still at their own paths in it, also where they lie under /tmp), which holds the user's home and
    // the program that takes the application's place: it says which runtime folder it was given and
    // ends the start.
    const Scratch scratch;
    const auto id = std::to_string(usersUid);
    const fs::path seen = "/tmp/test";
    const auto asUser = [&](const fs::path& tmp, const std::vector<std::string>& command) {
        // A pid namespace whose first process it is (everything it starts ends with it), the test's
        // /tmp over the real one (the checkout in sight, wherever it lies), then the user.
        const zentrova::testing::PrivateTmp privateTmp(tmp);
        std::vector<std::string> arguments{"--pid", "--fork", "--kill-child", "--mount-proc", "--"};
        for (const auto& step : {privateTmp.step(), std::vector<std::string>{
                                                        "/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id,
                                                        "--clear-groups", "--pdeathsig=SIGKILL", "--"}})
            arguments.insert(arguments.end(), step.begin(), step.end());
        arguments.insert(arguments.end(), command.begin(), command.end());
        auto env = oneMachineStart(seen / "home/local-run", seen / "application", seen / "home", seen);
        env.erase("XDG_RUNTIME_DIR");
        return platform::BoundedCommandProcess::run("/usr/bin/unshare", arguments, env, 60s);
    };
    struct Case {
        const char* name;
        std::vector<std::string> command;
        /// Whether the start can tell the user's uid outside its namespace, and names a runtime folder.
        bool named = true;
    };
    const Case cases[] = {
        {"a start as the user", {runLocalScript()}},
        {"a start under unshare -r", {"/usr/bin/unshare", "-r", "--", runLocalScript()}},
        {"a start under unshare -r -m with an empty /proc",
         {"/usr/bin/unshare", "-r", "-m", "--", "/bin/sh", "-c", "mount -t tmpfs none /proc && exec \"$0\"",
          runLocalScript()},
         false},
    };
    int index = 0;
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        const auto tmp = scratch / ("tmp-" + std::to_string(index++));
        fs::create_directories(tmp);
        ::chmod(tmp.c_str(), 01777);
        folderOf(tmp / "test/home", usersUid);
        zentrova::app::testsupport::writeExecutable(
            tmp / "test/application",
            "#!/bin/sh\necho \"runtime folder: ${XDG_RUNTIME_DIR:-none}\" >&2\nexit 1\n");
        if (one.command.size() > 1 &&
            asUser(tmp, {"/usr/bin/unshare", "-r", "--", "/bin/true"}).exitCode != 0) {
            std::cout << "[  SKIPPED ] " << one.name << ": the machine refuses the user a user namespace\n";
            continue;
        }
        const auto outcome = asUser(tmp, one.command);
        EXPECT_EQ(outcome.exitCode, 1) << outcome.standardOutput << outcome.standardError;
        if (!one.named) {
            // Nothing says which uid the user has outside: nothing is made in a uid's name.
            EXPECT_EQ(
                outcome.standardError,
                "run-local: not making a runtime folder: /proc/self/uid_map does not say which uid this "
                "user has outside its user namespace\nruntime folder: none\n");
            EXPECT_EQ(namesIn(tmp), std::vector<std::string>{"test"});
            continue;
        }
        EXPECT_EQ(outcome.standardError, "runtime folder: /tmp/zentrova-runtime-" + id + "\n");
        EXPECT_EQ(namesIn(tmp), (std::vector<std::string>{"test", "zentrova-runtime-" + id}));
        struct stat made {};
        EXPECT_EQ(::lstat((tmp / ("zentrova-runtime-" + id)).c_str(), &made), 0);
        EXPECT_EQ(made.st_uid, usersUid);
        EXPECT_EQ(made.st_mode & 07777, 0700u);
    }
}

TEST(RunLocalUsersTest, TheApplicationNamesTheRuntimeFolderByTheUsersUidOutsideItsUserNamespace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a process of another user in a user namespace the test maps needs root";
    // As run-local names it: by the uid this process's uid_map maps its uid to.
    struct Case {
        const char* name;
        uid_t user;
        /// The uid_map the test writes for the child's user namespace; none: the child makes none.
        std::string map;
        uid_t inside;
        /// Whether the child then sees an empty /proc (a tmpfs over it in a mount namespace of its own),
        /// so that no map can be read.
        bool noProc = false;
        /// Whether a runtime folder is named: only where the map says the uid outside.
        bool named = true;
    };
    const Case cases[] = {
        {"no user namespace of its own", usersUid, "", usersUid},
        {"the user mapped to 0, as by unshare -r", usersUid, "0 65534 1\n", 0},
        {"a range of uids mapped, as a rootless container maps its own", unlistedUid, "0 4300 100\n", 21},
        {"a map that leaves the user out", unlistedUid, "0 0 1\n", 65534, false, false},
        {"no /proc to read the map in", usersUid, "0 65534 1\n", 0, true, false},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        int go[2], said[2];
        ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
        UsersProcess child(
            [&](const std::function<void()>& ready) {
                if (!one.map.empty() && ::unshare(CLONE_NEWUSER) != 0)
                    ::_exit(2);
                ready();
                char byte = 0;
                if (::read(go[0], &byte, 1) != 1)
                    ::_exit(2);
                if (one.noProc && (::unshare(CLONE_NEWNS) != 0 ||
                                   ::mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV, nullptr) != 0))
                    ::_exit(2);
                const auto own = RuntimeFolder::usersOwn();
                const auto text = std::to_string(::getuid()) + " " + (own ? own->string() : "none");
                [[maybe_unused]] const auto written = ::write(said[1], text.data(), text.size());
                ::_exit(0);
            },
            one.user);
        ::close(go[0]);
        ::close(said[1]);
        ASSERT_TRUE(child.ready());
        if (!one.map.empty()) {
            std::ofstream map("/proc/" + std::to_string(child.pid()) + "/uid_map");
            map << one.map;
            map.flush();
            EXPECT_TRUE(map) << "cannot write the child's uid_map";
        }
        EXPECT_EQ(::write(go[1], "", 1), 1);
        ::close(go[1]);
        std::string text(256, '\0');
        const auto got = ::read(said[0], text.data(), text.size());
        ::close(said[0]);
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        EXPECT_EQ(text, std::to_string(one.inside) + " " +
                            (one.named ? "/tmp/zentrova-runtime-" + std::to_string(one.user) : "none"));
    }
}

} // namespace
} // namespace zentrova::app::run_local_users
