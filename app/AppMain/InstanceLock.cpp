#include "app/AppMain/InstanceLock.hpp"

#include "app/AppMain/LockHolders.hpp"
#include "platform/FileDescriptor.hpp"
#include "platform/Files.hpp"
#include "platform/Log.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zentrova::app {

namespace instance_lock_seam {

// The application's seam does nothing; a test program links definitions of its own.
__attribute__((weak)) void atStep(Step) {}

__attribute__((weak)) std::optional<bool> ownersAlone(const struct stat&) {
    return std::nullopt;
}

} // namespace instance_lock_seam

namespace {

using platform::FileDescriptor;
using Clock = std::chrono::steady_clock;
using instance_lock_seam::Step;

/// Rounds of a lock that another start's replacement or a removal sent back to the beginning.
constexpr int lockRounds = 32;
/// Looks at a held lock the kernel lists no holder of before it counts as held by a process this
/// start cannot see: one that let it go meanwhile is found so.
constexpr int unseenLooks = 4;
/// The longest a start waits for another start's claim on the file it judged to go.
constexpr auto claimWait = std::chrono::milliseconds(200);

platform::Logger lockLogger() {
    return platform::Logger(platform::logSubsystem, "instance");
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// Whether the file is this user's alone: a regular file of this user with one name that grants
/// group and others nothing, so that no other user can have opened it since it was made.
bool isOwnersAlone(const struct stat& file) {
    if (const auto judged = instance_lock_seam::ownersAlone(file))
        return *judged;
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

/// Removes what is at `aside`: a file, a link, or a folder that is empty.
void removeReplaced(const std::filesystem::path& aside) {
    if (::unlink(aside.c_str()) == 0 || errno == ENOENT ||
        ((errno == EISDIR || errno == EPERM) && ::rmdir(aside.c_str()) == 0))
        return;
    lockLogger().error("cannot remove the replaced instance lock, left as " + aside.string() + ": " +
                       std::strerror(errno));
}

/// Removes `name` where it is still the file `named`.
void removeIfStill(const std::filesystem::path& name, const struct stat& named) {
    if (isAt(named, name))
        removeReplaced(name);
}

/// What a try of an open lock file's flock found.
enum class Tried {
    /// This start holds the lock now, on the descriptor it tried it through, until that closes: a
    /// start that opened the file before finds it locked and then, once this start has removed it, off
    /// the path, and decides again.
    taken,
    /// A process of this user holds it, or may: one /proc hides, one the kernel's table does not list
    /// (in another pid namespace), and a lock that cannot be tried count.
    byTheUser,
    /// Only other users' processes hold it (or takers that ended), or nothing of this user's can: a
    /// file no start of this user can open.
    byOthers,
};

/// Tries the lock of the open file `fd`, the file `named`.
Tried tryLock(int fd, const struct stat& named) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return Tried::taken;
    if (errno != EWOULDBLOCK)
        return Tried::byTheUser;
    const auto holding = LockHolders::of(named, fd);
    return holding.holder.has_value() || !holding.listed ? Tried::byTheUser : Tried::byOthers;
}

/// Whether the open file `fd`, the file `named`, is a fresh file of a start of this user at work: this
/// user's 0600 regular file whose lock a process of this user holds, or may. Its lock is tried: where
/// nothing held it, this start holds it until `fd` closes.
bool heldByAStart(int fd, const struct stat& named) {
    struct stat open {};
    if (fd < 0 || ::fstat(fd, &open) != 0 || !sameFile(open, named) || !S_ISREG(open.st_mode) ||
        open.st_uid != ::geteuid() || (open.st_mode & 07777) != 0600)
        return false;
    return tryLock(fd, open) == Tried::byTheUser;
}

/// What the lock of the judged file that an exchange took out of the path was found to be.
struct TakenOut {
    Tried lock = Tried::byTheUser;
    /// Where the judged file was not open when it was judged, the descriptor it was opened by now:
    /// while `lock` is `taken`, this start holds the lock through it, until it closes.
    FileDescriptor reopened{-1};
};

/// Tries the lock of `out`, the judged file an exchange took out of the path that now has the name
/// `aside`: a process of this user may have taken it since the judgment (a start that opened the path
/// meanwhile and got the lock directly). Tried through `judgedFd`, the descriptor it was judged by, or
/// where it could not be opened then (-1), through a descriptor opened now. A file that no start of
/// this user can open (a link, a folder, another user's file) is nobody's lock.
TakenOut lockOfTakenOut(int judgedFd, const std::filesystem::path& aside, const struct stat& out) {
    TakenOut found;
    if (judgedFd >= 0) {
        found.lock = tryLock(judgedFd, out);
        return found;
    }
    if (!S_ISREG(out.st_mode)) {
        found.lock = Tried::byOthers;
        return found;
    }
    found.reopened = FileDescriptor(::open(aside.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    const int fd = found.reopened.get();
    struct stat open {};
    // errno is still the open's where it failed.
    if (fd < 0)
        found.lock = isReplaceable(errno) || errno == ENOENT ? Tried::byOthers : Tried::byTheUser;
    else if (::fstat(fd, &open) != 0 || !sameFile(open, out))
        found.lock = Tried::byTheUser;
    else
        found.lock = tryLock(fd, out);
    return found;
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

/// Removes what is at `claim` unless it is a claim a start of this user works on: a second name of its
/// fresh file (this user's 0600 file with two names) that a process of this user holds the lock of.
/// Anything else goes: another user's file or one open to others (no start of this user made it), a
/// claim whose start ended, or a second name of `lock`, the file this start holds. True when nothing
/// is at the name afterwards.
bool clearUnheldClaim(const std::filesystem::path& claim, const struct stat* lock = nullptr) {
    struct stat named {};
    if (::lstat(claim.c_str(), &named) != 0)
        return errno == ENOENT;
    if (named.st_nlink >= 2 && !(lock != nullptr && sameFile(named, *lock))) {
        const FileDescriptor file(::open(claim.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (heldByAStart(file.get(), named))
            return false;
    }
    removeIfStill(claim, named);
    return ::lstat(claim.c_str(), &named) != 0 && errno == ENOENT;
}

/// Whether `name` is one the replacements give beside the lock file `path`: a temporary
/// ("." + the name + "." + a UUID + ".tmp", as platform::Files names them) or a claim.
enum class Beside { other, temporary, claim };

Beside besideKind(const std::string& name, const std::filesystem::path& path) {
    const std::string stem = "." + path.filename().string() + ".";
    constexpr std::size_t uuidLength = 36;
    if (name.rfind(stem, 0) != 0)
        return Beside::other;
    if (name.ends_with(".replacing"))
        return Beside::claim;
    return name.size() == stem.size() + uuidLength + 4 && name.ends_with(".tmp") ? Beside::temporary
                                                                                 : Beside::other;
}

/// Removes what ended starts left beside the lock file `path`, whose lock this start holds on `lockFd`:
/// fresh files of theirs and the files they took out of the path, both under temporary names, and
/// claims. What a start at work holds stays, and so does any file under a temporary name whose lock a
/// process of this user holds or may, whatever its mode: this start's own lock file among them, which
/// a start that replaced it since this start took it puts back. A file whose lock this start takes
/// stays locked until it is removed.
void sweepBeside(const std::filesystem::path& path, int lockFd) {
    struct stat lock {};
    if (::fstat(lockFd, &lock) != 0)
        return;
    std::vector<std::pair<std::string, Beside>> found;
    if (DIR* folder = ::opendir(path.parent_path().c_str())) {
        while (const dirent* entry = ::readdir(folder))
            if (const auto kind = besideKind(entry->d_name, path); kind != Beside::other)
                found.emplace_back(entry->d_name, kind);
        ::closedir(folder);
    }
    for (const auto& [name, kind] : found) {
        const auto left = path.parent_path() / name;
        if (kind == Beside::claim) {
            clearUnheldClaim(left, &lock);
            continue;
        }
        struct stat named {};
        if (::lstat(left.c_str(), &named) != 0 || sameFile(named, lock))
            continue;
        const FileDescriptor file(S_ISREG(named.st_mode)
                                      ? ::open(left.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)
                                      : -1);
        struct stat open {};
        if (file.get() >= 0 && ::fstat(file.get(), &open) == 0 && sameFile(open, named) &&
            tryLock(file.get(), named) == Tried::byTheUser)
            continue;
        removeIfStill(left, named);
    }
}

/// Puts a fresh file in place of `judged`, the file this start found at `path` (held open meanwhile, so
/// that its device and inode name it alone): made 0600 with O_EXCL beside it and locked first, then
/// exchanged with what is at the path, so a start that opens the path meanwhile finds either file and
/// never a gap. Every start that replaces the judged file does so through its claim (`claimFor`), held
/// from before its exchange until what came out is settled: removed as the judged file, or put back
/// with the start's own fresh file out of the path again. So one start at a time exchanges against
/// one judged file, a start that claims it once another replaced it finds it gone from the path and
/// exchanges nothing, and the others decide again, finding the lock of the one that replaced it.
/// The judged file that comes out is judged again by its lock (`lockOfTakenOut`, through
/// `judgedFd`, the descriptor it was judged by, or -1): a start that took it at the path since goes
/// on holding it there, for it goes back, and this start decides again. Where this start holds the
/// judged file's lock (`holdsJudged`), a file system that cannot exchange names has the file replaced
/// by a plain rename, only then: nothing else can have taken it.
Replacement replace(const std::filesystem::path& path, const struct stat& judged, int judgedFd,
                    bool holdsJudged, Clock::time_point deadline) {
    const auto temporary = platform::Files::temporaryPathFor(path);
    FileDescriptor fresh(::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fresh.get() < 0)
        return {Replacement::Kind::cannot, -1, errno};
    instance_lock_seam::atStep(Step::made);
    struct stat made {};
    if (::fchmod(fresh.get(), 0600) != 0 || ::flock(fresh.get(), LOCK_EX | LOCK_NB) != 0 ||
        ::fstat(fresh.get(), &made) != 0) {
        const int cause = errno;
        // A start that holds the lock looked at the fresh file while it was not yet locked, as at what
        // an ended start left: it has the lock, and this start decides again.
        if (cause == EWOULDBLOCK) {
            if (::fstat(fresh.get(), &made) == 0)
                removeIfStill(temporary, made);
            return {Replacement::Kind::raced, -1, 0};
        }
        ::unlink(temporary.c_str());
        return {Replacement::Kind::cannot, -1, cause};
    }
    instance_lock_seam::atStep(Step::locked);
    std::optional<std::filesystem::path> claim;
    const auto name = claimFor(path, judged);
    if (::link(temporary.c_str(), name.c_str()) == 0) {
        claim = name;
        instance_lock_seam::atStep(Step::claimed);
    } else if (errno == EEXIST) {
        ::unlink(temporary.c_str());
        // Another start replaces that file, or what lies at the claim's name is nobody's claim:
        // this one waits a moment for the path to change or the name to go, then decides again.
        const auto until = std::min(deadline, Clock::now() + claimWait);
        while (isAt(judged, path) && !clearUnheldClaim(name) && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return {Replacement::Kind::raced, -1, 0};
    } else if (errno == ENOENT) {
        // The holder swept the fresh file away before this start locked it: it has the lock.
        return {Replacement::Kind::raced, -1, 0};
    }
    // Any other refusal is a file system without hard links: it has no claims, and its starts replace
    // unordered.
    // Whatever this start returns from here, its claim goes last, once nothing of it is left at the
    // path but a fresh file it keeps.
    const auto settled = [&](Replacement replacement) {
        if (claim) {
            ::unlink(claim->c_str());
            instance_lock_seam::atStep(Step::unclaimed);
        }
        return replacement;
    };
    const auto raced = [&] {
        ::unlink(temporary.c_str());
        return settled({Replacement::Kind::raced, -1, 0});
    };
    // Another start replaced the judged file between this start's judgment and its claim.
    if (claim && !isAt(judged, path))
        return raced();
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
        const int cause = errno;
        if (cause == ENOENT) {
            // Nothing at the path any more: the fresh file goes there unless another start's came first.
            if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
                return settled({Replacement::Kind::taken, fresh.release(), 0});
            return raced();
        }
        if (holdsJudged && (cause == EINVAL || cause == ENOSYS || cause == EOPNOTSUPP) &&
            isAt(judged, path) && ::rename(temporary.c_str(), path.c_str()) == 0)
            return settled({Replacement::Kind::taken, fresh.release(), 0});
        ::unlink(temporary.c_str());
        return settled({Replacement::Kind::cannot, -1, cause});
    }
    instance_lock_seam::atStep(Step::exchanged);
    // What came out now has the temporary's name: the judged file, which goes unless a process of this
    // user took its lock since the judgment; or a file put at the path since then (by a user, or by a
    // start of a file system without claims). What does not go, goes back.
    struct stat out {};
    if (::lstat(temporary.c_str(), &out) == 0 && sameFile(out, judged)) {
        // Held through `found` while it goes, where this start took its lock.
        const auto found = lockOfTakenOut(judgedFd, temporary, out);
        if (found.lock != Tried::byTheUser) {
            removeReplaced(temporary);
            return settled({Replacement::Kind::taken, fresh.release(), 0});
        }
    }
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0 ||
        ::lstat(temporary.c_str(), &out) != 0 || !sameFile(out, made)) {
        lockLogger().error("the instance lock " + path.string() +
                           " changed while it was replaced; what was "
                           "taken out of it is left as " +
                           temporary.string());
        return settled({Replacement::Kind::raced, -1, 0});
    }
    return raced();
}

} // namespace

InstanceLock InstanceLock::take(const std::filesystem::path& folder) {
    auto lock = decide(folder, false);
    // Once this start holds the lock no other start replaces the file: what ended starts left
    // beside it is nobody's now, and what starts at work hold stays.
    if (lock.status_ == Status::taken)
        sweepBeside(folder / fileName, lock.fd_);
    return lock;
}

InstanceLock InstanceLock::look(const std::filesystem::path& folder) {
    return decide(folder, true);
}

InstanceLock InstanceLock::decide(const std::filesystem::path& folder, bool looking) {
    const auto path = folder / fileName;
    const auto deadline = Clock::now() + std::chrono::milliseconds(takeBoundMilliseconds);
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
    int unlisted = 0;
    for (int round = 0; round < lockRounds && Clock::now() < deadline; ++round) {
        FileDescriptor file(::open(
            path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (looking ? 0 : O_CREAT), 0600));
        struct stat judged {};
        if (file.get() < 0) {
            const int cause = errno;
            if (looking)
                return cause == ENOENT || isReplaceable(cause) ? none() : failed(cause);
            if (!isReplaceable(cause))
                return failed(cause);
            // What lies at the path is held while it is judged and replaced, so that its device and
            // inode name it alone. Nothing there: the folder refuses a new file.
            const FileDescriptor pinned(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (pinned.get() < 0 || ::fstat(pinned.get(), &judged) != 0)
                return failed(errno == ENOENT ? cause : errno);
            const auto replacement = replace(path, judged, -1, false, deadline);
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
            const auto replacement = replace(path, judged, file.get(), true, deadline);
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
        // Another start's fresh file on its way back out of the path, or a file it took out and holds
        // until it has removed it, is nobody's lock.
        if (!isAt(judged, path))
            continue;
        const auto holding = LockHolders::of(judged, file.get());
        if (holding.holder) {
            lock.status_ = Status::held;
            lock.holder_ = *holding.holder;
            return lock;
        }
        if (!holding.listed) {
            // No taker listed: the lock was let go meanwhile, or a process this start cannot see
            // holds it (in another pid namespace, say), which may be this user's copy.
            if (++unlisted < unseenLooks) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            lock.status_ = Status::held;
            lock.locksTableUnread_ = !holding.locksTableRead;
            return lock;
        }
        // Listed, and no process of this user holds it now (another user's; or a taker that ended or
        // whose pid another process has now): nothing of this user's runs on it.
        if (looking)
            return none();
        const auto replacement = replace(path, judged, file.get(), false, deadline);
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
    , keepsNoModes_(other.keepsNoModes_)
    , locksTableUnread_(other.locksTableUnread_) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        status_ = other.status_;
        fd_ = std::exchange(other.fd_, -1);
        holder_ = std::move(other.holder_);
        error_ = other.error_;
        keepsNoModes_ = other.keepsNoModes_;
        locksTableUnread_ = other.locksTableUnread_;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace zentrova::app
