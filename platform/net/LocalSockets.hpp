#pragma once
// Unix sockets between processes of this computer: who is at the other end of a connection, and
// which user holds a name in the kernel's abstract namespace (read off the kernel's socket table,
// so that a name can be told apart from its holder without connecting to it).

#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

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

    /// The user who holds the abstract `name` (without its leading NUL) with a socket bound to it,
    /// listening or not, in this network namespace; nothing when no socket holds it or the kernel's
    /// table cannot be read (a kernel without its socket diagnostics). Reads the whole table of unix
    /// sockets: for the odd question, not for every connection.
    static std::optional<uid_t> abstractHolder(const std::string& name);
};

} // namespace zentrova::platform
