#pragma once
// Who holds a file's flock: the kernel's table of locks names the takers; whether each lives and
// whose process it is are the kernel's answers through a pidfd (its status in /proc tells whose where
// the kernel gives no uids), and its descriptors and their fdinfo say whether it holds the lock of
// that very file now. A signal this process may not send says nothing of whose a process is. /proc
// only adds to what the kernel answers: what it hides or refuses of a process that may be the user's
// (its entry, status, descriptors, fdinfo) counts as held, never as nobody's nor as ended, so the
// instance lock is never taken from under a copy of the user's own.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct stat;

namespace zentrova::app {

class LockHolders {
public:
    /// A process of this user that holds a file's lock, or may.
    struct Holder {
        pid_t pid = 0;
        /// Its command name (/proc/<pid>/comm); empty where /proc hides it.
        std::string program;
        /// The path of the file as the holder's descriptor names it now (where the file's folder is at
        /// the moment, through the name the holder opened); empty where its descriptors cannot be read.
        std::filesystem::path file;
        /// Neither the kernel nor its status tells whose process it is (/proc hides it, or shows
        /// another pid namespace's pids, and the kernel gives no pidfd's uids): it may be this user's.
        bool ownerUnknown = false;
    };

    /// Who holds the flock of `file` (open here as `fd`).
    struct Holding {
        /// Whether the kernel's table lists any taker of the file's lock at all; a taker in another pid
        /// namespace is not listed.
        bool listed = false;
        /// The first taker that is a process of this user holding the lock now, or one that may be
        /// this user's of which /proc hides what would tell (hidepid; its descriptors when it is not
        /// dumpable, was started from a program with a file capability or set-user-ID, or lies
        /// outside this process's user namespace).
        std::optional<Holder> holder;
        /// Whether the kernel's table of locks could be read: a /proc mounted with subset=pid, or
        /// none, has none, and then no taker can be named.
        bool locksTableRead = true;
    };

    /// The holder of `file`'s flock. Takers that ended (as the kernel says), that are another user's
    /// (as the kernel or their status says), or whose descriptors were read and hold no lock of the
    /// file are nobody's.
    static Holding of(const struct stat& file, int fd);
    /// The command name of process `pid` (/proc/<pid>/comm); empty where /proc hides it.
    static std::string commandName(pid_t pid);
};

} // namespace zentrova::app
