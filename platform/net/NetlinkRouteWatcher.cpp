/*
 * Tells whether the computer has a usable default route, and reports it again whenever links or
 * routes change. `readUsable` dumps the links and the IPv4 and IPv6 routes over a socket of its
 * own, and `usable` looks for a running link that a default route goes through. `start` runs a
 * thread that waits on a second, subscribed socket and takes a notification only as a cue to read
 * everything anew, so the handler runs on that thread and may get the same answer twice in a row.
 * `stop` wakes and joins the thread.
 */
#include "platform/net/NetlinkRouteWatcher.hpp"

#include "platform/FileDescriptor.hpp"
#include "platform/Log.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace zentrova::platform {

namespace {

const Logger& logger() {
    static const Logger log(logSubsystem, "network-path");
    return log;
}

/// Calls `each` with every complete message of `buffer`.
template <typename Each>
void forEachMessage(std::string_view buffer, Each&& each) {
    std::size_t offset = 0;
    while (buffer.size() - offset >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        // Copied out rather than cast, since a `string_view` promises no alignment for the header.
        std::memcpy(&header, buffer.data() + offset, sizeof header);
        // A length below the header's own size could keep the walk from advancing, and one beyond
        // the buffer would read past its end.
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > buffer.size() - offset)
            return;
        if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR)
            return;
        each(header, buffer.substr(offset + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN));
        offset += NLMSG_ALIGN(header.nlmsg_len);
    }
}

/// Calls `each(type, payload)` for every attribute of `attributes`.
template <typename Each>
void forEachAttribute(std::string_view attributes, Each&& each) {
    std::size_t offset = 0;
    while (attributes.size() - offset >= sizeof(rtattr)) {
        rtattr attribute;
        std::memcpy(&attribute, attributes.data() + offset, sizeof attribute);
        if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > attributes.size() - offset)
            return;
        each(attribute.rta_type,
             attributes.substr(offset + RTA_LENGTH(0), attribute.rta_len - RTA_LENGTH(0)));
        // Attributes start on 4-byte boundaries while `rta_len` leaves out the padding: a length
        // of 6 means 2 bytes of payload and a step of 8.
        offset += RTA_ALIGN(attribute.rta_len);
    }
}

std::optional<std::uint32_t> u32(std::string_view payload) {
    if (payload.size() < sizeof(std::uint32_t))
        return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, payload.data(), sizeof value);
    return value;
}

/// The links that are up and running and are not the loopback.
std::set<int> usableLinks(std::string_view links) {
    std::set<int> out;
    forEachMessage(links, [&](const nlmsghdr& header, std::string_view body) {
        if (header.nlmsg_type != RTM_NEWLINK || body.size() < sizeof(ifinfomsg))
            return;
        ifinfomsg info;
        std::memcpy(&info, body.data(), sizeof info);
        // Both bits are needed: a link can be enabled (IFF_UP) while it has no carrier and so is
        // not IFF_RUNNING.
        const unsigned up = IFF_UP | IFF_RUNNING;
        if ((info.ifi_flags & up) == up && (info.ifi_flags & IFF_LOOPBACK) == 0)
            out.insert(info.ifi_index);
    });
    return out;
}

/// The links that default routes of the main table go out through.
std::set<int> defaultRouteLinks(std::string_view routes) {
    std::set<int> out;
    forEachMessage(routes, [&](const nlmsghdr& header, std::string_view body) {
        if (header.nlmsg_type != RTM_NEWROUTE || body.size() < sizeof(rtmsg))
            return;
        rtmsg route;
        std::memcpy(&route, body.data(), sizeof route);
        // A destination prefix of length 0 is a default route. The type test leaves out defaults
        // that refuse traffic, such as unreachable or blackhole ones.
        if (route.rtm_dst_len != 0 || route.rtm_type != RTN_UNICAST)
            return;
        // The header's field has only 8 bits, so a table such as 1000 does not fit; RTA_TABLE
        // carries the full number and replaces this value when present.
        std::uint32_t table = route.rtm_table;
        // Links are held back here until all attributes are read, because the table that decides
        // whether they count may come after them.
        std::set<int> through;
        forEachAttribute(
            body.substr(NLMSG_ALIGN(sizeof(rtmsg))), [&](unsigned short type, std::string_view payload) {
                if (type == RTA_TABLE) {
                    if (auto value = u32(payload))
                        table = *value;
                } else if (type == RTA_OIF) {
                    if (auto value = u32(payload))
                        through.insert(static_cast<int>(*value));
                } else if (type == RTA_MULTIPATH) {
                    // A list of next hops, each naming its link.
                    std::size_t offset = 0;
                    while (payload.size() - offset >= sizeof(rtnexthop)) {
                        rtnexthop hop;
                        std::memcpy(&hop, payload.data() + offset, sizeof hop);
                        if (hop.rtnh_len < sizeof(rtnexthop) || hop.rtnh_len > payload.size() - offset)
                            break;
                        through.insert(hop.rtnh_ifindex);
                        offset += RTNH_ALIGN(hop.rtnh_len);
                    }
                }
            });
        if (table == RT_TABLE_MAIN)
            out.insert(through.begin(), through.end());
    });
    return out;
}

/// Sends one dump request and collects the answer up to NLMSG_DONE; nothing on failure.
std::optional<std::string> dump(int fd, std::uint16_t type, std::uint8_t family, std::uint32_t sequence) {
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    // The length is 16 + 1 = 17, without the padding at the end of the struct.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.body.rtgen_family = family;
    // No address is given: an unconnected netlink socket sends to the kernel by default.
    if (::send(fd, &request, request.header.nlmsg_len, 0) < 0)
        return std::nullopt;
    std::string out;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        bool done = false;
        // This walk only looks for the end of the answer; the messages are interpreted later from
        // the collected text.
        for (std::size_t offset = 0; offset + sizeof(nlmsghdr) <= static_cast<std::size_t>(n);) {
            nlmsghdr header;
            std::memcpy(&header, buffer + offset, sizeof header);
            if (header.nlmsg_len < sizeof(nlmsghdr))
                break;
            // An error ends the answer as well. No NLMSG_DONE would follow it, and another `recv`
            // on this blocking socket would wait forever.
            if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR)
                done = true;
            offset += NLMSG_ALIGN(header.nlmsg_len);
        }
        out.append(buffer, static_cast<std::size_t>(n));
        if (done || n == 0)
            return out;
    }
}

} // namespace

std::optional<bool> NetlinkRouteWatcher::readUsable() {
    // A socket apart from the watcher's, so change notifications cannot mix with the answers to
    // the dumps.
    FileDescriptor fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (fd.get() < 0)
        return std::nullopt;
    // The dumps share one socket and must run one after another, each read to its end before the
    // next request is sent.
    auto links = dump(fd.get(), RTM_GETLINK, AF_UNSPEC, 1);
    auto routes4 = dump(fd.get(), RTM_GETROUTE, AF_INET, 2);
    auto routes6 = dump(fd.get(), RTM_GETROUTE, AF_INET6, 3);
    if (!links || !routes4 || !routes6)
        return std::nullopt;
    // Each dump ends in its own NLMSG_DONE, so each is read on its own.
    return usable(*links, *routes4) || usable(*links, *routes6);
}

// Links and routes meet by interface index. With links {2} running and default routes through {2,
// 3} the answer is true; through {3} alone it is false.
bool NetlinkRouteWatcher::usable(std::string_view links, std::string_view routes) {
    const auto up = usableLinks(links);
    for (int link : defaultRouteLinks(routes))
        if (up.count(link) != 0)
            return true;
    return false;
}

NetlinkRouteWatcher::~NetlinkRouteWatcher() {
    // A `std::thread` destroyed while still joinable terminates the process, so the thread has to
    // be joined first.
    stop();
}

void NetlinkRouteWatcher::start(Handler onChange) {
    // A second `start` replaces the first watch. It also keeps `wake_` and `thread_` from being
    // overwritten while in use.
    stop();
    // Non-blocking, so the loop that drains the queue ends when it is empty instead of waiting for
    // the next change.
    FileDescriptor events(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (events.get() < 0 ||
        ::bind(events.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        logger().error(std::string("cannot follow the network's routes: ") + std::strerror(errno));
        return;
    }
    // Cleared before the thread exists, because `stop()` above has just set it and the loop would
    // end at once.
    stopping_ = false;
    // `stop()` writes it; the thread sleeps on it beside the socket. Without it (none could be made)
    // the thread looks at the flag every 200 ms instead.
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The thread takes over the socket and closes it when it ends; the eventfd is only lent to it
    // and stays with `stop()`.
    thread_ = std::thread([this, fd = events.release(), wake = wake_, onChange = std::move(onChange)] {
        FileDescriptor socket(fd);
        auto report = [&] {
            if (const auto now = readUsable())
                onChange(*now);
        };
        // Subscribed before the first reading, so no change after it is missed.
        report();
        char buffer[16384];
        while (!stopping_) {
            pollfd p[2] = {{socket.get(), POLLIN, 0}, {wake, POLLIN, 0}};
            // With an eventfd, `poll` waits without limit on both descriptors; without one it
            // watches only the socket and times out after 200 ms. A wake-up without route data
            // goes back to the loop condition, which sees the flag.
            if (::poll(p, wake >= 0 ? 2 : 1, wake >= 0 ? -1 : 200) <= 0 || (p[0].revents & POLLIN) == 0)
                continue;
            // One report for everything queued: a change comes as several messages.
            bool changed = false;
            // ENOBUFS means the queue overflowed and notifications were lost. That counts as a
            // change too, since the report reads the full state and not the messages.
            while (::recv(socket.get(), buffer, sizeof buffer, 0) > 0 || errno == ENOBUFS)
                changed = true;
            if (changed && !stopping_)
                report();
        }
    });
}

void NetlinkRouteWatcher::stop() {
    // Set before the eventfd is written, so the woken thread finds the flag already raised.
    stopping_ = true;
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        // A full counter already wakes the thread; nothing else can fail on a valid eventfd.
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    }
    // Waits for a handler still running, so none is called after `stop()` returns. The handler
    // itself must not call `stop()` or `start()`, as the thread would then join itself.
    if (thread_.joinable())
        thread_.join();
    // Closed only after the join, since the thread polls this descriptor until it ends. Setting it
    // to -1 makes a repeated `stop()` harmless.
    if (wake_ >= 0)
        ::close(std::exchange(wake_, -1));
}

} // namespace zentrova::platform
