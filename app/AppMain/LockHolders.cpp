#include "app/AppMain/LockHolders.hpp"

#include "app/AppMain/LocksTable.hpp"
#include "platform/FileDescriptor.hpp"
#include "platform/process/ProcessHandle.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace zentrova::app {

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string procOf(pid_t pid) {
    return "/proc/" + std::to_string(pid);
}

/// The text of the /proc file at `path`: 0, or the errno of the open or read that failed.
int readProcFile(const std::string& path, std::string& text) {
    const platform::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return errno;
    text.clear();
    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(file.get(), buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

/// The device the kernel's table of locks names the open file `fd` by: its file system's, which
/// /proc/self/mountinfo gives for the mount the descriptor is on (found by its mount id). `stat`
/// gives another for a btrfs subvolume's files, the top one's included.
std::optional<dev_t> fileSystemDevice(int fd) {
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    long long mount = -1;
    for (std::string line; std::getline(info, line);)
        if (line.rfind("mnt_id:", 0) == 0)
            mount = std::atoll(line.c_str() + 7);
    if (mount < 0)
        return std::nullopt;
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        // "36 35 0:44 / /home rw,relatime shared:1 - btrfs /dev/sda2 rw"
        std::istringstream fields(line);
        long long id = 0, parent = 0;
        std::string device;
        unsigned major = 0, minor = 0;
        if (fields >> id >> parent >> device && id == mount &&
            std::sscanf(device.c_str(), "%u:%u", &major, &minor) == 2)
            return makedev(major, minor);
    }
    return std::nullopt;
}

/// The pids /proc/locks shows with an flock on `file` (open as `fd`): whoever took each lock, which
/// need not hold it now, nor still live. A lock whose taker this process cannot see (another pid
/// namespace) is not listed. Empty where the table cannot be read.
std::optional<std::vector<pid_t>> flockCandidates(const struct stat& file, int fd) {
    const auto all = LocksTable::flocks();
    if (!all)
        return std::nullopt;
    const auto device = fileSystemDevice(fd);
    std::vector<pid_t> candidates;
    for (const auto& lock : *all)
        if (lock.inode == file.st_ino && (lock.device == file.st_dev || (device && lock.device == *device)))
            candidates.push_back(lock.pid);
    return candidates;
}

/// Whether the open file whose /proc fdinfo is at `info` holds an flock now: empty where that cannot be
/// read (a descriptor closed meanwhile holds nothing).
std::optional<bool> holdsFlock(const std::string& info) {
    std::string text;
    if (const int cause = readProcFile(info, text); cause != 0)
        return cause == ENOENT ? std::optional<bool>(false) : std::nullopt;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("lock:", 0) == 0 && line.find(" FLOCK ") != std::string::npos)
            return true;
    return false;
}

using Owner = platform::ProcessHandle::Owner;

/// Whose process `pid` (as /proc/locks names it) is; empty where it has ended. Whether it lives and
/// whose it is are the kernel's answers where /proc speaks this process's pids: its end through a
/// pidfd (`ProcessHandle::lives`), never /proc's, whose entry hidepid hides from a process that may
/// not look into it; its uids through the pidfd (`ProcessHandle::uidsOf`), whatever /proc hides.
/// Where the kernel gives no uids, its status's Uid line tells where /proc shows it. A signal this
/// process may not send tells nothing of whose it is (a system-call filter or a sandbox's signal scope
/// refuses this user's own processes too). Where neither tells, and where the kernel cannot be asked
/// (a /proc of another pid namespace) and the status cannot be read, it may be this user's: unknown.
std::optional<Owner> whoseIs(pid_t pid, bool ownPids) {
    if (ownPids && !platform::ProcessHandle::lives(pid))
        return std::nullopt;
    if (const auto uids = ownPids ? platform::ProcessHandle::uidsOf(pid) : std::nullopt)
        if (const auto owner = platform::ProcessHandle::ownerBy(*uids); owner != Owner::unknown)
            return owner;
    std::string text;
    if (readProcFile(procOf(pid) + "/status", text) == 0) {
        std::istringstream status(text);
        for (std::string line; std::getline(status, line);) {
            // "Uid:\t1000\t1000\t1000\t1000": real, effective, saved and file-system uid.
            if (line.rfind("Uid:", 0) != 0)
                continue;
            std::istringstream fields(line.substr(4));
            long long real = -1, effective = -1;
            if (!(fields >> real >> effective))
                break;
            return platform::ProcessHandle::ownerBy(
                {static_cast<uid_t>(real), static_cast<uid_t>(effective)});
        }
    }
    // A status that cannot be read, or one without its uids.
    return Owner::unknown;
}

/// Process `pid` as the holder of `file`'s lock: a process of this user with a descriptor of this file
/// (its /proc fd entry is the file's device and inode) whose open file holds the lock, or a process
/// that may be this user's of which /proc hides or refuses anything that tells: its entry, status,
/// descriptors or their fdinfo.
std::optional<LockHolders::Holder> holderOf(pid_t pid, const struct stat& file, bool ownPids) {
    const auto whose = whoseIs(pid, ownPids);
    if (!whose || *whose == Owner::others)
        return std::nullopt;
    const auto unreadable = [&] {
        return LockHolders::Holder{pid, LockHolders::commandName(pid), {}, *whose == Owner::unknown};
    };
    if (*whose == Owner::unknown)
        return unreadable();
    const auto proc = procOf(pid);
    DIR* descriptors = ::opendir((proc + "/fd").c_str());
    if (descriptors == nullptr) {
        // Gone from /proc meanwhile: ended, as the kernel says where it can be asked.
        if (errno == ENOENT && (!ownPids || !platform::ProcessHandle::lives(pid)))
            return std::nullopt;
        return unreadable();
    }
    std::optional<LockHolders::Holder> holder;
    bool unsure = false;
    while (const dirent* entry = ::readdir(descriptors)) {
        struct stat open {};
        if (entry->d_name[0] == '.')
            continue;
        if (::fstatat(::dirfd(descriptors), entry->d_name, &open, 0) != 0) {
            // A descriptor closed meanwhile is nothing; one this process may not look at may be the lock.
            unsure = unsure || (errno != ENOENT && errno != ENOTDIR);
            continue;
        }
        if (!sameFile(open, file))
            continue;
        const auto holds = holdsFlock(proc + "/fdinfo/" + entry->d_name);
        if (!holds) {
            unsure = true;
            continue;
        }
        if (!*holds)
            continue;
        std::error_code unread;
        const auto named = std::filesystem::read_symlink(proc + "/fd/" + entry->d_name, unread);
        holder =
            LockHolders::Holder{pid, LockHolders::commandName(pid), unread ? std::filesystem::path() : named};
        break;
    }
    ::closedir(descriptors);
    if (!holder && unsure)
        return unreadable();
    return holder;
}

} // namespace

LockHolders::Holding LockHolders::of(const struct stat& file, int fd) {
    Holding holding;
    const auto candidates = flockCandidates(file, fd);
    if (!candidates) {
        holding.locksTableRead = false;
        return holding;
    }
    const bool ownPids = platform::ProcessHandle::procSpeaksOwnPids();
    for (const pid_t pid : *candidates) {
        holding.listed = true;
        if ((holding.holder = holderOf(pid, file, ownPids)))
            break;
    }
    return holding;
}

std::string LockHolders::commandName(pid_t pid) {
    std::ifstream comm(procOf(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

} // namespace zentrova::app
