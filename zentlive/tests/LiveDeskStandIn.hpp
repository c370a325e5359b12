/*
 * Runs the desk end of a live session as a node child process and connects a real client session
 * to it. The child prints the port it listens on, and after that everything asked of it is an HTTP
 * POST over loopback, including the session's own calls, which are routed there by the transport
 * hook. Events come back on the caller's queue and are gathered in a vector for the test to
 * inspect. The queue and the desk must outlive a visit, because its session works on the one and
 * calls the other by reference.
 */
#pragma once
// The desk stand-in (testing/relay/desk.js) for the live desk's integration tests, and one session
// against it with its events collected.

#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/TestEnvironment.hpp"
#include "zentlive/ZentLiveSession.hpp"
#include "zentlive/tests/LiveTestSupport.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; it passes the test's own environment on to the
// child.
extern char** environ;

namespace zentrova::zentlive::livetest {

using Bytes = std::vector<std::uint8_t>;
using platform::Async;
using platform::Json;
using platform::MainQueue;
using platform::Runtime;

/// desk.js for one test; its answers come over one blocking loopback exchange each.
class LiveDeskStandIn {
public:
    // Returns only once the child has announced its port, so post() can be used right away.
    LiveDeskStandIn(const std::string& relayURL, const Bytes& machineKey, int vncPort, int width,
                    int height) {
        auto script = zentrova::testing::TestEnvironment::sourceDir() / "testing" / "relay" / "desk.js";
        int out[2], in[2];
        // Close-on-exec keeps these ends out of other child processes, which would otherwise hold
        // the pipes open. The copies made by dup2 for this child do not carry the flag and so
        // survive its exec.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<std::string> args = {"node",          script.string(),
                                         "--relay",       relayURL,
                                         "--machine-key", zentrova::platform::Hex::encode(machineKey),
                                         "--vnc-port",    std::to_string(vncPort),
                                         "--width",       std::to_string(width),
                                         "--height",      std::to_string(height)};
        // The pointers lead into the strings of args, which must stay unchanged until the spawn;
        // the list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The child has its own copies of these ends. Were the write end kept open here, reading
        // would never report end of file after the child exits.
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        if (rc != 0)
            throw std::runtime_error("cannot start node for the desk stand-in");
        std::string line;
        // A turn without output lasts 100 ms, so a silent child is given about 15 seconds. A byte
        // read takes up a turn as well.
        for (int waited = 0; waited < 150 && port_ == 0; ++waited) {
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (read(stdout_, &c, 1) <= 0)
                break;
            // The port is whatever follows the last space, so a line ending in " 40123" gives
            // 40123.
            if (c == '\n' && line.find("desk listening on ") != std::string::npos)
                port_ = std::atoi(line.c_str() + line.rfind(' ') + 1);
            line += c;
        }
        if (port_ == 0)
            throw std::runtime_error("the desk stand-in did not start (is testing/relay installed?)");
    }
    ~LiveDeskStandIn() {
        // The output pipe is closed only after the child has been reaped, so it can still write
        // while shutting down.
        close(stdin_);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        close(stdout_);
    }

    /// The answer body of one exchange.
    std::string post(const std::string& path, const std::string& body) const {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            throw std::runtime_error("desk stand-in: connect failed");
        }
        // Asking for the connection to be closed lets the loop below read until the peer hangs up,
        // without looking at a length. MSG_NOSIGNAL turns a write to a closed peer into an error
        // instead of a fatal signal.
        const std::string text = "POST " + path +
                                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body;
        (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        std::string reply;
        char buffer[8192];
        for (;;) {
            const auto n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, static_cast<std::size_t>(n));
        }
        close(fd);
        // The body starts after the first blank line; a reply without one yields an empty string.
        const auto end = reply.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : reply.substr(end + 4);
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1, port_ = 0;
};

/// One session against the stand-in, its events collected as they come.
struct LiveDeskVisit {
    std::shared_ptr<ZentLiveSession> session;
    std::vector<LiveSessionEvent> events;
    bool ended = false;

    LiveDeskVisit(MainQueue& queue, const zentrova::testing::LocalRelay& relay, const LiveDeskStandIn& desk,
                  const Bytes& machineKey, double renewInterval) {
        static zentrova::platform::SystemSleeper sleeper;
        auto config = livetest::phoneConfig(machineKey, relay.baseURL());
        auto deps = livetest::systemDependencies(sleeper, renewInterval);
        deps.client.transport = [&desk](std::string, std::string method,
                                        std::string params) -> Async<std::string> {
            co_return desk.post("/call", Json{{"method", method}, {"params", Json::parse(params)}}.dump());
        };
        session = ZentLiveSession::make(std::move(config), std::move(deps), queue.executor());
        // The collector writes through this, so the object must stay at its address while events
        // can still arrive.
        Runtime::spawn(queue.executor(), [this, channel = session->events()]() -> Async<void> {
            while (auto event = co_await channel.next())
                events.push_back(std::move(*event));
            ended = true;
        });
        Runtime::spawn(queue.executor(), [s = session]() -> Async<void> { co_await s->start(); });
    }

    std::size_t count(LiveSessionEvent::Kind kind) const {
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.kind == kind; }));
    }
    /// Runs `step` on the session's queue.
    void act(MainQueue& queue, std::function<Async<void>(ZentLiveSession&)> step) {
        // Returns at once; the caller waits for the effect by running the queue. The coroutine
        // holds its own session pointer and the step, so both last until the step is done.
        Runtime::spawn(queue.executor(),
                       [s = session, step = std::move(step)]() -> Async<void> { co_await step(*s); });
    }
};

} // namespace zentrova::zentlive::livetest
