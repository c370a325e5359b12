#include "app/MCP/McpSocket.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zentrova::app::mcp {

namespace {

std::string describe(McpSocketError::Code code, int number) {
    const char* what = "socket";
    switch (code) {
    case McpSocketError::Code::createFailed:
        what = "socket creation failed";
        break;
    case McpSocketError::Code::bindFailed:
        what = "bind failed";
        break;
    case McpSocketError::Code::listenFailed:
        what = "listen failed";
        break;
    case McpSocketError::Code::pathTooLong:
        return "socket path too long";
    }
    return std::string(what) + " (errno " + std::to_string(number) + ")";
}

void makeNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

} // namespace

const int McpSocket::backlog = SOMAXCONN;

McpSocketError::McpSocketError(Code c, int number)
    : Error(describe(c, number))
    , code(c)
    , errorNumber(number) {}

McpSocket::Bound McpSocket::bindTCP(const std::string& host, std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw McpSocketError(McpSocketError::Code::createFailed, errno);
    int one = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = ::inet_addr(host.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        ::close(fd);
        throw McpSocketError(McpSocketError::Code::bindFailed, error);
    }
    if (::listen(fd, backlog) != 0) {
        int error = errno;
        ::close(fd);
        throw McpSocketError(McpSocketError::Code::listenFailed, error);
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    std::uint16_t actual = port;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
        actual = ntohs(bound.sin_port);
    makeNonBlocking(fd);
    return Bound{fd, actual};
}

int McpSocket::bindUnix(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw McpSocketError(McpSocketError::Code::createFailed, errno);
    ::unlink(path.c_str());
    if (path.size() > maxUnixPathBytes) {
        ::close(fd);
        throw McpSocketError(McpSocketError::Code::pathTooLong);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    address.sun_path[path.size()] = '\0';
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        ::close(fd);
        throw McpSocketError(McpSocketError::Code::bindFailed, error);
    }
    (void)::chmod(path.c_str(), 0600);
    if (::listen(fd, backlog) != 0) {
        int error = errno;
        ::close(fd);
        throw McpSocketError(McpSocketError::Code::listenFailed, error);
    }
    makeNonBlocking(fd);
    return fd;
}

} // namespace zentrova::app::mcp
