// The real `zentrova` binary signed in at the local relay, through a loopback link that stands for
// the network between them, seen only from outside. The link is cut while a Claude Code session is
// mirrored: every open connection is reset and every new one is reset on arrival (and counted, so
// the test knows the binary went on trying and found the relay gone). A line the agent writes while
// the relay is away, and one it writes after the relay is back, reach the relay's copy of the
// session in order and once each, as a second device of the account (mirror-reader.js) reads it;
// the relay's realtime channel sees the binary connect again.
//
// The relay itself keeps running behind the link, so its store survives the outage the way a real
// relay's does; only the way to it goes away.

#include "app/Sessions/ProcessTableInspector.hpp"
#include "app/tests/AccountPeerSupport.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "platform/Base64.hpp"
#include "platform/Json.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/process/Spawn.hpp"
#include "testing/FakeDesktopBus.hpp"
#include "testing/LocalHttpServer.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Json;
using zentrova::testing::fileText;

/// A loopback TCP forwarder to the relay's port, on a port of its own. While cut, it resets every
/// forwarded connection and every new one as soon as it is accepted.
class OutageLink {
public:
    explicit OutageLink(int upstreamPort)
        : upstreamPort_(upstreamPort) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listener_ < 0)
            throw std::runtime_error("outage link: socket failed");
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(listener_);
            throw std::runtime_error("outage link: cannot listen on loopback");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    OutageLink(const OutageLink&) = delete;
    OutageLink& operator=(const OutageLink&) = delete;
    ~OutageLink() {
        running_ = false;
        thread_.join();
        ::close(listener_);
    }

    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

    /// Resets every open connection; from now on each new one is reset on arrival.
    void cut() {
        refusing_ = true;
        cutRequested_ = true;
        while (cutRequested_)
            std::this_thread::sleep_for(10ms);
    }
    void restore() { refusing_ = false; }
    /// The connections reset on arrival so far.
    int refused() const { return refused_; }
    /// The connections forwarded to the relay so far.
    int forwarded() const { return forwarded_; }

private:
    struct Pair {
        int client = -1;
        int server = -1;
        std::string toServer;
        std::string toClient;
        /// The side that ended first (its peer still gets what was read from it); -1 while both are open.
        int ended = -1;
    };

    static sockaddr_in loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    static void reset(int fd) {
        const linger abortive{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        ::close(fd);
    }

    void accept() {
        for (;;) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0)
                return;
            if (refusing_) {
                reset(client);
                ++refused_;
                continue;
            }
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in address = loopback(upstreamPort_);
            if (server < 0 ||
                ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                if (server >= 0)
                    ::close(server);
                reset(client);
                continue;
            }
            ::fcntl(server, F_SETFL, ::fcntl(server, F_GETFL) | O_NONBLOCK);
            pairs_.push_back(Pair{client, server, {}, {}, -1});
            ++forwarded_;
        }
    }

    /// Moves what `from` has into `buffer`; false once `from` ended or failed.
    static bool pull(int from, std::string& buffer) {
        char chunk[1 << 16];
        for (;;) {
            const ssize_t n = ::read(from, chunk, sizeof chunk);
            if (n > 0) {
                buffer.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    /// Writes what it can of `buffer` to `to`; false when `to` failed.
    static bool push(int to, std::string& buffer) {
        while (!buffer.empty()) {
            const ssize_t n = ::send(to, buffer.data(), buffer.size(), MSG_NOSIGNAL);
            if (n > 0) {
                buffer.erase(0, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return true;
    }

    void run() {
        while (running_) {
            if (cutRequested_) {
                for (auto& pair : pairs_) {
                    reset(pair.client);
                    reset(pair.server);
                }
                pairs_.clear();
                cutRequested_ = false;
            }
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const auto& pair : pairs_) {
                const bool open = pair.ended < 0;
                fds.push_back({pair.client,
                               static_cast<short>((open && pair.toServer.empty() ? POLLIN : 0) |
                                                  (pair.toClient.empty() ? 0 : POLLOUT)),
                               0});
                fds.push_back({pair.server,
                               static_cast<short>((open && pair.toClient.empty() ? POLLIN : 0) |
                                                  (pair.toServer.empty() ? 0 : POLLOUT)),
                               0});
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            // The pairs the events belong to; those accepted now are polled from the next round.
            const std::size_t polled = pairs_.size();
            if (fds[0].revents & POLLIN)
                accept();
            std::vector<Pair> kept;
            for (std::size_t i = 0; i < pairs_.size(); ++i) {
                if (i >= polled) {
                    kept.push_back(std::move(pairs_[i]));
                    continue;
                }
                auto& pair = pairs_[i];
                const short clientEvents = fds[1 + 2 * i].revents;
                const short serverEvents = fds[2 + 2 * i].revents;
                bool failed = false;
                if (pair.ended < 0 && (clientEvents & (POLLIN | POLLHUP | POLLERR)) &&
                    !pull(pair.client, pair.toServer))
                    pair.ended = pair.client;
                if (pair.ended < 0 && (serverEvents & (POLLIN | POLLHUP | POLLERR)) &&
                    !pull(pair.server, pair.toClient))
                    pair.ended = pair.server;
                // What was on its way to the side that ended is dropped.
                if (pair.ended == pair.client)
                    pair.toClient.clear();
                else if (pair.ended == pair.server)
                    pair.toServer.clear();
                failed = !push(pair.server, pair.toServer) || !push(pair.client, pair.toClient);
                // Once a side ended, what it sent is delivered to the other side and then both close.
                const bool drained = pair.ended == pair.client   ? pair.toServer.empty()
                                     : pair.ended == pair.server ? pair.toClient.empty()
                                                                 : false;
                if (failed || drained) {
                    ::close(pair.client);
                    ::close(pair.server);
                } else {
                    kept.push_back(std::move(pair));
                }
            }
            pairs_ = std::move(kept);
        }
        for (auto& pair : pairs_) {
            ::close(pair.client);
            ::close(pair.server);
        }
    }

    int upstreamPort_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<Pair> pairs_;
    std::atomic<bool> running_{true};
    std::atomic<bool> refusing_{false};
    std::atomic<bool> cutRequested_{false};
    std::atomic<int> refused_{0};
    std::atomic<int> forwarded_{0};
};

/// The plain texts of the mirrored messages in the order the reader got them.
std::vector<std::string> outageMirroredTexts(const Json& read) {
    std::vector<std::string> texts;
    if (!read.is_object() || !read.contains("read") || !read["read"].contains("messages"))
        return texts;
    for (const auto& message : read["read"]["messages"]) {
        const auto body = Json::parse(message.value("body", ""), nullptr, false);
        if (body.is_object() && body.contains("content") && body["content"].is_object() &&
            body["content"].contains("text") && body["content"]["text"].is_string())
            texts.push_back(body["content"]["text"].get<std::string>());
    }
    return texts;
}

/// The realtime connections the relay saw with `token`: still open ones and ended ones.
std::pair<int, int> outageRealtimeSockets(const zentrova::testing::LocalRelay& relay,
                                          const std::string& token) {
    const auto journal = Json::parse(relay.request("GET", "/__realtime/journal").body, nullptr, false);
    int open = 0;
    int ended = 0;
    if (journal.is_object() && journal.contains("connections"))
        for (const auto& c : journal["connections"]) {
            if (!c.value("connected", false) || !c.contains("auth") || c["auth"].value("token", "") != token)
                continue;
            if (c["reason"].is_null())
                ++open;
            else
                ++ended;
        }
    return {open, ended};
}

TEST(RelayOutageRecoveryIntegrationTest, AMirroredSessionContinuesOnceTheRelayIsReachableAgain) {
    const std::string token = "tok-outage";
    const std::string machineId = "m-outage";
    const std::string secretText = "0123456789abcdef0123456789abcdef";
    const platform::Bytes secret(secretText.begin(), secretText.end());
    const std::string claudeId = "8a4c0d53-5555-4666-8777-c88899990000";

    zentrova::testing::LocalRelay relay;
    OutageLink link(relay.port());
    zentrova::testing::LocalHttpServer prices;
    prices.route("/prices.json", {200, Json::object().dump()});
    zentrova::testing::FakeDesktopBus bus(true);
    peertest::BuildTreeFolder root("outage");
    peertest::AccountPeer peer(relay.baseURL(), token, secret, machineId, root / "peer");
    const auto userHome = root / "user";
    const auto home = userHome / ".zentrova";
    const auto project = root / "Project";
    const auto runtime = root / "run";
    for (const auto& folder : {home, project, runtime, root / "bin"})
        fs::create_directories(folder);
    fs::permissions(runtime, fs::perms::owner_all);
    // The binary knows the relay only by the link's address.
    peertest::writeOwnerOnly(home / "access.key",
                             Json{{"token", token}, {"secret", platform::Base64::encode(secret)}}.dump());
    peertest::writeOwnerOnly(home / "settings.json",
                             Json{{"serverUrl", link.baseURL()}, {"machineId", machineId}}.dump());

    // A running "claude" (sleep under that name) registered for the session, so the mirror follows
    // the transcript as a live one.
    const auto claude = root / "bin/claude";
    fs::copy_file("/bin/sleep", claude);
    pid_t agent = -1;
    platform::SpawnRequest sleeping;
    sleeping.executablePath = claude.string();
    sleeping.arguments = {"600"};
    ASSERT_EQ(platform::spawnChild(sleeping, agent), 0);
    struct AgentEnd {
        pid_t pid;
        ~AgentEnd() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } agentEnd{agent};
    std::optional<platform::ProcessEntry> agentEntry;
    ASSERT_TRUE(peertest::within(5s, [&] {
        agentEntry = platform::ProcessTable::entry(agent);
        return agentEntry && fileText("/proc/" + std::to_string(agent) + "/comm") == "claude\n";
    }));
    const auto started = platform::ProcessTable::startTime(*agentEntry);
    ASSERT_TRUE(started);
    fs::create_directories(userHome / ".claude/sessions");
    std::ofstream(userHome / ".claude/sessions" / (std::to_string(agent) + ".json")) << Json{
        {"pid", agent},
        {"sessionId", claudeId},
        {"cwd", project.string()},
        {"procStart", ProcessTableInspector::lstart(*started)},
        {"status", "idle"}}.dump();
    peertest::appendClaudeTranscript(userHome, claudeId, project,
                                     {peertest::claudeUserLine("u-1", project, "before the outage"),
                                      peertest::claudeUserLine("u-2", project, "still before")});

    // The application, reaching the relay through the link.
    const pid_t app = peertest::startApplication(
        root.path(), Json{{"usagePriceListURL", prices.baseURL() + "/prices.json"}},
        {{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
         {"XDG_RUNTIME_DIR", runtime.string()},
         {"HOME", userHome.string()},
         {"ZENTROVA_HOME_DIR", "~/.zentrova"},
         {"ZENTROVA_SERVER", link.baseURL()}});
    ASSERT_GT(app, 0);
    bool appExited = false;
    struct AppEnd {
        pid_t pid;
        const bool& exited;
        ~AppEnd() {
            if (!exited) {
                ::kill(-pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } appEnd{app, appExited};
    auto appLog = [&] { return fileText(root / "app.log"); };

    // The session reaches the relay with both lines.
    std::string relaySession;
    ASSERT_TRUE(peertest::within(90s, [&] {
        const auto [status, body] = peer.call("GET", "/v2/sessions");
        const auto listing = Json::parse(body, nullptr, false);
        if (status != 200 || !listing.is_object() || !listing.contains("sessions") ||
            listing["sessions"].size() != 1)
            return false;
        relaySession = listing["sessions"][0].value("id", "");
        return !relaySession.empty();
    })) << appLog();
    const auto keyId = kit::MirrorSessionWriter::nativeKeyId(std::nullopt, claudeId);
    auto mirrored = [&] { return outageMirroredTexts(peer.readMirrored(relaySession, keyId)); };
    ASSERT_TRUE(peertest::within(60s, [&] { return mirrored().size() >= 2; })) << appLog();
    ASSERT_TRUE(peertest::within(30s, [&] { return outageRealtimeSockets(relay, token).first > 0; }))
        << "the binary holds a realtime connection before the outage\n"
        << relay.request("GET", "/__realtime/journal").body;

    // The relay goes away. A line written now finds it gone: the binary keeps trying (its
    // connections are reset on arrival) through at least one full pass of the mirror (every 10 s).
    link.cut();
    const auto cutAt = std::chrono::steady_clock::now();
    peertest::appendClaudeTranscript(
        userHome, claudeId, project,
        {peertest::claudeUserLine("u-3", project, "written while the relay was away")});
    const int refusedAtWrite = link.refused();
    ASSERT_TRUE(peertest::within(30s,
                                 [&] {
                                     return link.refused() >= refusedAtWrite + 3 &&
                                            std::chrono::steady_clock::now() - cutAt >= 12s;
                                 }))
        << "the binary did not try to reach the relay while it was away\n"
        << appLog();
    EXPECT_EQ(mirrored().size(), 2u) << "nothing reached the relay while the link was cut";
    EXPECT_GT(outageRealtimeSockets(relay, token).second, 0)
        << "the realtime connection was ended by the cut";

    // Back again: the binary reconnects, and the session goes on where it stopped.
    link.restore();
    const auto restoredAt = std::chrono::steady_clock::now();
    const int refusedInAll = link.refused();
    const int forwardedAtRestore = link.forwarded();
    std::vector<std::string> texts;
    ASSERT_TRUE(peertest::within(120s, [&] { return (texts = mirrored()).size() >= 3; }))
        << "refused during the outage: " << refusedInAll << "\n"
        << appLog();
    // Kept in the test's report: how hard the binary tried and how soon it caught up.
    ::testing::Test::RecordProperty("connectionsRefusedDuringTheOutage", refusedInAll);
    ::testing::Test::RecordProperty("secondsFromRestoreToTheLine",
                                    static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                                         std::chrono::steady_clock::now() - restoredAt)
                                                         .count()));
    EXPECT_GT(link.forwarded(), forwardedAtRestore);
    ASSERT_TRUE(peertest::within(60s, [&] { return outageRealtimeSockets(relay, token).first > 0; }))
        << "the binary opened a realtime connection again\n"
        << relay.request("GET", "/__realtime/journal").body;
    peertest::appendClaudeTranscript(
        userHome, claudeId, project,
        {peertest::claudeUserLine("u-4", project, "written after it came back")});
    ASSERT_TRUE(peertest::within(60s, [&] { return (texts = mirrored()).size() >= 4; })) << appLog();
    // A late retry of the line sent during the outage would show up now.
    std::this_thread::sleep_for(3s);
    texts = mirrored();
    EXPECT_EQ(texts,
              (std::vector<std::string>{"before the outage", "still before",
                                        "written while the relay was away", "written after it came back"}));

    ::kill(app, SIGTERM);
    std::optional<int> exitStatus;
    peertest::within(25s, [&] {
        int raw = 0;
        if (::waitpid(app, &raw, WNOHANG) != app)
            return false;
        appExited = true;
        exitStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return true;
    });
    EXPECT_EQ(exitStatus, std::optional<int>(0)) << appLog();
}

} // namespace
} // namespace zentrova::app
