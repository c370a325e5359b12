/*
 * Answers questions about unix sockets from the kernel's own records. `peer` asks a connected
 * socket for its other end, and `abstractAddress` lays out a name for use as an address. Bound
 * names come by two routes: `abstractNames` dumps the socket table of this network namespace over
 * netlink and learns each owner, while `abstractNamesSeenThrough` parses the text table /proc
 * shows for another process, which has no owner. No state is kept between calls.
 */
#include "platform/net/LocalSockets.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::platform {

std::optional<LocalSockets::Peer> LocalSockets::peer(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The kernel writes back how much it filled in; any other size would leave part of
    // `credentials` at its zeroes, and uid 0 would read as root.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return std::nullopt;
    return Peer{credentials.pid, credentials.uid};
}

socklen_t LocalSockets::abstractAddress(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const auto length = std::min(name.size(), sizeof(address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    // The length counts the leading NUL and the name but no terminator, because every byte of an
    // abstract address within its length belongs to the name. For "abc" it is 2 + 1 + 3 = 6;
    // passing `sizeof(address)` instead would bind a different name, padded with NULs.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

std::optional<std::vector<LocalSockets::Bound>> LocalSockets::abstractNames(const std::string& prefix) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = AF_UNIX;
    // A name's holder is the socket bound to it: listening, or bound and never connected. The sockets
    // of connections accepted on it carry the name too, and are left out by their state.
    message.request.udiag_states = (1u << TCP_LISTEN) | (1u << TCP_CLOSE);
    // The kernel attaches only the attributes asked for here, and the loop below needs both of
    // them to accept a socket.
    message.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_UID;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof(message), 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof(kernel)) < 0) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<Bound> bound;
    alignas(nlmsghdr) char buffer[32768];
    bool done = false;
    bool failed = false;
    // The dump arrives as several datagrams, each holding several messages, so reading goes on
    // until NLMSG_DONE or a failure.
    while (!done && !failed) {
        const auto got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            failed = true;
            break;
        }
        auto remaining = static_cast<unsigned>(got);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            if (header->nlmsg_type == NLMSG_ERROR ||
                header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) {
                failed = true;
                break;
            }
            const auto* socketInfo = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
            // What follows the fixed part is attributes: a 60-byte message leaves 60 - 32 = 28
            // bytes. The count is signed because RTA_NEXT subtracts the padded size, which may
            // take it below zero at the end.
            auto attributesLength = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(unix_diag_msg)));
            std::optional<std::string> name;
            std::optional<uid_t> owner;
            for (auto* attribute = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(socketInfo) + 1);
                 RTA_OK(attribute, attributesLength); attribute = RTA_NEXT(attribute, attributesLength)) {
                const auto size = RTA_PAYLOAD(attribute);
                const auto* data = static_cast<const char*>(RTA_DATA(attribute));
                // An abstract name begins with a NUL; a path does not.
                if (attribute->rta_type == UNIX_DIAG_NAME && size > 0 && data[0] == '\0')
                    name = std::string(data + 1, size - 1);
                else if (attribute->rta_type == UNIX_DIAG_UID && size >= sizeof(uid_t))
                    owner = *reinterpret_cast<const uid_t*>(data);
            }
            // Unnamed sockets and those bound to a path leave `name` empty and drop out here.
            // `rfind` from position 0 tests only the start of the name, and an empty prefix
            // matches every name.
            if (name && owner && name->rfind(prefix, 0) == 0)
                bound.push_back({std::move(*name), *owner});
        }
    }
    ::close(fd);
    // Names gathered before a failure are dropped, so a caller never takes a partial list for the
    // whole.
    if (failed)
        return std::nullopt;
    return bound;
}

namespace {

std::string unixTableOf(pid_t pid) {
    return "/proc/" + std::to_string(pid) + "/net/unix";
}

} // namespace

std::optional<ino_t> LocalSockets::networkOf(pid_t pid) {
    struct stat table {};
    if (::stat(unixTableOf(pid).c_str(), &table) != 0)
        return std::nullopt;
    return table.st_ino;
}

// A table that cannot be opened gives an empty list, the same as one with no match.
std::vector<std::string> LocalSockets::abstractNamesSeenThrough(pid_t pid, const std::string& prefix) {
    std::vector<std::string> names;
    std::ifstream table(unixTableOf(pid));
    for (std::string line; std::getline(table, line);) {
        // "0000000000000000: 00000002 00000000 00010000 0001 01 23456 @zentrova/…": the path last, an
        // abstract one after "@".
        const auto at = line.rfind(" @");
        // Skips the space and the "@", so "… 23456 @zentrova/x" gives "zentrova/x". Rows are not
        // filtered by state, so a name also carried by accepted connections can appear more than
        // once.
        if (at != std::string::npos && line.compare(at + 2, prefix.size(), prefix) == 0)
            names.push_back(line.substr(at + 2));
    }
    return names;
}

} // namespace zentrova::platform
