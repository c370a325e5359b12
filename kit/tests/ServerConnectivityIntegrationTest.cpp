// The connectivity check through a real HTTP session against the local relay on loopback, whose
// answers to the two probe paths are scripted.

#include "kit/Auth/ServerConnectivity.hpp"
#include "kit/Wire/ServerConnectivityError.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/LocalRelay.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>

using namespace zentrova;
using namespace zentrova::kit;
using zentrova::testing::LocalRelay;

namespace {

// Runs one check over a real probe session and blocks until it ends. An empty result means the
// server was accepted. Only ServerConnectivityError is caught, and the server text must parse as a
// URL.
std::optional<ServerConnectivityError> runCheck(const std::string& server) {
    platform::MainQueue queue;
    std::optional<ServerConnectivityError> error;
    platform::runToCompletion(queue, [&]() -> platform::Async<void> {
        ServerConnectivity connectivity(ServerConnectivity::probeSession());
        try {
            co_await connectivity.check(*platform::Url::parse(server));
        } catch (const ServerConnectivityError& e) {
            error = e;
        }
    });
    return error;
}

// The rule matches on method and path together, so it answers GET requests alone.
void serverAnswer(const LocalRelay& relay, const std::string& path, int status, const std::string& body) {
    platform::Json rule{{"match", {{"method", "GET"}, {"path", path}}}, {"status", status}, {"body", body}};
    relay.addFault(rule.dump());
}

/// A loopback port on which nothing listens.
int closedPort() {
    // The port in the address stays 0, so bind lets the system choose a free one. getsockname then
    // reads it back, and closing the socket leaves nobody listening there.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The socket address holds the port in network byte order.
    return ntohs(address.sin_port);
}

} // namespace

TEST(ServerConnectivityIntegrationTest, ProbesTheRelayOverHttp) {
    LocalRelay relay;
    serverAnswer(relay, "/health", 200, R"({"service":"zentrova-server"})");
    EXPECT_EQ(runCheck(relay.baseURL()), std::nullopt);
    // The health marker settles the check, so the journal must show a single request and none for
    // the root page.
    auto journal = platform::json::parse(relay.journal()).at("requests");
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].at("path"), "/health");
    EXPECT_EQ(journal[0].at("method"), "GET");
    // Counts fields that match in both name and value, so a header sent twice would fail as well.
    int clientHeaders = 0;
    for (const auto& field : journal[0].at("headers"))
        clientHeaders += field == platform::Json::array({"X-Pelto-Client", "ios/1.0.0"}) ? 1 : 0;
    EXPECT_EQ(clientHeaders, 1) << journal[0].at("headers").dump();

    // The relay is reset between rounds because the next one scripts the same path with another
    // answer.
    relay.reset();
    serverAnswer(relay, "/health", 404, "not found");
    serverAnswer(relay, "/", 200, "<title>Zentrova Server</title>");
    // The base URL has a trailing slash here, and the check must still succeed through the root
    // page.
    EXPECT_EQ(runCheck(relay.baseURL() + "/"), std::nullopt);

    relay.reset();
    serverAnswer(relay, "/health", 404, "");
    // The body carries the marker, yet the 503 decides: a bad status on the root page wins over
    // its text.
    serverAnswer(relay, "/", 503, "Zentrova Server");
    EXPECT_EQ(runCheck(relay.baseURL()), ServerConnectivityError::badStatus(503));

    EXPECT_EQ(runCheck("http://127.0.0.1:" + std::to_string(closedPort())),
              ServerConnectivityError::unreachable(-1004));
}
