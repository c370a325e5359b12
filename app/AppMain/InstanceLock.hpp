#pragma once
// The lock that keeps a second copy of the application off one data folder: an flock on
// "instance.lock" in the folder, taken before the file is judged. A lock file that is not this user's
// alone (another user's or root's, open to others, a link, a second name of another file), or one
// that only another user holds, is exchanged for a fresh file this start made and locked first, so
// that only a process of this user can hold the lock and no other user can keep a start from
// running by what it opened earlier.

#include <filesystem>
#include <functional>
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
        /// A process of this user holds it, or one the kernel shows with no pid here.
        held,
        /// No lock can be taken here (the folder is absent or read-only, the file cannot be opened
        /// and the file system cannot exchange it for a fresh one): `error` says why.
        failed,
    };

    /// Who holds a lock this start could not take, as /proc/locks shows it.
    struct Holder {
        /// 0 where the kernel shows no pid in this start's pid namespace (a process in another one),
        /// or no holder at all.
        pid_t pid = 0;
        /// The holder's command name where `pid` is known.
        std::string program;
    };

    /// Takes the lock of `folder` without waiting, making the lock file where it is absent and
    /// replacing one that is not this user's alone or that only another user holds.
    static InstanceLock take(const std::filesystem::path& folder);
    /// What `take` would find, making and replacing nothing; never holds the lock afterwards.
    static InstanceLock look(const std::filesystem::path& folder);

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
    /// Taken on a file system that keeps no owner or mode (vfat, sshfs, CIFS without unix
    /// extensions): the fresh file is the lock though it looks open to others.
    bool keepsNoModes() const { return keepsNoModes_; }

    /// For tests: `pause` runs in each start between the making of its fresh file and the exchange;
    /// `ownersAlone`, where set, judges each file in place of its owner and mode (a file system that
    /// keeps none). Empty functions put the real behaviour back.
    struct TestHooks {
        std::function<void()> beforeExchange;
        std::function<bool(const struct stat&)> ownersAlone;
    };
    static void setTestHooks(TestHooks hooks);

private:
    InstanceLock() = default;
    static InstanceLock decide(const std::filesystem::path& folder, bool looking);

    Status status_ = Status::failed;
    int fd_ = -1;
    Holder holder_;
    int error_ = 0;
    bool keepsNoModes_ = false;
};

} // namespace zentrova::app
