/*
 * Runs one Xtigervnc child per DeskServer value. The constructor calls start up to five times;
 * each try picks a loopback port, spawns the server with a pipe for -displayfd, waits for the
 * display number to arrive on that pipe and then for the RFB port to accept a connection. Only
 * after both steps is the display name set, so a constructed value has a server that took a
 * connection. The destructor ends and reaps the child, which server_ tracks; -1 there means that
 * no child is left to signal.
 */
#include "testing/DeskServer.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zentrova::testing {

namespace {

/// A loopback port nobody listens on now (the kernel's choice for a socket bound to port 0).
int deskServerFreePort() {
    // Port 0 makes the kernel pick a port, and getsockname writes that choice back into address.
    // The socket is closed before returning, so the port is only a candidate until the server
    // binds it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("desk server: no free loopback port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// A completed connect is the proof that the server listens; the connection is closed at once
// without speaking RFB.
bool deskServerAccepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

} // namespace

DeskServer::DeskServer(int width, int height) {
    // The port is free when it is picked but may be taken before the server binds it (another test's
    // connection gets it as its own port), and a display number may be taken by an X server starting
    // beside this one: a server that ends before it names its display is started again.
    for (int attempt = 0; attempt < 5; ++attempt)
        if (start(width, height))
            return;
    throw std::runtime_error("Xtigervnc did not start");
}

// True when the server is up, false when its pipe closed before a full line came, which the
// constructor answers with another try. A failed pipe, a failed spawn or a server that stays
// silent or unreachable throws instead and is not retried.
bool DeskServer::start(int width, int height) {
    port_ = deskServerFreePort();
    // The server inherits the write end under the number given to -displayfd, so only the read end
    // is close-on-exec. The parent closes its own write end after the spawn; otherwise read would
    // never report end of file when the server exits.
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("desk server: pipe failed");
    ::fcntl(out[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> args = {"Xtigervnc",
                                     "-displayfd",
                                     std::to_string(out[1]),
                                     "-geometry",
                                     std::to_string(width) + "x" + std::to_string(height),
                                     "-depth",
                                     "24",
                                     "-SecurityTypes",
                                     "None",
                                     "-rfbport",
                                     std::to_string(port_),
                                     "-interface",
                                     "127.0.0.1",
                                     "-localhost",
                                     "-nolisten",
                                     "tcp",
                                     "-AlwaysShared"};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn has
    // returned.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 puts the server in a process group of its own, so a signal sent to the test's group
    // does not hit it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    // Its log stays out of the test's output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int rc = ::posix_spawnp(&server_, "Xtigervnc", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        server_ = -1;
        throw std::runtime_error(
            "Xtigervnc is not installed (package tigervnc-standalone-server): run scripts/install-deps");
    }
    std::string line;
    bool ended = false;
    // One deadline of 20 seconds covers both waits, the display number and the port.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{out[0], POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0)
            continue;
        char buffer[64];
        const auto got = ::read(out[0], buffer, sizeof(buffer));
        if (got <= 0) {
            ended = true;
            break;
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    const auto end = line.find('\n');
    while (end != std::string::npos && !deskServerAccepts(port_) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A throwing constructor runs no destructor, so the child is ended and reaped here before
    // leaving either way.
    if (end == std::string::npos || !deskServerAccepts(port_)) {
        ::kill(server_, SIGTERM);
        ::waitpid(server_, nullptr, 0);
        server_ = -1;
        if (ended)
            return false;
        throw std::runtime_error("Xtigervnc did not start");
    }
    // The server writes a bare number and a newline: "2\n" becomes ":2".
    display_ = ":" + line.substr(0, end);
    return true;
}

DeskServer::~DeskServer() {
    // Signalling pid -1 would reach every process the user may signal, so an unset pid must return
    // here.
    if (server_ <= 0)
        return;
    // The X server may take its time over a terminate while a viewer is connected: two seconds,
    // then it is killed.
    ::kill(server_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // With WNOHANG, 0 means still running; the pid once reaped, or -1 on an error, ends the loop.
    while (::waitpid(server_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(server_, SIGKILL);
            ::waitpid(server_, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace zentrova::testing
