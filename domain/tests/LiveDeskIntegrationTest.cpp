// A live session against the desk stand-in (testing/relay/desk.js) through the local relay, with a
// real RFB server (Xtigervnc) behind the stand-in.

#include "domain/ZentLive/ZentLiveSession.hpp"
#include "domain/tests/LiveTestSupport.hpp"
#include "platform/Json.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/DeskServer.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace std::chrono_literals;
using namespace zentrova::domain;
using zentrova::platform::Async;
using Bytes = std::vector<std::uint8_t>;
using zentrova::platform::Json;
using zentrova::platform::MainQueue;
using zentrova::platform::Runtime;

namespace {

/// desk.js for one test; its answers come over one blocking loopback exchange each.
class LiveDeskStandIn {
public:
    LiveDeskStandIn(const std::string& relayURL, const Bytes& machineKey, int vncPort, int width,
                    int height) {
        auto script = zentrova::testing::TestEnvironment::sourceDir() / "testing" / "relay" / "desk.js";
        int out[2], in[2];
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
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        if (rc != 0)
            throw std::runtime_error("cannot start node for the desk stand-in");
        std::string line;
        for (int waited = 0; waited < 150 && port_ == 0; ++waited) {
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (read(stdout_, &c, 1) <= 0)
                break;
            if (c == '\n' && line.find("desk listening on ") != std::string::npos)
                port_ = std::atoi(line.c_str() + line.rfind(' ') + 1);
            line += c;
        }
        if (port_ == 0)
            throw std::runtime_error("the desk stand-in did not start (is testing/relay installed?)");
    }
    ~LiveDeskStandIn() {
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
        const auto end = reply.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : reply.substr(end + 4);
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1, port_ = 0;
};

} // namespace

TEST(LiveDeskIntegrationTest, WelcomeRealScreenAndTheLeaseAsTheDeskSawIt) {
    constexpr int width = 800, height = 600;
    zentrova::testing::DeskServer vnc(width, height);
    zentrova::testing::LocalRelay relay;
    const Bytes machineKey = zentrova::platform::SecureRandom::bytes(32);
    LiveDeskStandIn desk(relay.baseURL(), machineKey, vnc.port(), width, height);
    MainQueue queue;
    static zentrova::platform::SystemSleeper sleeper;

    ZentLiveSession::Config config;
    config.machineID = "m1";
    config.assistant = "zent";
    config.deviceID = "phone-1";
    config.viewport = {390, 844};
    config.machineKey = machineKey;
    config.serverURL = relay.baseURL();
    config.bearerToken = [] { return std::string("phone-token"); };
    auto deps = livetest::systemDependencies(sleeper, 0.2);
    deps.client.transport = [&desk](std::string, std::string method,
                                    std::string params) -> Async<std::string> {
        co_return desk.post("/call", Json{{"method", method}, {"params", Json::parse(params)}}.dump());
    };
    auto session = ZentLiveSession::make(std::move(config), std::move(deps), queue.executor());
    std::vector<LiveSessionEvent> events;
    bool ended = false;
    Runtime::spawn(queue.executor(), [&, channel = session->events()]() -> Async<void> {
        while (auto event = co_await channel.next())
            events.push_back(std::move(*event));
        ended = true;
    });
    auto has = [&](LiveSessionEvent::Kind kind) {
        return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.kind == kind; });
    };
    Runtime::spawn(queue.executor(), [session]() -> Async<void> { co_await session->start(); });

    ASSERT_TRUE(queue.runUntil([&] { return has(LiveSessionEvent::Kind::welcome) || ended; }, 20s));
    ASSERT_FALSE(ended) << "closed early";
    ASSERT_TRUE(queue.runUntil([&] { return has(LiveSessionEvent::Kind::frameUpdated) || ended; }, 20s));
    std::shared_ptr<LiveFramebuffer> framebuffer;
    Runtime::spawn(queue.executor(), [&]() -> Async<void> { framebuffer = co_await session->framebuffer(); });
    ASSERT_TRUE(queue.runUntil([&] { return framebuffer != nullptr; }, 5s));
    EXPECT_EQ(framebuffer->width(), width);
    EXPECT_EQ(framebuffer->height(), height);

    Runtime::spawn(queue.executor(), [session]() -> Async<void> { co_await session->acquireLease(); });
    ASSERT_TRUE(queue.runUntil([&] { return has(LiveSessionEvent::Kind::leaseAcquired) || ended; }, 10s));
    queue.runUntil([] { return false; }, 600ms); // a few renewals
    Runtime::spawn(queue.executor(), [session]() -> Async<void> {
        co_await session->releaseLease(LiveControl::ReleaseReason::user);
    });
    ASSERT_TRUE(queue.runUntil([&] { return has(LiveSessionEvent::Kind::lease) || ended; }, 10s));
    Runtime::spawn(queue.executor(), [session]() -> Async<void> { co_await session->stop(); });
    ASSERT_TRUE(queue.runUntil([&] { return ended; }, 10s));
    EXPECT_EQ(events.back(), LiveSessionEvent::closed(LiveCloseReason::of(LiveCloseReason::Kind::byUser)));

    // The closed event comes first; the bye still leaves with the drain.
    std::vector<std::string> types;
    queue.runUntil(
        [&] {
            types.clear();
            const Json journal = Json::parse(desk.post("/journal", ""));
            for (const auto& control : journal["controls"])
                if (types.empty() || types.back() != control["type"].get<std::string>())
                    types.push_back(control["type"]);
            return !types.empty() && types.back() == "bye";
        },
        5s);
    EXPECT_EQ(types,
              (std::vector<std::string>{"hello", "lease.acquire", "lease.renew", "lease.release", "bye"}));
}

TEST(LiveDeskIntegrationTest, ASuspendedSessionsHoldTokenLetsTheNextOneResume) {
    constexpr int width = 640, height = 480;
    zentrova::testing::DeskServer vnc(width, height);
    zentrova::testing::LocalRelay relay;
    const Bytes machineKey = zentrova::platform::SecureRandom::bytes(32);
    LiveDeskStandIn desk(relay.baseURL(), machineKey, vnc.port(), width, height);
    MainQueue queue;
    static zentrova::platform::SystemSleeper sleeper;

    struct Visit {
        std::shared_ptr<ZentLiveSession> session;
        std::vector<LiveSessionEvent> events;
        bool ended = false;
        bool has(LiveSessionEvent::Kind kind) const {
            return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.kind == kind; });
        }
    };
    auto visit = [&](std::optional<std::string> resume) {
        auto v = std::make_shared<Visit>();
        ZentLiveSession::Config config;
        config.machineID = "m1";
        config.assistant = "zent";
        config.deviceID = "phone-1";
        config.viewport = {390, 844};
        config.machineKey = machineKey;
        config.serverURL = relay.baseURL();
        config.bearerToken = [] { return std::string("phone-token"); };
        config.resumeToken = std::move(resume);
        auto deps = livetest::systemDependencies(sleeper, 5);
        deps.client.transport = [&desk](std::string, std::string method,
                                        std::string params) -> Async<std::string> {
            co_return desk.post("/call", Json{{"method", method}, {"params", Json::parse(params)}}.dump());
        };
        v->session = ZentLiveSession::make(std::move(config), std::move(deps), queue.executor());
        Runtime::spawn(queue.executor(), [v, channel = v->session->events()]() -> Async<void> {
            while (auto event = co_await channel.next())
                v->events.push_back(std::move(*event));
            v->ended = true;
        });
        Runtime::spawn(queue.executor(),
                       [session = v->session]() -> Async<void> { co_await session->start(); });
        return v;
    };
    auto snapshot = [&](const std::shared_ptr<ZentLiveSession>& session) {
        std::optional<ZentLiveSession::Snapshot> s;
        Runtime::spawn(queue.executor(), [&]() -> Async<void> { s = co_await session->snapshot(); });
        queue.runUntil([&] { return s.has_value(); }, 5s);
        return *s;
    };

    auto first = visit(std::nullopt);
    ASSERT_TRUE(
        queue.runUntil([&] { return first->has(LiveSessionEvent::Kind::welcome) || first->ended; }, 20s));
    Runtime::spawn(queue.executor(), [s = first->session]() -> Async<void> { co_await s->acquireLease(); });
    ASSERT_TRUE(queue.runUntil(
        [&] { return first->has(LiveSessionEvent::Kind::leaseAcquired) || first->ended; }, 10s));
    Runtime::spawn(queue.executor(), [s = first->session]() -> Async<void> { co_await s->suspend(); });
    ASSERT_TRUE(queue.runUntil([&] { return first->ended; }, 10s));
    const auto token = snapshot(first->session).holdToken;
    ASSERT_TRUE(token);

    auto second = visit(token);
    ASSERT_TRUE(
        queue.runUntil([&] { return second->has(LiveSessionEvent::Kind::welcome) || second->ended; }, 20s));
    ASSERT_FALSE(second->ended);
    const auto& welcome = *std::find_if(second->events.begin(), second->events.end(), [](const auto& e) {
        return e.kind == LiveSessionEvent::Kind::welcome;
    });
    EXPECT_TRUE(welcome.lease.mine);
    const auto resumed = snapshot(second->session);
    EXPECT_TRUE(resumed.holding);
    EXPECT_EQ(resumed.holdToken, token);
    Runtime::spawn(queue.executor(), [s = second->session]() -> Async<void> { co_await s->stop(); });
    ASSERT_TRUE(queue.runUntil([&] { return second->ended; }, 10s));
    queue.runUntil([] { return false; }, 300ms); // the last frames leave
}
