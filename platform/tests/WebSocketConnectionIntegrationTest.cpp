// The WebSocket client against a TLS echo server (testing/relay/tls-echo.js) with a certificate for
// "localhost" made by the test.

#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/websocket/WebSocketConnection.hpp"
#include "testing/TestEnvironment.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Drives the client's connect, write, read and close against real sockets, over TLS and in plain.
// The fixture writes a key and certificate to a temporary directory; the server is started with
// both paths, and the client either trusts the certificate or does not. Each round trip reduces to
// an optional error code, where an empty one means that the echo came back. The stalled-close test
// needs no certificate: its peer, client, reader and writer all share one queue, so they advance
// only while the test runs that queue.
extern char** environ;

using namespace zentrova::platform;

namespace {

/// A self-signed certificate for DNS:localhost only, and its key, written as PEM files.
void writeCertificate(const std::string& keyPath, const std::string& certPath) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // X.509 versions count from zero, so 2 means version 3, the version that allows extensions
    // such as the alternative name added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Validity runs from an hour before now to a day after it, so a small clock difference does
    // not make the certificate look not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                               -1, -1, 0);
    // Using the subject as issuer, and signing with the certificate's own key, is what makes it
    // self-signed. A client can then verify it only by trusting this very certificate.
    X509_set_issuer_name(cert, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "DNS:localhost");
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    // The signature covers the names, dates, key and extensions, so it has to come after all of
    // them are set.
    X509_sign(cert, key, EVP_sha256());
    FILE* keyFile = std::fopen(keyPath.c_str(), "w");
    PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(keyFile);
    FILE* certFile = std::fopen(certPath.c_str(), "w");
    PEM_write_X509(certFile, cert);
    std::fclose(certFile);
    X509_free(cert);
    EVP_PKEY_free(key);
}

/// The echo server, started for one test; its port once it listens.
class EchoServer {
public:
    EchoServer(const std::string& keyPath, const std::string& certPath) {
        auto script = zentrova::testing::TestEnvironment::sourceDir() / "testing" / "relay" / "tls-echo.js";
        int out[2], in[2];
        // Close-on-exec keeps the raw pipe ends out of the child; only the copies made by dup2
        // survive as its stdin and stdout. Otherwise the child would hold the write end of its own
        // stdin and never see it close.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string node = "node", scriptText = script.string(), key = keyPath, cert = certPath;
        // argv takes mutable pointers and must end in null, so the strings are named locals that
        // stay alive until the spawn returns.
        std::vector<char*> argv = {node.data(), scriptText.data(), key.data(), cert.data(), nullptr};
        // posix_spawnp searches PATH and returns the error number instead of setting errno, hence
        // the check of rc.
        int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops the child's ends. With out[1] still open here, reading after the
        // child's exit would never report end of file, and a failed start would be noticed only
        // when the loop ran out.
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        if (rc != 0)
            throw std::runtime_error("cannot start node");
        std::string line;
        // Each pass either waits up to 100 ms or takes one byte, so a silent server is given up
        // after about 15 seconds (150 x 100 ms).
        for (int waited = 0; waited < 150 && port_ == 0; ++waited) {
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (read(stdout_, &c, 1) <= 0)
                break;
            // The port is parsed only at the newline, when its digits are complete: "listening on
            // localhost:8443" gives 8443 from the text after the last colon.
            if (c == '\n' && line.find("listening on") != std::string::npos)
                port_ = std::atoi(line.c_str() + line.rfind(':') + 1);
            line += c;
        }
        if (port_ == 0)
            throw std::runtime_error("the echo server did not start (is testing/relay installed?)");
    }
    ~EchoServer() {
        // Stdin closes and SIGTERM goes out before waitpid, which blocks until the child exits and
        // reaps it so that no zombie remains.
        close(stdin_);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        close(stdout_);
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1, port_ = 0;
};

class WebSocketConnectionIntegrationTest : public ::testing::Test {
protected:
    // Members are constructed before this body runs, so the temporary directory exists when the
    // files are written.
    WebSocketConnectionIntegrationTest() { writeCertificate(keyPath(), certPath()); }
    std::string keyPath() const { return (dir / "key.pem").string(); }
    std::string certPath() const { return (dir / "cert.pem").string(); }

    /// The error code of connecting to `url`, or nothing when the echo round trip worked.
    std::optional<WebSocketError::Code> roundTrip(const std::string& url, bool trusted,
                                                  bool* compressed = nullptr) {
        std::optional<WebSocketError::Code> failure;
        WebSocketOptions options;
        options.handshakeTimeout = std::chrono::seconds(5);
        if (trusted)
            options.extraTrustedCertificates = certPath();
        runToCompletion(queue, [&]() -> Async<void> {
            try {
                // The parse result is dereferenced unchecked, so each URL passed in must parse. A
                // scheme that is not supported has to be refused by connect.
                auto connection = co_await WebSocketConnection::connect(*Url::parse(url), options);
                co_await connection->write(std::string(2000, 'z'));
                auto echoed = co_await connection->read();
                EXPECT_EQ(echoed, std::string(2000, 'z'));
                if (compressed)
                    *compressed = connection->isCompressed();
                co_await connection->close();
            } catch (const WebSocketError& e) {
                failure = e.code;
            }
        });
        return failure;
    }

    zentrova::testing::TempDir dir{"tls"};
    MainQueue queue;
};

} // namespace

TEST_F(WebSocketConnectionIntegrationTest, VerifiesTheServersNameAndCompresses) {
    EchoServer server(keyPath(), certPath());
    std::string port = std::to_string(server.port());
    bool compressed = false;
    EXPECT_EQ(roundTrip("wss://localhost:" + port + "/echo", true, &compressed), std::nullopt);
    EXPECT_TRUE(compressed);
    // The certificate names "localhost" only, and is trusted only when the test says so.
    EXPECT_EQ(roundTrip("wss://127.0.0.1:" + port + "/echo", true), WebSocketError::Code::tlsFailed);
    // Same server and matching name as in the first case, so the lack of trust alone must cause
    // this failure.
    EXPECT_EQ(roundTrip("wss://localhost:" + port + "/echo", false), WebSocketError::Code::tlsFailed);
    // Plain text sent to a TLS port has to fail, but the test leaves open with which code.
    EXPECT_NE(roundTrip("ws://localhost:" + port + "/echo", true), std::nullopt);
    EXPECT_EQ(roundTrip("ftp://localhost:" + port, true), WebSocketError::Code::invalidURL);
}

// A peer that completes the upgrade and then never reads: a large write stalls while the read loop
// waits, and closing must still end both, promptly, without touching the stream's time limits
// while both are under way.
TEST(WebSocketConnectionCloseTest, CloseEndsAStalledWriteAndAPendingRead) {
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    using tcp = asio::ip::tcp;
    MainQueue queue;
    const auto executor = queue.executor();
    tcp::acceptor acceptor(executor, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const auto port = acceptor.local_endpoint().port();
    // Kept outside the accepting coroutine so that the socket stays open after the upgrade. A
    // local stream would close on return and end the read and write before the client closes.
    std::optional<beast::websocket::stream<beast::tcp_stream>> peer;
    Runtime::spawn(executor, [&]() -> Async<void> {
        auto socket = co_await acceptor.async_accept(asio::use_awaitable);
        peer.emplace(std::move(socket));
        co_await peer->async_accept(asio::use_awaitable);
    });

    std::optional<WebSocketError::Code> readEnd, writeEnd;
    bool closed = false;
    runToCompletion(queue, [&]() -> Async<void> {
        WebSocketOptions options;
        options.handshakeTimeout = std::chrono::seconds(5);
        std::shared_ptr<WebSocketConnection> connection = co_await WebSocketConnection::connect(
            *Url::parse("ws://127.0.0.1:" + std::to_string(port) + "/"), options);
        Runtime::spawn(executor, [connection, &readEnd]() -> Async<void> {
            try {
                co_await connection->read();
            } catch (const WebSocketError& e) {
                readEnd = e.code;
            }
        });
        Runtime::spawn(executor, [connection, &writeEnd]() -> Async<void> {
            try {
                // 64 << 20 is 67,108,864 bytes, meant to be far more than the socket buffers hold,
                // so the write cannot finish while the peer reads nothing.
                co_await connection->write(std::string(64 << 20, 'x'));
            } catch (const WebSocketError& e) {
                writeEnd = e.code;
            }
        });
        // Gives both spawned coroutines time to start and the write time to fill the buffers;
        // closing at once could come before either was under way.
        asio::steady_timer pause(executor, std::chrono::milliseconds(300));
        co_await pause.async_wait(asio::use_awaitable);
        EXPECT_FALSE(readEnd);
        EXPECT_FALSE(writeEnd); // still waiting for the peer
        co_await connection->close();
        closed = true;
    });
    EXPECT_TRUE(closed);
    // The return of close does not prove that the reader and writer have resumed, so the queue
    // runs on until both have stored their codes.
    EXPECT_TRUE(queue.runUntil([&] { return readEnd && writeEnd; }));
    EXPECT_EQ(readEnd, WebSocketError::Code::closed);
    EXPECT_EQ(writeEnd, WebSocketError::Code::closed);
}
