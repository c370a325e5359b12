#include "app/MCP/McpServerController.hpp"

#include "app/MCP/McpEndpointError.hpp"
#include "app/MCP/McpEndpointStore.hpp"
#include "app/MCP/McpSocket.hpp"
#include "app/tests/McpTestSupport.hpp"
#include "platform/Files.hpp"
#include "testing/Eventually.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace zentrova::app::mcp;
using namespace zentrova::app::mcp::testsupport;
using namespace std::chrono_literals;
using zentrova::testing::eventually;
using zentrova::testing::TempDir;
namespace fs = std::filesystem;

namespace {

/// A blocking client socket with a receive time-out, closed with the object.
class Client {
public:
    static Client tcp(std::uint16_t port) {
        Client c(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        c.connected = ::connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        return c;
    }
    static Client local(const fs::path& path) {
        Client c(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        c.connected = ::connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        return c;
    }
    Client(Client&& other) noexcept
        : fd(std::exchange(other.fd, -1))
        , connected(other.connected) {}
    Client& operator=(Client&& other) noexcept {
        std::swap(fd, other.fd);
        std::swap(connected, other.connected);
        std::swap(pending, other.pending);
        return *this;
    }
    ~Client() {
        if (fd >= 0)
            ::close(fd);
    }
    bool send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            auto n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    /// Everything until the server closes (or the time-out).
    std::string readAll() {
        std::string out;
        char buffer[65536];
        for (;;) {
            auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return out;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }
    /// One line without its line feed; nothing when the connection ends first.
    std::optional<std::string> readLine() {
        for (;;) {
            auto at = pending.find('\n');
            if (at != std::string::npos) {
                auto line = pending.substr(0, at);
                pending.erase(0, at + 1);
                return line;
            }
            char buffer[65536];
            auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return std::nullopt;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
    }
    /// True when the server closed the connection (end of stream, or a reset when it closed before
    /// reading everything sent) within the time-out.
    bool closedByServer() {
        char c;
        auto n = ::recv(fd, &c, 1, 0);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

    int fd;
    bool connected = false;
    std::string pending;

private:
    explicit Client(int socket)
        : fd(socket) {
        timeval timeout{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
};

std::string post(const std::string& body, const std::vector<std::string>& headers) {
    std::string request = "POST /mcp HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& header : headers)
        request += header + "\r\n";
    return request + "\r\n" + body;
}

const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string pong = R"({"id":1,"jsonrpc":"2.0","result":{}})";

struct ServerHarness {
    ServerHarness()
        : ServerHarness(McpServerController::Options{}) {}
    explicit ServerHarness(McpServerController::Options options, std::chrono::seconds timeout = 1s) {
        options.http.timeout = timeout;
        options.socket.timeout = timeout;
        options.pid = [] { return std::int64_t(4321); };
        options.now = [] {
            return std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'000));
        };
        controller = std::make_unique<McpServerController>(store, router.router, std::move(options));
    }
    // A short folder: the socket path must stay within 103 bytes.
    TempDir temp{"mcp"};
    std::shared_ptr<McpEndpointStore> store = std::make_shared<McpEndpointStore>(temp / "mcp");
    RouterHarness router;
    std::unique_ptr<McpServerController> controller;

    std::uint16_t port() const {
        auto url = *controller->currentEndpoint()->file.url;
        return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    }
    std::string token() const { return controller->currentEndpoint()->token; }
    std::string exchange(const std::string& request) {
        auto client = Client::tcp(port());
        client.send(request);
        return client.readAll();
    }
    std::string authorised(const std::string& body, std::vector<std::string> more = {}) {
        more.push_back("Authorization: Bearer " + token());
        more.push_back("Host: 127.0.0.1:" + std::to_string(port()));
        return exchange(post(body, more));
    }
};

/// Both listeners with `places` connections, `reading` of them reading, and the grace `grace`.
McpServerController::Options withPlaces(std::size_t places, std::size_t reading,
                                        std::chrono::steady_clock::duration grace) {
    McpServerController::Options options;
    for (auto* limits : {&options.http.maxConnections, &options.socket.maxConnections})
        *limits = places;
    options.http.maxReading = options.socket.maxReading = reading;
    options.http.readingGrace = options.socket.readingGrace = grace;
    return options;
}

std::string bodyOf(const std::string& response) {
    auto at = response.find("\r\n\r\n");
    return at == std::string::npos ? response : response.substr(at + 4);
}

/// The ping over one of the harness's listeners, "http" or "socket": its whole request, a new
/// caller, and what a caller got back.
struct PingOver {
    PingOver(ServerHarness& h, std::string kind)
        : harness(h)
        , kind(std::move(kind))
        , whole(this->kind == "socket" ? ping + "\n"
                                       : post(ping, {"Authorization: Bearer " + h.token(),
                                                     "Host: 127.0.0.1:" + std::to_string(h.port())})) {}

    Client open() const {
        return kind == "socket" ? Client::local(harness.store->socketPath()) : Client::tcp(harness.port());
    }
    /// The pong: the socket's line, or HTTP 200 with the pong as its body.
    bool answered(Client& caller) const {
        if (kind == "socket")
            return caller.readLine() == pong;
        const auto response = caller.readAll();
        return response.starts_with("HTTP/1.1 200 OK\r\n") && bodyOf(response) == pong;
    }
    /// Cut short: the socket closed unanswered, or HTTP 400.
    bool refused(Client& caller) const {
        return kind == "socket" ? caller.closedByServer()
                                : caller.readAll().starts_with("HTTP/1.1 400 Bad Request\r\n");
    }

    ServerHarness& harness;
    std::string kind;
    std::string whole;
};

} // namespace

TEST(McpServerControllerTest, PublishesTheEndpointAndRemovesItOnStop) {
    ServerHarness h;
    h.controller->start();
    auto text = zentrova::platform::Files::read(h.store->endpointPath());
    ASSERT_TRUE(text);
    auto file = McpEndpointFile::decode(*text);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->version, 1);
    EXPECT_EQ(file->kind, "http");
    EXPECT_EQ(file->url, "http://127.0.0.1:" + std::to_string(h.port()) + "/mcp");
    EXPECT_EQ(file->socket, h.store->socketPath().string());
    EXPECT_EQ(file->tokenFile, h.store->tokenPath().string());
    EXPECT_EQ(file->pid, 4321);
    EXPECT_EQ(file->startedAt, 1'700'000'000'000);
    struct stat info {};
    ASSERT_EQ(::lstat(h.store->socketPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    h.controller->stop();
    h.controller->stop();
    EXPECT_FALSE(fs::exists(h.store->endpointPath()));
    EXPECT_FALSE(fs::exists(h.store->tokenPath()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(h.store->socketPath())));
}

TEST(McpServerControllerTest, HttpCallersNeedTheTokenALoopbackHostAndNoOrigin) {
    ServerHarness h;
    h.controller->start();
    auto hostLine = "Host: 127.0.0.1:" + std::to_string(h.port());
    auto ok = h.authorised(ping);
    EXPECT_TRUE(ok.starts_with("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n")) << ok;
    EXPECT_EQ(bodyOf(ok), pong);
    struct Case {
        const char* name;
        std::vector<std::string> headers;
    };
    const std::vector<Case> refused{
        {"wrong token", {"Authorization: Bearer wrong", hostLine}},
        {"no token", {hostLine}},
        {"origin", {"Authorization: Bearer " + h.token(), hostLine, "Origin: http://127.0.0.1"}},
        {"host 0.0.0.0", {"Authorization: Bearer " + h.token(), "Host: 0.0.0.0:" + std::to_string(h.port())}},
    };
    // Each refused before any work: a tool call that would create a reminder reaches no service.
    const std::string remind =
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"remind_on_phone","arguments":{"text":"x","inMinutes":5}}})";
    for (const auto& c : refused) {
        for (const auto& body : {ping, remind}) {
            auto response = h.exchange(post(body, c.headers));
            EXPECT_TRUE(response.starts_with("HTTP/1.1 401 Unauthorized\r\n")) << c.name << ": " << response;
            EXPECT_EQ(bodyOf(response), McpDispatchOutcome::unauthorizedBody) << c.name;
        }
    }
    EXPECT_TRUE(h.router.schedules->created.empty());
    EXPECT_EQ(h.exchange("GET /healthz HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
              "2\r\nConnection: close\r\n\r\nok");
    EXPECT_TRUE(h.exchange("GET /mcp HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 405 Method Not Allowed\r\n"));
    auto notification = h.authorised(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    EXPECT_TRUE(notification.starts_with("HTTP/1.1 202 Accepted\r\n")) << notification;
    EXPECT_EQ(bodyOf(notification), "");
    // A client that sends nothing gets 400 once the read time-out passes.
    EXPECT_TRUE(h.exchange("").starts_with("HTTP/1.1 400 Bad Request\r\n"));
}

TEST(McpServerControllerTest, SessionHeadersReachTheRouter) {
    ServerHarness h;
    h.controller->start();
    auto response = h.authorised(
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"remind_on_phone","arguments":{"text":"x","inMinutes":5}}})",
        {"X-Zentrova-Session-Id: S9", "X-Zentrova-Agent: claude"});
    EXPECT_EQ(
        bodyOf(response),
        R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"Reminder created, id: s-1","type":"text"}],"structuredContent":{"id":"s-1"}}})");
    ASSERT_EQ(h.router.schedules->created.size(), 1u);
    EXPECT_EQ(h.router.schedules->created[0].createdBySessionId, "S9");
    EXPECT_EQ(h.router.schedules->created[0].createdByAgent, "claude");
}

TEST(McpServerControllerTest, SocketCallersSpeakLinesWithoutAToken) {
    ServerHarness h;
    h.controller->start();
    auto client = Client::local(h.store->socketPath());
    ASSERT_TRUE(client.connected);
    // Two requests at once, an empty line and a notification between them, a request in two parts.
    client.send(ping + "\n\n" + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n" +
                R"({"jsonrpc":"2.0","id":2,"method":"ping"})" + "\n" + R"({"jsonrpc":"2.0","id":3,)");
    EXPECT_EQ(client.readLine(), pong);
    EXPECT_EQ(client.readLine(), R"({"id":2,"jsonrpc":"2.0","result":{}})");
    client.send(R"("method":"ping"})"
                "\r\n");
    EXPECT_EQ(client.readLine(), R"({"id":3,"jsonrpc":"2.0","result":{}})");
    // A caller on the socket carries no session: session tools are refused for want of an executor.
    client.send(
        R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"change_title","arguments":{"title":"t"}}})"
        "\n");
    EXPECT_EQ(
        client.readLine(),
        R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"This session does not support this operation (no session executor).","type":"text"}],"isError":true}})");
    // A last message without its line feed is dropped when the caller goes quiet.
    client.send(ping);
    EXPECT_TRUE(client.closedByServer());
}

TEST(McpServerControllerTest, ALineOverOneMebibyteEndsItsConnection) {
    ServerHarness h;
    h.controller->start();
    auto client = Client::local(h.store->socketPath());
    client.send(std::string(2 * 1024 * 1024, ' '));
    EXPECT_TRUE(client.closedByServer());
    auto next = Client::local(h.store->socketPath());
    next.send(ping + "\n");
    EXPECT_EQ(next.readLine(), pong);
}

TEST(McpServerControllerTest, EveryCallerOfABurstIsAnswered) {
    // The production read time-out: each caller sends within it, however long the others take.
    ServerHarness h(McpServerController::Options{}, 5s);
    h.controller->start();
    for (std::string kind : {"http", "socket"}) {
        const PingOver over(h, kind);
        // All 200 connect before any of them sends, then all send before any answer is read.
        std::vector<Client> callers;
        for (int i = 0; i < 200; ++i) {
            callers.push_back(over.open());
            ASSERT_TRUE(callers.back().connected) << kind << " " << i;
        }
        for (auto& caller : callers)
            ASSERT_TRUE(caller.send(over.whole)) << kind;
        int answered = 0;
        for (auto& caller : callers)
            answered += over.answered(caller);
        EXPECT_EQ(answered, 200) << kind;
        callers.clear();
        ASSERT_TRUE(eventually([&] { return h.controller->activeConnections() == 0; })) << kind;
    }
}

TEST(McpServerControllerTest, SilentConnectionsEndAtTheirTimeOutWhileOthersAreAnswered) {
    // The read time-out is the margin by which the other callers must come first: wide enough for a
    // loaded machine to answer 16 pings well inside it. Reading places for every caller, whatever the
    // descriptor limit the test runs under (the default, from it, is 64 at 1024).
    ServerHarness h(withPlaces(256, 128, McpConnectionSlots::defaultGrace), 8s);
    h.controller->start();
    for (std::string kind : {"http", "socket"}) {
        const PingOver over(h, kind);
        std::vector<Client> silent;
        for (int i = 0; i < 64; ++i)
            silent.push_back(over.open());
        ASSERT_TRUE(eventually([&] { return h.controller->activeConnections() == 64; })) << kind;
        std::vector<Client> callers;
        for (int i = 0; i < 16; ++i) {
            callers.push_back(over.open());
            callers.back().send(over.whole);
        }
        for (auto& caller : callers) {
            if (kind == "socket") {
                EXPECT_EQ(caller.readLine(), pong);
            } else {
                auto response = caller.readAll();
                EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << response;
            }
        }
        // Answered while every silent connection is still held.
        EXPECT_GE(h.controller->activeConnections(), 64u) << kind;
        callers.clear();
        // Each silent HTTP caller gets its 400; each silent socket caller is closed unanswered.
        for (auto& quiet : silent) {
            if (kind == "socket")
                EXPECT_TRUE(quiet.closedByServer());
            else
                EXPECT_EQ(quiet.readAll(), "HTTP/1.1 400 Bad Request\r\nContent-Type: application/json; "
                                           "charset=utf-8\r\nContent-Length: 23\r\nConnection: "
                                           "close\r\n\r\n{\"error\":\"bad request\"}");
        }
        silent.clear();
        ASSERT_TRUE(eventually([&] { return h.controller->activeConnections() == 0; })) << kind;
    }
}

TEST(McpServerControllerTest, AtTheCeilingCallersWaitInTheListenQueueAndNobodyIsClosed) {
    // Every place may read, and readers within the grace are never closed to make room: the held
    // connections must outlive the test's steps, so a long grace and a long deadline.
    ServerHarness h(withPlaces(4, 4, 60s), 60s);
    h.controller->start();
    for (std::string kind : {"http", "socket"}) {
        const PingOver over(h, kind);
        // Four callers hold every place with half a request each.
        std::vector<Client> holders;
        for (int i = 0; i < 4; ++i) {
            holders.push_back(over.open());
            holders.back().send(over.whole.substr(0, 8));
        }
        ASSERT_TRUE(eventually([&] { return h.controller->activeConnections() == 4; })) << kind;
        // A fifth connects into the listen queue and sends all of its request.
        std::optional<Client> waiting(over.open());
        ASSERT_TRUE(waiting->connected) << kind;
        waiting->send(over.whole);
        EXPECT_EQ(h.controller->activeConnections(), 4u) << kind;
        // One holder finishes and leaves: its place goes to the fifth, which is answered.
        holders.front().send(over.whole.substr(8));
        EXPECT_TRUE(over.answered(holders.front())) << kind;
        holders.erase(holders.begin());
        EXPECT_TRUE(over.answered(*waiting)) << kind;
        // The others were never cut short: each is answered when it finishes.
        for (auto& holder : holders) {
            holder.send(over.whole.substr(8));
            EXPECT_TRUE(over.answered(holder)) << kind;
        }
        holders.clear();
        waiting.reset();
        ASSERT_TRUE(eventually([&] { return h.controller->activeConnections() == 0; })) << kind;
    }
}

TEST(McpServerControllerTest, SlowCallersHoldingEveryReadingPlaceDoNotKeepPromptOnesOut) {
    // Slow callers are not cut off by their deadline while the test runs: only making room lets the
    // prompt ones in.
    ServerHarness h(withPlaces(16, 4, 100ms), 60s);
    h.controller->start();
    for (std::string kind : {"http", "socket"}) {
        const PingOver over(h, kind);
        // Three times the places' worth of slow callers, each with a few bytes of its request: most
        // of them wait in the listen queue ahead of the first prompt caller.
        std::vector<Client> slow;
        for (int i = 0; i < 48; ++i) {
            slow.push_back(over.open());
            ASSERT_TRUE(slow.back().connected) << kind;
            slow.back().send(over.whole.substr(0, 8));
        }
        ASSERT_TRUE(eventually([&] { return h.controller->activeConnections() >= 4; })) << kind;
        // Prompt callers one after another, each answered and gone before the next connects (each
        // client gives up after 10 s without a byte). The first waits for the slow callers ahead of
        // it and closes the oldest reader for its place; each later one finds that place free again,
        // so the three last slow callers still read.
        for (int i = 0; i < 8; ++i) {
            {
                auto caller = over.open();
                caller.send(over.whole);
                EXPECT_TRUE(over.answered(caller)) << kind << " caller " << i;
            }
            ASSERT_TRUE(eventually([&] { return h.controller->activeConnections() == 3; }))
                << kind << " caller " << i;
        }
        // Each other slow caller was closed to make room with the answer of an unfinished request,
        // never a result.
        std::size_t closed = 0;
        for (auto& caller : slow) {
            pollfd ready{caller.fd, POLLIN, 0};
            if (::poll(&ready, 1, 0) == 1) {
                ++closed;
                EXPECT_TRUE(over.refused(caller)) << kind;
            }
        }
        EXPECT_EQ(closed, slow.size() - 3) << kind;
        slow.clear();
        ASSERT_TRUE(eventually([&] { return h.controller->activeConnections() == 0; })) << kind;
    }
}

TEST(McpServerControllerTest, ARequestTrickledAByteAtATimeEndsAtItsDeadline) {
    // Each byte comes well within the read time-out of 1 s; the whole request never would.
    ServerHarness h;
    h.controller->start();
    for (std::string kind : {"http", "socket"}) {
        const PingOver over(h, kind);
        auto caller = over.open();
        std::size_t sent = 0;
        for (; sent < 40; ++sent) {
            // A byte every 200 ms, until the server answers or closes.
            pollfd ready{caller.fd, POLLIN, 0};
            if (::poll(&ready, 1, 200) == 1)
                break;
            caller.send(over.whole.substr(sent, 1));
        }
        EXPECT_LT(sent, 40u) << kind;
        EXPECT_TRUE(over.refused(caller)) << kind;
    }
}

TEST(McpServerControllerTest, AFailedStartLeavesNothingBehind) {
    McpServerController::Options options;
    // An address of no interface here: the bind fails, nothing is sent.
    options.httpHost = "192.0.2.1";
    ServerHarness h(options);
    EXPECT_THROW(h.controller->start(), McpSocketError);
    EXPECT_FALSE(fs::exists(h.store->endpointPath()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(h.store->socketPath())));
    EXPECT_FALSE(h.controller->currentEndpoint());
}

TEST(McpServerControllerTest, AStaleSocketIsReplaced) {
    ServerHarness h;
    fs::create_directories(h.store->directory());
    h.temp.write("mcp/mcp.sock", "left behind");
    h.controller->start();
    auto client = Client::local(h.store->socketPath());
    client.send(ping + "\n");
    EXPECT_EQ(client.readLine(), pong);
}

TEST(McpServerControllerTest, ABurstOfConnectsWaitsInTheListenQueue) {
    // Nobody accepts: every one of 64 simultaneous non-blocking connects must fit in the queue.
    TempDir temp{"q"};
    const auto path = temp.path() / "q.sock";
    const int local = McpSocket::bindUnix(path.string());
    const auto tcp = McpSocket::bindTCP("127.0.0.1", 0);
    std::vector<int> unixClients;
    std::vector<int> tcpClients;
    for (int i = 0; i < 64; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << i << ": " << std::strerror(errno);
        unixClients.push_back(fd);

        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in inet{};
        inet.sin_family = AF_INET;
        inet.sin_port = htons(tcp.port);
        inet.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&inet), sizeof inet);
        EXPECT_TRUE(connected == 0 || errno == EINPROGRESS) << i << ": " << std::strerror(errno);
        tcpClients.push_back(fd);
    }
    // A TCP connect past a full queue would wait for SYN retries that never get in.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (std::size_t i = 0; i < tcpClients.size(); ++i) {
        pollfd ready{tcpClients[i], POLLOUT, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(std::max(
            deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()));
        EXPECT_EQ(::poll(&ready, 1, static_cast<int>(left.count())), 1) << i;
        int error = -1;
        socklen_t length = sizeof error;
        ::getsockopt(tcpClients[i], SOL_SOCKET, SO_ERROR, &error, &length);
        EXPECT_EQ(error, 0) << i;
    }
    for (int fd : unixClients)
        ::close(fd);
    for (int fd : tcpClients)
        ::close(fd);
    ::close(local);
    ::close(tcp.fd);
}

TEST(McpServerControllerTest, UnixPathsAreBounded) {
    TempDir temp{"u"};
    auto base = temp.path().string() + "/";
    ASSERT_LT(base.size(), 100u);
    auto fits = base + std::string(103 - base.size(), 's');
    auto tooLong = base + std::string(104 - base.size(), 's');
    int fd = McpSocket::bindUnix(fits);
    EXPECT_GE(fd, 0);
    ::close(fd);
    try {
        McpSocket::bindUnix(tooLong);
        FAIL() << "bound a 104-byte path";
    } catch (const McpSocketError& error) {
        EXPECT_EQ(error, McpSocketError(McpSocketError::Code::pathTooLong));
    }
    auto bound = McpSocket::bindTCP("127.0.0.1", 0);
    EXPECT_NE(bound.port, 0);
    ::close(bound.fd);
}
