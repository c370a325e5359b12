// A start of the single instance and nothing else of the application, for the instance's tests that
// run many starts at once as processes: far lighter than a start of the whole test binary. Told by
// its environment which folder to start on and what to do once it runs; it writes what its start
// decided into the test's scratch folder (ZENTROVA_INSTANCE_CHILD), in files named after its pid.
//
// ZENTROVA_INSTANCE_FOLDER          the data folder (else the one the application would take)
// ZENTROVA_INSTANCE_FOLDER_ANSWER   only write the folder the application would take to this file
// ZENTROVA_INSTANCE_UID             the user to start as, where the probe starts as root
// ZENTROVA_INSTANCE_PATIENCE_MS     the start's patience
// ZENTROVA_INSTANCE_STARTUP_MS      how long the copy takes before it serves (300 ms)
// ZENTROVA_INSTANCE_QUIT_MS         how long its quit holds it once told to quit
// ZENTROVA_INSTANCE_NO_KEYRING, ZENTROVA_INSTANCE_NO_TABLE   refuse those system calls
// ZENTROVA_INSTANCE_NO_KILL         refuse kill and pidfd_send_signal (EPERM), as a sandbox's filter does
// ZENTROVA_INSTANCE_OLDER_KERNEL    answer PIDFD_GET_INFO with ENOTTY, as kernels before Linux 6.13 do:
//                                   the kernel does not say whose a process is
// ZENTROVA_INSTANCE_SIGNAL_SCOPE    start in a Landlock domain scoped for signals, as the sandboxes of
//                                   terminals and agents run their programs
// ZENTROVA_INSTANCE_STEP_MS         a pause at each step of a replacement of the lock file
// ZENTROVA_INSTANCE_KILL_AT         the step of a replacement at which the probe kills itself
// ZENTROVA_INSTANCE_WAIT_AT         the step of a replacement at which the probe writes at-<step>-<pid>
//                                   and waits for "on" in its scratch folder
// ZENTROVA_INSTANCE_MOUNT_NS        a mount namespace to enter first (as root): one the test mounted in
// ZENTROVA_INSTANCE_READ_ONLY       a folder to see read-only (as root, in a mount namespace of its own)
// ZENTROVA_INSTANCE_HOLD            instead of a start, open this file and hold its lock until stopped
// ZENTROVA_INSTANCE_UNDUMPABLE      run not dumpable (as a program with a file capability does): its
//                                   descriptors are out of the reach of the user's other processes
// ZENTROVA_INSTANCE_USER_NS         start in a user namespace of its own that maps the user to 0, as
//                                   `unshare -r` and rootless containers start programs; "same" maps
//                                   the user to itself and no other user
// ZENTROVA_INSTANCE_NET_NS          start in a user namespace and a network namespace of its own, as
//                                   `unshare -r -n` does: no copy's names can be reached from there;
//                                   "pid" adds a pid namespace and a /proc of its own, as
//                                   `unshare -r -n -p -f --mount-proc` does
// ZENTROVA_INSTANCE_EXEC            once the user, run this program (a copy of the probe) in its place
// ZENTROVA_INSTANCE_LOOK            instead of a start, look as "--is-running" ("is-running") or
//                                   "--hand-over" ("hand-over") do: "none", "running" or "unanswered"

#include "app/tests/InstanceProbe/InstanceProbe.hpp"

#include "app/AppMain/InstanceLock.hpp"
#include "app/AppMain/SingleInstance.hpp"
#include "platform/process/ProcessHandle.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sched.h>
#include <string>
#include <sys/auxv.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using zentrova::app::SingleInstance;

namespace {

/// Says that this start got to `step` of a replacement (at-<step>-<pid> in `scratch`) and waits, at
/// most a minute, until the test writes "on" there.
void waitAtStep(const fs::path& scratch, const char* step) {
    const auto at = scratch / ("at-" + std::string(step) + "-" + std::to_string(::getpid()));
    std::ofstream(at.string() + ".partial").flush();
    fs::rename(at.string() + ".partial", at);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!fs::exists(scratch / "on") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

namespace zentrova::app::instance_lock_seam {

void atStep(Step step) {
    static const char* const names[] = {"made", "locked", "claimed", "exchanged", "unclaimed"};
    const char* pause = std::getenv("ZENTROVA_INSTANCE_STEP_MS");
    if (pause != nullptr)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(pause)));
    const char* killAt = std::getenv("ZENTROVA_INSTANCE_KILL_AT");
    if (killAt != nullptr && std::string(killAt) == names[static_cast<int>(step)])
        ::raise(SIGKILL);
    const char* waitAt = std::getenv("ZENTROVA_INSTANCE_WAIT_AT");
    const char* scratch = std::getenv("ZENTROVA_INSTANCE_CHILD");
    if (waitAt != nullptr && scratch != nullptr && std::string(waitAt) == names[static_cast<int>(step)])
        waitAtStep(fs::path(scratch), names[static_cast<int>(step)]);
}

std::optional<bool> ownersAlone(const struct stat&) {
    return std::nullopt;
}

} // namespace zentrova::app::instance_lock_seam

namespace {

const char* variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

void writeFile(const fs::path& path, const std::string& text) {
    const auto partial = path.string() + ".partial";
    std::ofstream(partial) << text;
    fs::rename(partial, path);
}

template <typename F>
bool eventually(F&& condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

/// Enters the mount namespace at `path` (a /proc/<pid>/ns/mnt).
bool enterMounts(const char* path) {
    const int ns = ::open(path, O_RDONLY | O_CLOEXEC);
    const bool entered = ns >= 0 && ::setns(ns, CLONE_NEWNS) == 0;
    if (ns >= 0)
        ::close(ns);
    return entered;
}

/// Sees `folder` read-only from here on, in a mount namespace of this process's own.
bool seeReadOnly(const char* folder) {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(folder, folder, nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, folder, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

/// Becomes user `uid` (from root).
bool becomeUser(const char* uid) {
    const auto user = static_cast<uid_t>(std::atol(uid));
    return ::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0;
}

/// Enters a user namespace of its own in which this user is 0 (its group too), as `unshare -r` does,
/// or (`same`) is itself.
bool enterOwnUserNamespace(bool same) {
    const auto uid = std::to_string(::getuid());
    const auto gid = std::to_string(::getgid());
    const auto inside = [&](const std::string& id) { return same ? id : std::string("0"); };
    if (::unshare(CLONE_NEWUSER) != 0)
        return false;
    const auto put = [](const char* file, const std::string& text) {
        std::ofstream out(file);
        out << text;
        out.flush();
        return static_cast<bool>(out);
    };
    return put("/proc/self/setgroups", "deny") &&
           put("/proc/self/uid_map", inside(uid) + " " + uid + " 1\n") &&
           put("/proc/self/gid_map", inside(gid) + " " + gid + " 1\n");
}

/// Goes on in a child that is the first process of a pid namespace of its own with a /proc of that
/// namespace mounted, as `unshare -p -f --mount-proc` starts a program: true in that child, false
/// where it could not be made. This process ends with the child's status, by the system call itself:
/// once the namespace's first process has ended it can start no other, and the leak check that even
/// `_exit` runs under the sanitizers would start one. The child's files are named after its pid there.
bool startInOwnPidNamespace() {
    if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
        return ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ::syscall(SYS_exit_group, WIFEXITED(status) ? WEXITSTATUS(status) : 3);
    return false;
}

/// Runs `program` in this process's place with the environment less the variables that brought it
/// here; returns only where it could not.
void execInstead(const char* program) {
    std::vector<std::string> kept;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (text.rfind("ZENTROVA_INSTANCE_EXEC=", 0) != 0 && text.rfind("ZENTROVA_INSTANCE_UID=", 0) != 0)
            kept.push_back(text);
    }
    std::vector<char*> environment;
    for (auto& text : kept)
        environment.push_back(text.data());
    environment.push_back(nullptr);
    char* arguments[] = {const_cast<char*>(program), nullptr};
    ::execve(program, arguments, environment.data());
}

} // namespace

int main() {
    // As the application's main does, before any thread.
    zentrova::platform::QueuedSignals::reserve();
    const pid_t parent = ::getppid();
    if (const char* ns = variable("ZENTROVA_INSTANCE_MOUNT_NS"); ns != nullptr && !enterMounts(ns))
        return 3;
    if (const char* folder = variable("ZENTROVA_INSTANCE_READ_ONLY");
        folder != nullptr && !seeReadOnly(folder))
        return 3;
    if (const char* uid = variable("ZENTROVA_INSTANCE_UID");
        uid != nullptr && ::geteuid() == 0 && !becomeUser(uid))
        return 3;
    if (const char* program = variable("ZENTROVA_INSTANCE_EXEC")) {
        execInstead(program);
        return 3;
    }
    // A change of user clears the parent's-death signal and makes the process undumpable (its /proc
    // entry root's): both are set afterwards, as for a program the user started. A program run with a
    // file capability stays as the kernel made it (not dumpable), and so does one told to.
    const bool dumpable = variable("ZENTROVA_INSTANCE_UNDUMPABLE") == nullptr && ::getauxval(AT_SECURE) == 0;
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::prctl(PR_SET_DUMPABLE, dumpable ? 1 : 0) != 0 ||
        ::getppid() != parent)
        return 3;
    if (const char* ns = variable("ZENTROVA_INSTANCE_USER_NS");
        ns != nullptr && !enterOwnUserNamespace(std::string(ns) == "same"))
        return 3;
    if (variable("ZENTROVA_INSTANCE_NET_NS") != nullptr &&
        (!enterOwnUserNamespace(false) || ::unshare(CLONE_NEWNET) != 0))
        return 3;
    if (const char* ns = variable("ZENTROVA_INSTANCE_NET_NS");
        ns != nullptr && std::string(ns) == "pid" && !startInOwnPidNamespace())
        return 3;
    if (const char* answer = variable("ZENTROVA_INSTANCE_FOLDER_ANSWER")) {
        writeFile(answer, SingleInstance::defaultDirectory().string());
        return 0;
    }
    const char* scratch = variable("ZENTROVA_INSTANCE_CHILD");
    if (scratch == nullptr)
        return 2;
    const fs::path dir(scratch);
    const auto pid = std::to_string(::getpid());
    // As in a container whose system-call filter refuses the kernel's keyring, or netlink.
    if (variable("ZENTROVA_INSTANCE_NO_KEYRING") != nullptr &&
        !zentrova::app::instance_probe::refuseTheKeyring())
        return 3;
    if (variable("ZENTROVA_INSTANCE_NO_TABLE") != nullptr &&
        !zentrova::app::instance_probe::refuseTheSocketTable())
        return 3;
    // As in a sandbox that lets it signal no other process, by a filter or a Landlock scope.
    if (variable("ZENTROVA_INSTANCE_NO_KILL") != nullptr && !zentrova::app::instance_probe::refuseSignals())
        return 3;
    if (variable("ZENTROVA_INSTANCE_OLDER_KERNEL") != nullptr &&
        !zentrova::testing::answerPidfdInfoAsOlderKernels())
        return 3;
    if (variable("ZENTROVA_INSTANCE_SIGNAL_SCOPE") != nullptr &&
        !zentrova::app::instance_probe::scopeSignals())
        return 3;
    if (!eventually([&] { return fs::exists(dir / "go"); }, std::chrono::seconds(60)))
        return 4;
    const auto stopped = [&] { return fs::exists(dir / "stop"); };
    if (const char* file = variable("ZENTROVA_INSTANCE_HOLD")) {
        // As another program holds a lock file it opened: open as far as its mode lets, then locked.
        const int held = ::open(file, O_RDONLY | O_CLOEXEC);
        if (held < 0 || ::flock(held, LOCK_EX) != 0)
            return 5;
        writeFile(dir / ("held-" + pid), "");
        eventually(stopped, std::chrono::seconds(120));
        return 0;
    }
    // The probe's own queue, made before the instance that listens on it, so it outlives its waits.
    zentrova::platform::MainQueue queue;
    // Given a sandbox, the start takes the folder the application would; given a folder, that one.
    const char* given = variable("ZENTROVA_INSTANCE_FOLDER");
    SingleInstance instance(given != nullptr ? fs::path(given)
                            : variable("ZENTROVA_TEST_SANDBOX") != nullptr
                                ? SingleInstance::defaultDirectory()
                                : dir / "run");
    const auto began = std::chrono::steady_clock::now();
    const char* patience = variable("ZENTROVA_INSTANCE_PATIENCE_MS");
    if (const char* look = variable("ZENTROVA_INSTANCE_LOOK")) {
        const bool showIt = std::string(look) == "hand-over";
        const auto presence = patience != nullptr
                                  ? instance.look(showIt, std::chrono::milliseconds(std::atol(patience)))
                                  : instance.look(showIt);
        if (presence == SingleInstance::Presence::unanswered)
            writeFile(dir / ("message-" + pid), instance.unansweredMessage());
        writeFile(dir / ("outcome-" + pid), presence == SingleInstance::Presence::none      ? "none"
                                            : presence == SingleInstance::Presence::running ? "running"
                                                                                            : "unanswered");
        return 0;
    }
    const auto outcome = patience != nullptr ? instance.start(std::chrono::milliseconds(std::atol(patience)))
                                             : instance.start();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    writeFile(dir / ("took-" + pid), std::to_string(took.count()));
    if (outcome == SingleInstance::Start::unanswered)
        writeFile(dir / ("message-" + pid), instance.unansweredMessage());
    else if (outcome == SingleInstance::Start::first)
        writeFile(dir / ("warning-" + pid), instance.lockWarning() + instance.searchWarning());
    writeFile(dir / ("outcome-" + pid), zentrova::app::instance_probe::outcomeName(outcome));
    if (outcome != SingleInstance::Start::first)
        return 0;
    {
        std::string names;
        for (const auto& name : instance.names())
            names += name + "\n";
        writeFile(dir / ("names-" + pid), names);
    }
    const char* startUp = variable("ZENTROVA_INSTANCE_STARTUP_MS");
    std::this_thread::sleep_for(std::chrono::milliseconds(startUp != nullptr ? std::atol(startUp) : 300));
    int reopens = 0;
    instance.listen(queue, [&] { writeFile(dir / ("reopens-" + pid), std::to_string(++reopens)); });
    writeFile(dir / ("listening-" + pid), "");
    // The queue wakes for its own work only: the stop file is looked for at least every 50 ms.
    const auto told = [&] { return fs::exists(dir / "stop") || fs::exists(dir / "quit"); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!told() && std::chrono::steady_clock::now() < deadline)
        queue.runUntil(told, std::chrono::milliseconds(50));
    if (!fs::exists(dir / "quit"))
        return 0;
    instance.stopServing();
    writeFile(dir / ("quitting-" + pid), "");
    const char* quit = variable("ZENTROVA_INSTANCE_QUIT_MS");
    std::this_thread::sleep_for(std::chrono::milliseconds(quit != nullptr ? std::atol(quit) : 0));
    return 0;
}
