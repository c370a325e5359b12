#pragma once
// A real RFB server for one test: Xtigervnc on a private display, security None, listening only on a
// loopback port, with a desktop of the given size. It stops when the value goes. Throws
// std::runtime_error with the reason when the program is missing (package
// tigervnc-standalone-server) or does not start.

#include <string>
#include <sys/types.h>

namespace zentrova::testing {

class DeskServer {
public:
    DeskServer(int width, int height);
    DeskServer(const DeskServer&) = delete;
    DeskServer& operator=(const DeskServer&) = delete;
    ~DeskServer();

    /// The RFB port on 127.0.0.1.
    int port() const { return port_; }
    /// ":N", the X display the desk shows.
    const std::string& display() const { return display_; }

private:
    /// One start on a fresh port: false when the server ended before it named its display.
    bool start(int width, int height);

    pid_t server_ = -1;
    int port_ = 0;
    std::string display_;
};

} // namespace zentrova::testing
