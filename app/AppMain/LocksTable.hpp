#pragma once
// The kernel's table of locks (/proc/locks) as the instance reads it: each flock, with the pid that
// took it and the file it is on.

#include <optional>
#include <sys/types.h>
#include <vector>

namespace zentrova::app {

struct LocksTable {
    /// One flock: the pid that took it (which need not hold it now, nor still live), the device the
    /// file's file system gives it, and the inode.
    struct Flock {
        pid_t pid = 0;
        dev_t device = 0;
        unsigned long long inode = 0;
    };
    /// Each flock in the table, a waiter's line aside; nothing where the table cannot be read (a /proc
    /// mounted with subset=pid, or none at all). A lock whose taker this process cannot see (another
    /// pid namespace) is not listed.
    static std::optional<std::vector<Flock>> flocks();
};

} // namespace zentrova::app
