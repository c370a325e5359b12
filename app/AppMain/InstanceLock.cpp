#include "app/AppMain/InstanceLock.hpp"

#include "platform/FileDescriptor.hpp"
#include "platform/Files.hpp"
#include "platform/Log.hpp"
#include "platform/process/ProcessTable.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zentrova::app {

namespace {

using platform::FileDescriptor;

/// Rounds of a lock that another start's replacement or a removal sent back to the beginning.
constexpr int lockRounds = 32;

InstanceLock::TestHooks& testHooks() {
    static InstanceLock::TestHooks hooks;
    return hooks;
}

platform::Logger lockLogger() {
    return platform::Logger(platform::logSubsystem, "instance");
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// Whether the file is this user's alone: a regular file of this user with one name that grants
/// group and others nothing, so that no other user can have opened it since it was made.
bool isOwnersAlone(const struct stat& file) {
    if (testHooks().ownersAlone)
        return testHooks().ownersAlone(file);
    return S_ISREG(file.st_mode) && file.st_uid == ::geteuid() && (file.st_mode & 0077) == 0 &&
           file.st_nlink == 1;
}

/// Whether the file is the one at `path` (a lock file removed or replaced while locked is not).
bool isAt(const struct stat& file, const std::filesystem::path& path) {
    struct stat named {};
    return ::lstat(path.c_str(), &named) == 0 && sameFile(file, named);
}

/// An open that fails so for what is at the path (root's or another user's file, a link, a folder, a
/// socket or device), not for the folder: a fresh file can take its place.
bool isReplaceable(int cause) {
    return cause == EACCES || cause == EPERM || cause == ELOOP || cause == EISDIR || cause == ENXIO ||
           cause == ETXTBSY;
}

/// The pids /proc/locks shows holding an flock on `file`; 0 for a holder it shows with no pid in this
/// process's pid namespace.
std::vector<pid_t> flockHolders(const struct stat& file) {
    std::vector<pid_t> holders;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10952978 0 EOF"; a waiter's line has "->" second.
        std::istringstream fields(line);
        std::string index, type, advisory, access, where;
        long pid = 0;
        if (!(fields >> index >> type >> advisory >> access >> pid >> where) || type != "FLOCK")
            continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3)
            continue;
        if (makedev(major, minor) == file.st_dev && inode == file.st_ino)
            holders.push_back(pid > 0 ? static_cast<pid_t>(pid) : 0);
    }
    return holders;
}

std::string commandName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

/// Who holds `file`'s lock, as it matters to a start: a process of this user (or one the kernel shows
/// with no pid here, or none shown at all, which may be this user's) keeps it; another user's, or a
/// pid whose entry this user cannot read, is nothing of this user's.
struct Holding {
    /// Whether /proc/locks shows any holder of the file.
    bool shown = false;
    bool thisUsers = false;
    InstanceLock::Holder holder;
};

Holding holdingOf(const struct stat& file) {
    const auto holders = flockHolders(file);
    Holding holding;
    holding.shown = !holders.empty();
    holding.thisUsers = holders.empty();
    for (const pid_t pid : holders) {
        if (pid == 0) {
            holding.thisUsers = true;
            continue;
        }
        const auto entry = platform::ProcessTable::entry(pid);
        if (entry && entry->uid == ::geteuid()) {
            holding.thisUsers = true;
            holding.holder = {pid, commandName(pid)};
            break;
        }
    }
    return holding;
}

/// Removes what came out of the path: a file, a link, or a folder that is empty.
void removeReplaced(const std::filesystem::path& aside) {
    if (::unlink(aside.c_str()) == 0 || ((errno == EISDIR || errno == EPERM) && ::rmdir(aside.c_str()) == 0))
        return;
    lockLogger().error("cannot remove the replaced instance lock, left as " + aside.string() + ": " +
                       std::strerror(errno));
}

struct Replacement {
    enum class Kind {
        /// The fresh file is at the path and locked.
        taken,
        /// Another start was first: nothing of this one is at the path; decide again.
        raced,
        /// The file cannot be replaced here: `error` says why.
        cannot,
    };
    Kind kind = Kind::cannot;
    int fd = -1;
    int error = 0;
};

/// The name beside the lock file that a start replacing the file `judged` holds while it does: a
/// second name of its fresh file, which it keeps locked, so that a claim whose start ended is known
/// by its free lock.
std::filesystem::path claimFor(const std::filesystem::path& path, const struct stat& judged) {
    return path.parent_path() / ("." + path.filename().string() + "." + std::to_string(judged.st_dev) + "." +
                                 std::to_string(judged.st_ino) + ".replacing");
}

/// Removes the claim at `claim` when the start that made it has ended (its lock is free). True when
/// the claim is gone.
bool clearEndedClaim(const std::filesystem::path& claim) {
    FileDescriptor file(::open(claim.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (file.get() < 0)
        return errno == ENOENT;
    struct stat held {};
    if (::fstat(file.get(), &held) != 0 || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // Locked now, and still the file at that name: nobody's claim.
    return isAt(held, claim) && ::unlink(claim.c_str()) == 0;
}

/// Puts a fresh file in place of `judged`, the file this start found at `path`: made 0600 with O_EXCL
/// beside it and locked first, then exchanged with what is at the path, so a start that opens the path
/// meanwhile finds either file and never a gap. Starts that judged the same file take turns through
/// its claim (`claimFor`): one replaces it and the others decide again, finding its lock. Where this
/// start holds the judged file's lock (`holdsJudged`) no other start can be replacing it, and a file
/// system that cannot exchange names has the file replaced by a plain rename then, only then.
Replacement replace(const std::filesystem::path& path, const struct stat& judged, bool holdsJudged) {
    const auto temporary = platform::Files::temporaryPathFor(path);
    FileDescriptor fresh(::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fresh.get() < 0)
        return {Replacement::Kind::cannot, -1, errno};
    struct stat made {};
    if (::fchmod(fresh.get(), 0600) != 0 || ::flock(fresh.get(), LOCK_EX | LOCK_NB) != 0 ||
        ::fstat(fresh.get(), &made) != 0) {
        const int cause = errno;
        ::unlink(temporary.c_str());
        return {Replacement::Kind::cannot, -1, cause};
    }
    if (testHooks().beforeExchange)
        testHooks().beforeExchange();
    std::optional<std::filesystem::path> claim;
    if (!holdsJudged) {
        const auto name = claimFor(path, judged);
        if (::link(temporary.c_str(), name.c_str()) == 0) {
            claim = name;
        } else if (errno == EEXIST) {
            ::unlink(temporary.c_str());
            // Another start replaces that file: this one waits a moment for it, then decides again.
            for (int look = 0; look < 200 && isAt(judged, path) && !clearEndedClaim(name); ++look)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return {Replacement::Kind::raced, -1, 0};
        }
        // A file system without hard links has no claims: its starts replace unordered.
    }
    const auto unclaim = [&] {
        if (claim)
            ::unlink(claim->c_str());
    };
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
        const int cause = errno;
        if (cause == ENOENT) {
            // Nothing at the path any more: the fresh file goes there unless another start's came first.
            const bool placed =
                ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
            unclaim();
            if (placed)
                return {Replacement::Kind::taken, fresh.release(), 0};
            ::unlink(temporary.c_str());
            return {Replacement::Kind::raced, -1, 0};
        }
        if (holdsJudged && (cause == EINVAL || cause == ENOSYS || cause == EOPNOTSUPP) &&
            isAt(judged, path) && ::rename(temporary.c_str(), path.c_str()) == 0)
            return {Replacement::Kind::taken, fresh.release(), 0};
        unclaim();
        ::unlink(temporary.c_str());
        return {Replacement::Kind::cannot, -1, cause};
    }
    unclaim();
    // What came out now has the temporary's name: the judged file, which goes; or a file put at the path
    // since it was judged (a start that replaced it and ended, whose claim was then free), which goes
    // back.
    struct stat out {};
    if (::lstat(temporary.c_str(), &out) == 0 && sameFile(out, judged)) {
        removeReplaced(temporary);
        return {Replacement::Kind::taken, fresh.release(), 0};
    }
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0 ||
        ::lstat(temporary.c_str(), &out) != 0 || !sameFile(out, made))
        lockLogger().error("the instance lock " + path.string() +
                           " changed while it was replaced; what was "
                           "taken out of it is left as " +
                           temporary.string());
    else
        ::unlink(temporary.c_str());
    return {Replacement::Kind::raced, -1, 0};
}

} // namespace

void InstanceLock::setTestHooks(TestHooks hooks) {
    testHooks() = std::move(hooks);
}

InstanceLock InstanceLock::take(const std::filesystem::path& folder) {
    return decide(folder, false);
}

InstanceLock InstanceLock::look(const std::filesystem::path& folder) {
    return decide(folder, true);
}

InstanceLock InstanceLock::decide(const std::filesystem::path& folder, bool looking) {
    const auto path = folder / fileName;
    InstanceLock lock;
    const auto failed = [&](int cause) {
        lock.status_ = Status::failed;
        lock.error_ = cause;
        return std::move(lock);
    };
    const auto none = [&] {
        lock.status_ = Status::free;
        return std::move(lock);
    };
    // Takes the fresh file a replacement put in place; false where another start was first.
    const auto replaced = [&](const Replacement& replacement) {
        if (replacement.kind != Replacement::Kind::taken)
            return false;
        lock.status_ = Status::taken;
        lock.fd_ = replacement.fd;
        struct stat fresh {};
        // Where the fresh file fails the test too, the file system keeps no owner or mode: it is the lock.
        lock.keepsNoModes_ = ::fstat(lock.fd_, &fresh) != 0 || !isOwnersAlone(fresh);
        return true;
    };
    for (int round = 0; round < lockRounds; ++round) {
        FileDescriptor file(::open(
            path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (looking ? 0 : O_CREAT), 0600));
        struct stat judged {};
        if (file.get() < 0) {
            const int cause = errno;
            if (looking)
                return cause == ENOENT || isReplaceable(cause) ? none() : failed(cause);
            if (!isReplaceable(cause))
                return failed(cause);
            // Nothing at the path: the folder refuses a new file.
            if (::lstat(path.c_str(), &judged) != 0)
                return failed(errno == ENOENT ? cause : errno);
            const auto replacement = replace(path, judged, false);
            if (replaced(replacement))
                return lock;
            if (replacement.kind == Replacement::Kind::cannot)
                return failed(replacement.error);
            continue;
        }
        if (::fstat(file.get(), &judged) != 0)
            return failed(errno);
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) {
            if (!isAt(judged, path))
                continue; // removed or replaced between the open and the lock
            if (looking)
                return none();
            if (isOwnersAlone(judged)) {
                lock.status_ = Status::taken;
                lock.fd_ = file.release();
                return lock;
            }
            // Another user may have it open from before: a fresh file takes its place while this
            // start holds its lock.
            const auto replacement = replace(path, judged, true);
            if (replaced(replacement))
                return lock;
            if (replacement.kind == Replacement::Kind::cannot) {
                // A folder this user cannot write: the lock this start holds is the best there is.
                lockLogger().error(
                    "cannot replace the instance lock " + path.string() +
                    ", which other users may have opened: " + std::strerror(replacement.error));
                lock.status_ = Status::taken;
                lock.fd_ = file.release();
                return lock;
            }
            continue;
        }
        if (errno != EWOULDBLOCK)
            return failed(errno);
        // Another start's fresh file on its way back out of the path is nobody's lock.
        if (!isAt(judged, path))
            continue;
        const auto holding = holdingOf(judged);
        // No holder shown: the lock was let go meanwhile, or the file left the path.
        if (!holding.shown && round + 1 < lockRounds)
            continue;
        if (holding.thisUsers) {
            lock.status_ = Status::held;
            lock.holder_ = holding.holder;
            return lock;
        }
        // Only another user holds it: nothing of this user's runs on it.
        if (looking)
            return none();
        const auto replacement = replace(path, judged, false);
        if (replaced(replacement))
            return lock;
        if (replacement.kind == Replacement::Kind::cannot)
            return failed(replacement.error);
    }
    // Others kept replacing the file: held for now, and the start looks again.
    lock.status_ = Status::held;
    return lock;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : status_(other.status_)
    , fd_(std::exchange(other.fd_, -1))
    , holder_(std::move(other.holder_))
    , error_(other.error_)
    , keepsNoModes_(other.keepsNoModes_) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        status_ = other.status_;
        fd_ = std::exchange(other.fd_, -1);
        holder_ = std::move(other.holder_);
        error_ = other.error_;
        keepsNoModes_ = other.keepsNoModes_;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace zentrova::app
