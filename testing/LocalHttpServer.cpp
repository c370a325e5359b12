#include "testing/LocalHttpServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace zentrova::testing {

namespace {

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

int bindLoopback(std::uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

LocalHttpServer::LocalHttpServer() {
    listener_ = bindLoopback(port_);
    ::listen(listener_, 16);
    thread_ = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable())
        thread_.join();
    ::close(listener_);
}

std::uint16_t LocalHttpServer::closedPort() {
    std::uint16_t port = 0;
    int fd = bindLoopback(port);
    ::close(fd);
    return port;
}

void LocalHttpServer::route(const std::string& path, Route answer) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(answer);
}

std::string LocalHttpServer::hostAndPort() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string LocalHttpServer::baseURL() const {
    return "http://" + hostAndPort();
}

std::vector<std::string> LocalHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LocalHttpServer::serve() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd c{client, POLLIN, 0};
            if (::poll(&c, 1, 2000) <= 0)
                break;
            ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        auto lineEnd = request.find("\r\n");
        std::string line = request.substr(0, lineEnd);
        auto firstSpace = line.find(' ');
        auto secondSpace = line.find(' ', firstSpace + 1);
        std::string method = line.substr(0, firstSpace);
        std::string path =
            firstSpace == std::string::npos ? "" : line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        Route answer{404, "not found", false};
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(method + " " + path);
            auto it = routes_.find(path);
            if (it != routes_.end())
                answer = it->second;
        }
        if (!answer.drop) {
            std::string head =
                "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonPhrase(answer.status) +
                "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
            std::string out = head + (method == "HEAD" ? std::string() : answer.body);
            std::size_t sent = 0;
            while (sent < out.size()) {
                ssize_t n = ::send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
        }
        ::close(client);
    }
}

} // namespace zentrova::testing
