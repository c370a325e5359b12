#pragma once
// Who holds a file's flock, as /proc tells it: the kernel's table of locks names the takers, each
// taker's status says whose process it is, and its descriptors and their fdinfo say whether it holds
// the lock of that very file now. What this process cannot read of a process of its user counts as
// held, never as nobody's: the instance lock is never taken from under a copy of the user's own.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

struct stat;

namespace zentrova::app {

class LockHolders {
public:
    /// A process of this user that holds a file's lock, or may.
    struct Holder {
        pid_t pid = 0;
        /// Its command name (/proc/<pid>/comm, which any user may read).
        std::string program;
        /// The path of the file as the holder's descriptor names it now (where the file's folder is at
        /// the moment, through the name the holder opened); empty where its descriptors cannot be read.
        std::filesystem::path file;
    };

    /// Who holds the flock of `file` (open here as `fd`).
    struct Holding {
        /// Whether the kernel's table lists any taker of the file's lock at all; a taker in another pid
        /// namespace is not listed.
        bool listed = false;
        /// The first taker that is a process of this user holding the lock now, or one of this user
        /// whose descriptors this process cannot read (not dumpable: started from a program with a file
        /// capability or set-user-ID; or outside this process's user namespace).
        std::optional<Holder> holder;
    };

    /// Reads /proc for the holder of `file`'s flock. Takers that ended, that are another user's, or
    /// whose descriptors were read and hold no lock of the file are nobody's.
    static Holding of(const struct stat& file, int fd);
};

} // namespace zentrova::app
