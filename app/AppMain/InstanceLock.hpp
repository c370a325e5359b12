#pragma once
// The lock that keeps a second copy of the application off one data folder: an flock on
// "instance.lock" in the folder, taken before the file is judged. A lock file that is not this user's
// alone (another user's or root's, open to others, a link, a second name of another file), or one
// that no process of this user holds, is exchanged for a fresh file this start made and locked first,
// so that only a process of this user can hold the lock and no other user can keep a start from
// running by what it opened earlier. A holder is a process of this user with a descriptor of this
// very file that holds its lock now, as its /proc entry shows, or one that may be this user's of
// which /proc hides what would tell (its entry, status or descriptors); the kernel's table of locks
// only names the candidates, and the kernel alone says which of them ended (LockHolders).

#include "app/AppMain/LockHolders.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

struct stat;

namespace zentrova::app {

class InstanceLock {
public:
    static constexpr const char* fileName = "instance.lock";

    enum class Status {
        /// This start holds the lock on the file at the path.
        taken,
        /// A look (`look`) found nothing of this user holding the lock: a start would take it.
        free,
        /// A process of this user holds it, or one /proc hides that may be this user's, or one this
        /// start cannot see at all (`Holder::pid` 0).
        held,
        /// No lock can be taken here (the folder is absent or read-only, the file cannot be opened
        /// and the file system cannot exchange it for a fresh one): `error` says why.
        failed,
    };

    /// Who holds a lock this start could not take: a process of this user that holds it or may (its
    /// descriptors cannot be read, `file` empty then); `pid` 0 where the kernel shows no holder this
    /// start can see (a process in another pid namespace, say), or none at all.
    using Holder = LockHolders::Holder;

    /// Takes the lock of `folder` without waiting, making the lock file where it is absent and
    /// replacing one that is not this user's alone or that no process of this user holds. Bounded as a
    /// whole (`takeBound`). The start that takes it removes what ended starts left beside it.
    static InstanceLock take(const std::filesystem::path& folder);
    /// What `take` would find, making and replacing nothing; never holds the lock afterwards.
    static InstanceLock look(const std::filesystem::path& folder);
    /// The longest a take or a look spends, well inside a start's patience.
    static constexpr int takeBoundMilliseconds = 1000;

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    /// Lets the lock go.
    ~InstanceLock();

    Status status() const { return status_; }
    /// The locked file while `taken`, else -1.
    int descriptor() const { return fd_; }
    /// Set when `held`.
    const Holder& holder() const { return holder_; }
    /// The errno of a `failed` lock.
    int error() const { return error_; }
    /// Held where the kernel's table of locks cannot be read here (/proc mounted with subset=pid, or
    /// not at all): nobody can be named.
    bool locksTableUnread() const { return locksTableUnread_; }
    /// Taken on a file system that keeps no owner or mode (vfat, sshfs, CIFS without unix
    /// extensions): the fresh file is the lock though it looks open to others.
    bool keepsNoModes() const { return keepsNoModes_; }

private:
    InstanceLock() = default;
    static InstanceLock decide(const std::filesystem::path& folder, bool looking);

    Status status_ = Status::failed;
    int fd_ = -1;
    Holder holder_;
    int error_ = 0;
    bool keepsNoModes_ = false;
    bool locksTableUnread_ = false;
};

/// The seam a test program links to watch or stop a replacement between its steps, or to judge files
/// as a file system that keeps no modes would. The application links the definitions in
/// InstanceLock.cpp, which do nothing; a test program defines its own.
namespace instance_lock_seam {

/// The steps of a replacement, in order.
enum class Step {
    /// The fresh file exists beside the lock file (made with O_EXCL, not yet locked).
    made,
    /// The fresh file is locked.
    locked,
    /// Its second name, the claim of the judged file, is made.
    claimed,
    /// It was exchanged with what was at the path; what came out has the fresh file's name.
    exchanged,
    /// The claim is gone.
    unclaimed,
};

/// Runs at each step of each replacement.
void atStep(Step step);
/// Where it gives a value, that value judges `file` in place of its owner and mode.
std::optional<bool> ownersAlone(const struct stat& file);

} // namespace instance_lock_seam

} // namespace zentrova::app
