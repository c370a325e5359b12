#pragma once
// Unix sockets between processes of this computer: who is at the other end of a connection, and
// which names of the kernel's abstract namespace are bound and by which user (read off the kernel's
// socket table, which tells a name's holder without connecting to it).

#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <vector>

namespace zentrova::platform {

struct LocalSockets {
    struct Peer {
        pid_t pid = 0;
        uid_t uid = 0;
    };
    /// The process at the other end of the connected unix socket `fd`; nothing when it cannot be told.
    static std::optional<Peer> peer(int fd);

    /// The address of the abstract `name` (given without its leading NUL; cut to what an address
    /// holds) in `address`, and its length.
    static socklen_t abstractAddress(const std::string& name, sockaddr_un& address);

    struct Bound {
        /// Without its leading NUL.
        std::string name;
        /// The user of the process that made the socket, as the kernel keeps it.
        uid_t uid = 0;
    };
    /// Every abstract name beginning with `prefix` (given without the leading NUL) that a socket holds,
    /// listening or bound and unconnected, in this network namespace; nothing when the kernel's table
    /// cannot be read (a kernel without its socket diagnostics). Reads the whole table of unix sockets:
    /// for the odd question, not for every connection.
    static std::optional<std::vector<Bound>> abstractNames(const std::string& prefix);

    /// The network namespace process `pid` is in, as /proc tells them apart (the inode of its table
    /// of unix sockets); nothing where /proc hides it. Equal for two processes in one namespace.
    static std::optional<ino_t> networkOf(pid_t pid);
    /// Every abstract name beginning with `prefix` bound in the network namespace of process `pid`, as
    /// /proc/<pid>/net/unix shows them to a process of this user in any namespace. That table does not
    /// say which user bound a name.
    static std::vector<std::string> abstractNamesSeenThrough(pid_t pid, const std::string& prefix);
};

} // namespace zentrova::platform
