#include "testing/TestProcessReaper.hpp"

// Plain system calls only: the watchdog (testing/reaper) is built from this source too, without the
// sanitizers and without the project's libraries, so that it starts in a moment.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/sched.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zentrova::testing {

namespace fs = std::filesystem;

namespace {

/// The bytes of a /proc file of `pid`; empty when it cannot be read (the process ended meanwhile,
/// or is another user's and this one may not look).
std::string procText(pid_t pid, const char* name) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char buffer[16384];
    while (true) {
        const auto got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::string commandOf(pid_t pid) {
    auto command = procText(pid, "comm");
    while (!command.empty() && command.back() == '\n')
        command.pop_back();
    return command;
}

/// The real user of `pid` (the first number of the "Uid:" line of /proc/<pid>/status); nothing when
/// it cannot be read.
std::optional<uid_t> realUserOf(pid_t pid) {
    const auto status = procText(pid, "status");
    const auto line = status.find("\nUid:");
    if (line == std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    const unsigned long uid = std::strtoul(status.c_str() + line + 5, &end, 10);
    if (end == status.c_str() + line + 5)
        return std::nullopt;
    return static_cast<uid_t>(uid);
}

/// Whether `pid` is this user's and names `root` in one of the test main's variables.
bool belongsTo(pid_t pid, const std::string& root) {
    return realUserOf(pid) == ::getuid() &&
           TestProcessReaper::rootVariablesName(procText(pid, "environ"), root);
}

bool sendSignal(int pidfd, int signal) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

/// Whether the process of `pidfd` ends within `wait` (it has ended already when it is a zombie).
bool endsWithin(int pidfd, std::chrono::milliseconds wait) {
    pollfd entry{pidfd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

#ifdef ZV_TEST_REAPER_PATH
const char* const reaperPath = ZV_TEST_REAPER_PATH;
#else
const char* const reaperPath = nullptr;
#endif

} // namespace

bool TestProcessReaper::rootVariablesName(std::string_view environment, std::string_view root) {
    if (root.empty())
        return false;
    while (!environment.empty()) {
        const auto end = std::min(environment.find('\0'), environment.size());
        const auto entry = environment.substr(0, end);
        environment.remove_prefix(std::min(end + 1, environment.size()));
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos ||
            std::none_of(rootVariables.begin(), rootVariables.end(), [&](const RootVariable& variable) {
                return variable.name == entry.substr(0, equals);
            }))
            continue;
        const auto value = entry.substr(equals + 1);
        if (value.substr(0, root.size()) == root &&
            (value.size() == root.size() || value[root.size()] == '/'))
            return true;
    }
    return false;
}

std::vector<pid_t> TestProcessReaper::processesNaming(const fs::path& root) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return found;
    const pid_t self = ::getpid();
    const std::string rootText = root.string();
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self)
            continue;
        if (belongsTo(static_cast<pid_t>(pid), rootText))
            found.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<TestProcessReaper::Ended>
TestProcessReaper::endProcessesNaming(const fs::path& root, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const std::string rootText = root.string();
    std::vector<int> pidfds;
    std::vector<Ended> ended;
    // Stopped, one look after another: a process found running may have forked before it stopped,
    // and its child, which carries the same environment, shows in the next look.
    for (bool found = true; found && std::chrono::steady_clock::now() < deadline;) {
        found = false;
        for (const pid_t pid : processesNaming(root)) {
            bool held = false;
            for (std::size_t i = 0; i < ended.size() && !held; ++i)
                held = ended[i].pid == pid && !endsWithin(pidfds[i], std::chrono::milliseconds(0));
            if (held)
                continue;
            const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            if (pidfd < 0)
                continue;
            // Looked at again once the pidfd holds it: the pid may have gone to another process
            // meanwhile, and a process that runs keeps its pid.
            if (!belongsTo(pid, rootText) || endsWithin(pidfd, std::chrono::milliseconds(0)) ||
                !sendSignal(pidfd, SIGSTOP)) {
                ::close(pidfd);
                continue;
            }
            ended.push_back({pid, commandOf(pid), false});
            pidfds.push_back(pidfd);
            found = true;
        }
    }
    for (const int pidfd : pidfds)
        sendSignal(pidfd, SIGKILL);
    for (std::size_t i = 0; i < pidfds.size(); ++i) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        ended[i].gone = endsWithin(pidfds[i], std::max(left, std::chrono::milliseconds(0)));
        ::close(pidfds[i]);
    }
    return ended;
}

std::optional<TestProcessReaper::Folder> TestProcessReaper::rootFolderAt(const fs::path& path) {
    struct stat found {};
    if (!path.is_absolute() || path.filename().string().rfind(testRootPrefix, 0) != 0 ||
        ::lstat(path.c_str(), &found) != 0 || !S_ISDIR(found.st_mode) || found.st_uid != ::getuid())
        return std::nullopt;
    return Folder{found.st_dev, found.st_ino};
}

namespace {

/// Removes `name` in the folder `parent` with everything in it, links removed and never followed.
/// What another process removes meanwhile counts as removed: the watchdogs of a binary and of the
/// test binaries it ran as children remove their roots at the same moment, one inside the other.
bool removeTree(int parent, const char* name) {
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return errno == ENOENT;
    DIR* listing = ::fdopendir(folder);
    if (listing == nullptr) {
        ::close(folder);
        return false;
    }
    bool removed = true;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view entryName = entry->d_name;
        if (entryName != "." && entryName != "..")
            removed = removeTree(::dirfd(listing), entry->d_name) && removed;
    }
    ::closedir(listing);
    return (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && removed;
}

} // namespace

bool TestProcessReaper::removeRoot(const fs::path& root, const Folder& seen) {
    const auto now = rootFolderAt(root);
    if (!now || now->device != seen.device || now->inode != seen.inode)
        return false;
    return removeTree(AT_FDCWD, root.c_str());
}

namespace {

/// The name a folder of `found` has in a root's `outsideFolders`.
std::string outsideName(const struct stat& found) {
    return std::to_string(found.st_dev) + "-" + std::to_string(found.st_ino);
}

} // namespace

bool TestProcessReaper::nameOutside(const fs::path& root, const fs::path& folder) {
    struct stat found {};
    if (root.empty() || !folder.is_absolute() || ::lstat(folder.c_str(), &found) != 0 ||
        !rootFolderAt(folder))
        return false;
    const auto names = root / outsideFolders;
    if (::mkdir(names.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return ::symlink(folder.c_str(), (names / outsideName(found)).c_str()) == 0;
}

void TestProcessReaper::forgetOutside(const fs::path& root, const fs::path& folder) {
    struct stat found {};
    if (root.empty() || ::lstat(folder.c_str(), &found) != 0)
        return;
    ::unlink((root / outsideFolders / outsideName(found)).c_str());
}

void TestProcessReaper::removeOutside(const fs::path& root) {
    const auto names = root / outsideFolders;
    DIR* listing = ::opendir(names.c_str());
    if (listing == nullptr)
        return;
    std::vector<std::string> entries;
    while (const dirent* entry = ::readdir(listing))
        if (entry->d_name[0] != '.')
            entries.emplace_back(entry->d_name);
    ::closedir(listing);
    for (const auto& name : entries) {
        const auto link = names / name;
        char target[4096];
        const auto length = ::readlink(link.c_str(), target, sizeof target - 1);
        char* end = nullptr;
        const unsigned long long device = std::strtoull(name.c_str(), &end, 10);
        if (length > 0 && *end == '-') {
            const char* inodeText = end + 1;
            const unsigned long long inode = std::strtoull(inodeText, &end, 10);
            if (*end == '\0' && end != inodeText)
                removeRoot(std::string(target, static_cast<std::size_t>(length)),
                           Folder{static_cast<dev_t>(device), static_cast<ino_t>(inode)});
        }
        ::unlink(link.c_str());
    }
}

pid_t TestProcessReaper::forkHelper(pid_t pid) {
    const pid_t parent = ::getpid();
    clone_args args{};
    args.exit_signal = SIGCHLD;
    if (pid > 0) {
        args.set_tid = reinterpret_cast<std::uintptr_t>(&pid);
        args.set_tid_size = 1;
    }
    const pid_t child = pid > 0 ? static_cast<pid_t>(::syscall(SYS_clone3, &args, sizeof(args))) : ::fork();
    // Asked for in the child, then the parent looked at again: one that ended before the signal was
    // asked for would never send it.
    if (child == 0 && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent))
        ::_exit(127);
    return child;
}

bool TestProcessReaper::watchFromOutside(const fs::path& root) {
    if (reaperPath == nullptr)
        return false;
    // Nothing of this process goes with it: not its output, which a runner reads until every copy of
    // it is closed, and not its environment, which names the root (the watchdog is no leftover).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int stream : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::string program = reaperPath;
    std::string folder = root.string();
    std::string binary = std::to_string(::getpid());
    char* argv[] = {program.data(), folder.data(), binary.data(), nullptr};
    char* envp[] = {nullptr};
    pid_t starter = -1;
    const int spawned = ::posix_spawn(&starter, program.c_str(), &actions, &attributes, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return false;
    // The watchdog's first process ends as soon as the watchdog runs on its own.
    int status = 0;
    while (::waitpid(starter, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace zentrova::testing
