#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: each path answers with a fixed status and body, or
// drops the connection; every request line is recorded. One connection at a time, closed after each
// answer.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zentrova::testing {

class LocalHttpServer {
public:
    struct Route {
        int status = 200;
        std::string body;
        /// Close the connection without an answer.
        bool drop = false;
    };

    LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;
    ~LocalHttpServer();

    void route(const std::string& path, Route answer);
    std::uint16_t port() const { return port_; }
    /// "127.0.0.1:<port>".
    std::string hostAndPort() const;
    /// "http://127.0.0.1:<port>".
    std::string baseURL() const;
    /// "METHOD /path" of every request so far.
    std::vector<std::string> requests() const;
    /// A port on 127.0.0.1 that nothing listens on.
    static std::uint16_t closedPort();

private:
    void serve();

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

} // namespace zentrova::testing
