// The tunnel client and the file read pipeline end to end: sealed machine and session calls through the
// local relay's realtime channel to its computer side (testing/relay/routes/rpc-tunnel.js), which
// relays them to a real HTTP server on loopback and reads a real folder.

#include "RealtimeTestSupport.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/LocalPreview/FileRangeClient.hpp"
#include "kit/LocalPreview/FileRangeError.hpp"
#include "kit/LocalPreview/LocalTunnelClient.hpp"
#include "kit/LocalPreview/LocalTunnelError.hpp"
#include "kit/LocalPreview/MachineRPCTunnelTransport.hpp"
#include "kit/LocalPreview/PreviewReadPipeline.hpp"
#include "kit/Realtime/PeltoRealtime.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "testing/Eventually.hpp"
#include "testing/LocalHttpServer.hpp"
#include "testing/LocalRelay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

namespace zentrova::kit {
namespace {

using platform::Async;
using platform::Bytes;
using platform::Json;
using zentrova::testing::LocalHttpServer;
using namespace std::chrono_literals;

constexpr std::int64_t tunnelMebibyte = 1048576;

std::string tunnelHex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string tunnelText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

Bytes tunnelBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::optional<LocalTunnelError> tunnelFailure(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const LocalTunnelError& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

/// One client frame of a WebSocket (masked, as a client must send it).
Bytes maskedFrame(unsigned opcode, const std::string& payload) {
    Bytes frame{static_cast<std::uint8_t>(0x80 | opcode)};
    const auto size = payload.size();
    if (size < 126) {
        frame.push_back(static_cast<std::uint8_t>(0x80 | size));
    } else if (size <= 0xFFFF) {
        frame.push_back(0x80 | 126);
        frame.push_back(static_cast<std::uint8_t>(size >> 8));
        frame.push_back(static_cast<std::uint8_t>(size & 0xFF));
    } else {
        frame.push_back(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.push_back(static_cast<std::uint8_t>((static_cast<std::uint64_t>(size) >> shift) & 0xFF));
    }
    const std::uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.insert(frame.end(), mask, mask + 4);
    for (std::size_t i = 0; i < size; ++i)
        frame.push_back(static_cast<std::uint8_t>(payload[i]) ^ mask[i % 4]);
    return frame;
}

/// The opcode and payload of one whole server frame at the front of `bytes`, taken off it.
std::optional<std::pair<unsigned, std::string>> takeServerFrame(Bytes& bytes) {
    if (bytes.size() < 2)
        return std::nullopt;
    std::size_t header = 2;
    std::uint64_t size = bytes[1] & 0x7F;
    const std::size_t lengthBytes = size == 126 ? 2 : size == 127 ? 8 : 0;
    if (bytes.size() < header + lengthBytes)
        return std::nullopt;
    if (lengthBytes > 0) {
        size = 0;
        for (std::size_t i = 0; i < lengthBytes; ++i)
            size = (size << 8) | bytes[header + i];
        header += lengthBytes;
    }
    if (bytes.size() < header + size)
        return std::nullopt;
    std::pair<unsigned, std::string> frame{
        bytes[0] & 0x0F, std::string(bytes.begin() + static_cast<std::ptrdiff_t>(header),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(header + size))};
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(header + size));
    return frame;
}

class LocalTunnelEndToEndIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        control("POST", "/__rpc/keys", Json{{"id", machineID}, {"dataKey", tunnelHex(machineKey)}});
        control("POST", "/__rpc/keys", Json{{"id", sessionID}, {"dataKey", tunnelHex(sessionKey)}});
        control("POST", "/__tunnel/config", Json{{"root", folder.path().string()}});
        PeltoRealtimeConfiguration c;
        c.endpoint = *platform::Url::parse(relay.baseURL());
        c.token = "token-1";
        c.peltoClient = "zentrova-phone/1.0";
        c.initialAppState = "foreground";
        c.rpcTimeout = 20s;
        c.diagnostics = &diagnostics.ring;
        realtime = zentrova::kit::testsupport::systemRealtime(c);
        platform::runToCompletion(queue, [this]() -> Async<void> { co_await realtime->connect(); });
        ASSERT_TRUE(zentrova::testing::eventually([this] {
            bool up = false;
            platform::runToCompletion(
                queue, [&]() -> Async<void> { up = (co_await realtime->currentState()).isConnected(); });
            return up;
        }));
        auto transport = std::make_shared<MachineRPCTunnelTransport>(
            SyncRealtimeTransport::forRealtime(realtime), machineID, machineCrypto);
        client = LocalTunnelClient::make(transport, LocalTunnelGate::make(8, platform::Runtime::pool()),
                                         platform::Runtime::pool());
    }
    void TearDown() override {
        if (realtime)
            platform::runToCompletion(queue, [this]() -> Async<void> { co_await realtime->disconnect(); });
    }

    Json control(const std::string& method, const std::string& path, const Json& body = Json::object()) {
        auto answer = relay.request(method, path, body.dump());
        EXPECT_EQ(answer.status, 200) << path;
        return Json::parse(answer.body);
    }
    /// The methods the computer side was called with, and their opened parameters, for one id.
    std::vector<std::pair<std::string, Json>> callsTo(const std::string& id) {
        std::vector<std::pair<std::string, Json>> out;
        const auto journal = control("GET", "/__rpc/journal");
        for (const auto& call : journal["calls"])
            if (call["id"] == id)
                out.emplace_back(call["method"].get<std::string>(), call["params"]);
        return out;
    }
    bool streamWasClosed(const std::string& streamId) {
        for (const auto& [method, params] : callsTo(machineID))
            if (method == "local-stream-close" && params["streamId"] == streamId)
                return true;
        return false;
    }
    Json tunnelState() { return control("GET", "/__tunnel/state"); }

    template <typename T>
    std::pair<std::optional<T>, std::exception_ptr> outcome(std::function<Async<T>()> operation) {
        std::optional<T> value;
        std::exception_ptr error;
        platform::runToCompletion(
            queue,
            [&]() -> Async<void> {
                try {
                    value = co_await operation();
                } catch (...) {
                    error = std::current_exception();
                }
            },
            60s);
        return {std::move(value), error};
    }
    std::string share() {
        auto [grant, error] = outcome<LocalShareGrant>([&] { return client->share(server.port(), "dev"); });
        EXPECT_TRUE(grant) << (tunnelFailure(error)
                                   ? tunnelFailure(error)->userMessage() + " " + tunnelFailure(error)->message
                                   : "no grant");
        return grant ? grant->share.shareId : std::string();
    }

    // The pipeline's routes: "listDirectory" and "readFile" as session calls and as machine calls.
    Async<std::vector<MachineDirectoryEntry>> listOver(bool daemon, std::string directory, double timeout) {
        const auto params = Json{{"path", directory}}.dump();
        const auto wait = std::chrono::milliseconds(static_cast<std::int64_t>(timeout * 1000));
        Bytes bytes;
        if (daemon)
            bytes = co_await realtime->machineRPC(machineID, "listDirectory", params, machineCrypto, wait);
        else
            bytes = co_await realtime->sessionRPC(sessionID, "listDirectory", params, sessionCrypto, wait);
        const auto reply = Json::parse(tunnelText(bytes));
        if (reply.value("success", false) != true)
            throw FileRangeError::remote(reply.value("error", std::string("listing failed")));
        std::vector<MachineDirectoryEntry> entries;
        for (const auto& entry : reply["entries"])
            entries.push_back(MachineDirectoryEntry::decode(entry));
        co_return entries;
    }
    Async<Bytes> readOver(bool daemon, std::string params, double timeout) {
        const auto wait = std::chrono::milliseconds(static_cast<std::int64_t>(timeout * 1000));
        if (daemon)
            co_return co_await realtime->machineRPC(machineID, "readFile", std::move(params), machineCrypto,
                                                    wait);
        co_return co_await realtime->sessionRPC(sessionID, "readFile", std::move(params), sessionCrypto,
                                                wait);
    }
    PreviewTransport previewTransport() {
        PreviewTransport t;
        t.listSession = [this](std::string d, double s) { return listOver(false, std::move(d), s); };
        t.readSession = [this](std::string p, double s) { return readOver(false, std::move(p), s); };
        t.listDaemon = [this](std::string d, double s) { return listOver(true, std::move(d), s); };
        t.readDaemon = [this](std::string p, double s) { return readOver(true, std::move(p), s); };
        return t;
    }
    std::string writeFile(const std::string& name, std::size_t size) {
        const auto path = folder / name;
        std::ofstream(path, std::ios::binary) << LocalHttpServer::streamedBytes(size, size, false);
        return path.string();
    }

    zentrova::testing::LocalRelay relay;
    LocalHttpServer server;
    zentrova::testing::TempDir folder{"tunnel-files"};
    testsupport::TestDiagnostics diagnostics;
    platform::MainQueue queue;
    const std::string machineID = "m1";
    const std::string sessionID = "s1";
    const Bytes machineKey = Bytes(32, 9);
    const Bytes sessionKey = Bytes(32, 7);
    std::shared_ptr<const SessionEncryptor> machineCrypto =
        std::make_shared<const DataKeySessionEncryptor>(machineKey);
    std::shared_ptr<const SessionEncryptor> sessionCrypto =
        std::make_shared<const DataKeySessionEncryptor>(sessionKey);
    std::shared_ptr<PeltoRealtime> realtime;
    std::shared_ptr<LocalTunnelClient> client;
};

TEST_F(LocalTunnelEndToEndIntegrationTest, ASharedPortServesPagesAndAssetsAtTheSameTime) {
    const std::string page = "<html><script src=\"/app.js\"></script><link href=\"/site.css\"></html>";
    server.route("/", {200, page, false, {{"Content-Type", "text/html"}}});
    const std::vector<std::pair<std::string, std::string>> assets = {
        {"/app.js", "console.log('tunnel')"},   {"/site.css", "body { color: teal }"},
        {"/logo.svg", std::string(40000, 'x')}, {"/data.json?v=2", R"({"v":2})"},
        {"/missing.png", "not found"},
    };
    for (const auto& [path, body] : assets)
        if (path != "/missing.png")
            server.route(path, {200, body});
    // A live feed that the page holds open while its assets load.
    server.route("/events", {200, "", false, {}, 40000, 4000, 100ms, true});
    const auto shareId = share();
    ASSERT_FALSE(shareId.empty());

    auto [first, e1] = outcome<LocalHTTPResponse>([&] {
        return client->request(shareId, "GET", "/", {{"Accept", "text/html"}}, std::nullopt,
                               "https://p.example");
    });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->statusMessage, "OK");
    EXPECT_EQ(LocalHeader::valueFor(first->headers, "content-type"), "text/html");
    EXPECT_EQ(first->contentLength, static_cast<std::int64_t>(page.size()));
    EXPECT_FALSE(first->more);
    EXPECT_EQ(tunnelText(first->body), page);

    auto [feed, e3] =
        outcome<LocalHTTPResponse>([&] { return client->request(shareId, "GET", "/events", {}); });
    ASSERT_TRUE(feed);
    ASSERT_TRUE(feed->more);

    // The assets at once, while the feed's connection stays open.
    std::vector<std::optional<LocalHTTPResponse>> answers(assets.size());
    std::vector<platform::TaskHandle> tasks;
    for (std::size_t i = 0; i < assets.size(); ++i)
        tasks.push_back(platform::Runtime::spawn(queue.executor(), [&, i]() -> Async<void> {
            answers[i] = co_await client->request(shareId, "GET", assets[i].first, {});
        }));
    ASSERT_TRUE(queue.runUntil(
        [&] { return std::all_of(tasks.begin(), tasks.end(), [](const auto& t) { return t.isFinished(); }); },
        30s));
    for (std::size_t i = 0; i < assets.size(); ++i) {
        ASSERT_TRUE(answers[i]) << assets[i].first;
        EXPECT_EQ(answers[i]->status, assets[i].first == "/missing.png" ? 404 : 200) << assets[i].first;
        EXPECT_EQ(tunnelText(answers[i]->body), assets[i].second) << assets[i].first;
    }
    auto [events, e4] = outcome<Bytes>([&] { return client->collectBody(*feed, tunnelMebibyte); });
    ASSERT_TRUE(events);
    EXPECT_TRUE(tunnelText(*events) == LocalHttpServer::streamedBytes(0, 40000, true));
    EXPECT_GE(server.peakConnections(), 2);
    const auto received = server.received();
    EXPECT_EQ(received.front().path, "/");
    bool hostRewritten = false;
    for (const auto& [name, value] : received.front().headers)
        hostRewritten |= name == "host" && value == server.hostAndPort();
    EXPECT_TRUE(hostRewritten);

    auto [listed, e2] = outcome<LocalShareSnapshot>([&] { return client->shareSnapshot(); });
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->shares.size(), 1u);
    EXPECT_EQ(listed->shares[0].requests, static_cast<std::int64_t>(assets.size() + 2));
    EXPECT_GT(listed->shares[0].bytesToPhone, 40000);

    // The computer's listening servers as it reports them, and the end of the share.
    const Json listener = {{"pid", 4242},
                           {"command", "vite"},
                           {"port", server.port()},
                           {"address", "127.0.0.1"},
                           {"exposedToLan", false}};
    control("POST", "/__tunnel/config", Json{{"listeners", Json::array({listener})}});
    auto [listening, e5] = outcome<std::vector<LocalListener>>(
        [&] { return client->listListening(std::vector<std::int64_t>{4242}, std::string("/work/app")); });
    ASSERT_TRUE(listening);
    ASSERT_EQ(listening->size(), 1u);
    EXPECT_EQ(listening->front().id(), "4242:" + std::to_string(server.port()));
    auto [after, e6] = outcome<LocalShareSnapshot>([&] { return client->unshare(shareId); });
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->shares.empty());
    EXPECT_GT(after->revision, listed->revision);
    auto [gone, e7] = outcome<LocalHTTPResponse>([&] { return client->request(shareId, "GET", "/", {}); });
    ASSERT_TRUE(tunnelFailure(e7));
    EXPECT_EQ(tunnelFailure(e7)->remoteCode, "unknown_share");
}

TEST_F(LocalTunnelEndToEndIntegrationTest, AStreamedBodyIsCollectedAndItsStreamAlwaysClosed) {
    const std::uint64_t size = 5 * tunnelMebibyte;
    server.route("/noise", {200, "", false, {}, size, 65536});
    server.route("/text", {200, "", false, {}, size, 65536, 0ms, true});
    server.route("/slow", {200, "", false, {}, size, 65536, 50ms});
    const auto shareId = share();
    ASSERT_FALSE(shareId.empty());

    for (const std::string path : {"/noise", "/text"}) {
        auto [response, e1] =
            outcome<LocalHTTPResponse>([&] { return client->request(shareId, "GET", path, {}); });
        ASSERT_TRUE(response) << path;
        ASSERT_TRUE(response->more);
        ASSERT_TRUE(response->streamId);
        auto [body, e2] = outcome<Bytes>([&] { return client->collectBody(*response, 8 * tunnelMebibyte); });
        ASSERT_TRUE(body) << path;
        EXPECT_TRUE(tunnelText(*body) == LocalHttpServer::streamedBytes(0, size, path == "/text")) << path;
        EXPECT_TRUE(streamWasClosed(*response->streamId)) << path;
    }

    // Over the limit: the read stops at the limit and the stream is closed.
    auto [over, e3] =
        outcome<LocalHTTPResponse>([&] { return client->request(shareId, "GET", "/noise", {}); });
    ASSERT_TRUE(over);
    auto [none, tooLarge] = outcome<Bytes>([&] { return client->collectBody(*over, tunnelMebibyte); });
    EXPECT_EQ(tunnelFailure(tooLarge), LocalTunnelError::bodyTooLarge(tunnelMebibyte));
    EXPECT_TRUE(streamWasClosed(*over->streamId));

    // Cancelled while the slow server still sends: the stream is closed all the same.
    auto [slow, e4] =
        outcome<LocalHTTPResponse>([&] { return client->request(shareId, "GET", "/slow", {}); });
    ASSERT_TRUE(slow);
    std::exception_ptr ended;
    auto task = platform::Runtime::spawn(queue.executor(), [&]() -> Async<void> {
        try {
            co_await client->collectBody(*slow, 8 * tunnelMebibyte);
        } catch (...) {
            ended = std::current_exception();
        }
    });
    queue.runUntil([&] { return callsTo(machineID).back().first == "local-stream-read"; }, 10s);
    task.cancel();
    ASSERT_TRUE(queue.runUntil([&] { return task.isFinished(); }, 30s));
    EXPECT_TRUE(platform::isCancellation(ended));
    EXPECT_TRUE(streamWasClosed(*slow->streamId));

    EXPECT_TRUE(tunnelState()["streams"].empty());
    EXPECT_TRUE(zentrova::testing::eventually([&] { return server.abandonedStreams() >= 1; }));
}

TEST_F(LocalTunnelEndToEndIntegrationTest, APostBodyArrivesWholeAtTheServer) {
    server.route("/upload", {201, "stored"});
    const auto shareId = share();
    ASSERT_FALSE(shareId.empty());
    const auto body = LocalHttpServer::streamedBytes(0, 200000, false);
    auto [response, e] = outcome<LocalHTTPResponse>([&] {
        return client->request(
            shareId, "POST", "/upload",
            {{"Content-Type", "application/octet-stream"}, {"X-Trace", "a"}, {"x-trace", "b"}},
            tunnelBytes(body));
    });
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(tunnelText(response->body), "stored");
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_TRUE(received[0].body == body);
    std::map<std::string, std::string> headers(received[0].headers.begin(), received[0].headers.end());
    EXPECT_EQ(headers["content-type"], "application/octet-stream");
    EXPECT_EQ(headers["x-trace"], "a, b");
    EXPECT_EQ(headers["content-length"], std::to_string(body.size()));
}

TEST_F(LocalTunnelEndToEndIntegrationTest, AnUpgradedWebSocketEchoesThroughWritesAndReads) {
    LocalHttpServer::Route echo;
    echo.websocketEcho = true;
    server.route("/ws", echo);
    const auto shareId = share();
    ASSERT_FALSE(shareId.empty());
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    auto [upgrade, e1] = outcome<LocalUpgradeResponse>([&] {
        return client->openUpgrade(shareId, "/ws",
                                   {{"Connection", "Upgrade"},
                                    {"Upgrade", "websocket"},
                                    {"Sec-WebSocket-Version", "13"},
                                    {"Sec-WebSocket-Key", key}});
    });
    ASSERT_TRUE(upgrade) << (tunnelFailure(e1) ? tunnelFailure(e1)->remoteCode : "");
    EXPECT_EQ(upgrade->status, 101);
    EXPECT_EQ(LocalHeader::valueFor(upgrade->headers, "sec-websocket-accept"),
              LocalHttpServer::websocketAccept(key));

    const std::string large = LocalHttpServer::streamedBytes(0, 70000, true);
    const std::vector<std::pair<unsigned, std::string>> messages = {
        {0x1, "hello through the tunnel"}, {0x2, std::string(300, '\x7f')}, {0x1, large}, {0x8, ""}};
    Bytes pending;
    for (const auto& [opcode, payload] : messages) {
        auto [written, e2] = outcome<std::int64_t>(
            [&] { return client->writeStream(upgrade->streamId, maskedFrame(opcode, payload)); });
        ASSERT_TRUE(written);
        std::optional<std::pair<unsigned, std::string>> echoed;
        for (int reads = 0; reads < 20 && !(echoed = takeServerFrame(pending)); ++reads) {
            auto [chunk, e3] =
                outcome<LocalStreamChunk>([&] { return client->readStream(upgrade->streamId, 5000); });
            ASSERT_TRUE(chunk);
            pending.insert(pending.end(), chunk->data.begin(), chunk->data.end());
        }
        ASSERT_TRUE(echoed) << payload.size();
        EXPECT_EQ(echoed->first, opcode);
        EXPECT_TRUE(echoed->second == payload) << payload.size();
    }
    // After the close the server ends the connection and the stream says so.
    bool done = false;
    for (int reads = 0; reads < 5 && !done; ++reads) {
        auto [chunk, e4] =
            outcome<LocalStreamChunk>([&] { return client->readStream(upgrade->streamId, 5000); });
        ASSERT_TRUE(chunk);
        done = chunk->done;
    }
    EXPECT_TRUE(done);
    platform::runToCompletion(queue,
                              [&]() -> Async<void> { co_await client->closeStream(upgrade->streamId); });
    EXPECT_TRUE(tunnelState()["streams"].empty());
}

TEST_F(LocalTunnelEndToEndIntegrationTest, ARefusalEndsTheShare) {
    server.route("/", {200, std::string(2000, 'p')});
    struct Case {
        const char* name;
        std::int64_t port;
        std::optional<std::int64_t> ttlSeconds;
        std::optional<std::int64_t> maxBytes;
        /// The refusal of the share itself, or else of the second request.
        std::string refusal;
    };
    const Case cases[] = {
        {"port below 1024", 22, std::nullopt, std::nullopt, "port_not_allowed"},
        {"port 0", 0, std::nullopt, std::nullopt, "port_not_allowed"},
        {"allowance used", server.port(), std::nullopt, 1000, "quota_exceeded"},
        {"lifetime over", server.port(), 0, std::nullopt, "share_expired"},
    };
    for (const auto& c : cases) {
        auto [grant, refused] = outcome<LocalShareGrant>(
            [&] { return client->share(c.port, std::nullopt, std::nullopt, c.ttlSeconds, c.maxBytes); });
        if (!grant) {
            ASSERT_TRUE(tunnelFailure(refused)) << c.name;
            EXPECT_EQ(tunnelFailure(refused)->remoteCode, c.refusal) << c.name;
            EXPECT_TRUE(tunnelFailure(refused)->endsShare()) << c.name;
            continue;
        }
        const auto shareId = grant->share.shareId;
        if (c.ttlSeconds != 0) {
            auto [served, e1] =
                outcome<LocalHTTPResponse>([&] { return client->request(shareId, "GET", "/", {}); });
            ASSERT_TRUE(served) << c.name;
            EXPECT_EQ(served->body.size(), 2000u);
        }
        auto [none, error] =
            outcome<LocalHTTPResponse>([&] { return client->request(shareId, "GET", "/", {}); });
        ASSERT_TRUE(tunnelFailure(error)) << c.name;
        EXPECT_EQ(tunnelFailure(error)->remoteCode, c.refusal) << c.name;
        EXPECT_TRUE(tunnelFailure(error)->endsShare()) << c.name;
        auto [after, e2] =
            outcome<LocalHTTPResponse>([&] { return client->request(shareId, "GET", "/", {}); });
        ASSERT_TRUE(tunnelFailure(e2)) << c.name;
        EXPECT_EQ(tunnelFailure(e2)->remoteCode, "unknown_share") << c.name;
        auto [listed, e3] = outcome<LocalShareSnapshot>([&] { return client->shareSnapshot(); });
        ASSERT_TRUE(listed);
        EXPECT_TRUE(listed->shares.empty()) << c.name;
    }

    // A shared port that nothing serves any more: the upstream is down, the share stays.
    auto [grant, e4] = outcome<LocalShareGrant>([&] { return client->share(LocalHttpServer::closedPort()); });
    ASSERT_TRUE(grant);
    auto [none, down] =
        outcome<LocalHTTPResponse>([&] { return client->request(grant->share.shareId, "GET", "/", {}); });
    ASSERT_TRUE(tunnelFailure(down));
    EXPECT_TRUE(tunnelFailure(down)->upstreamDown());
    EXPECT_FALSE(tunnelFailure(down)->endsShare());
}

TEST_F(LocalTunnelEndToEndIntegrationTest, FilesReadOverBothRoutesEqualTheFilesOnDisk) {
    writeFile("small.txt", 100);
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"empty.bin", 0}, {"page.bin", 600000}, {"large.bin", 4 * tunnelMebibyte}};
    for (const auto& [name, size] : files)
        writeFile(name, size);
    struct Route {
        const char* name;
        bool silentSession;
    };
    for (const auto route : {Route{"session", false}, Route{"daemon while the session is silent", true}}) {
        control("POST", "/__rpc/reset");
        control("POST", "/__rpc/keys", Json{{"id", machineID}, {"dataKey", tunnelHex(machineKey)}});
        control("POST", "/__rpc/keys", Json{{"id", sessionID}, {"dataKey", tunnelHex(sessionKey)}});
        if (route.silentSession)
            for (const auto* method : {"listDirectory", "readFile"})
                control("POST", "/__rpc/script",
                        Json{{"id", sessionID},
                             {"method", method},
                             {"answers", Json::array({{{"noAnswer", true}}})}});
        PreviewPipelineConfig config;
        config.sleeper = &platform::SystemSleeper::shared();
        config.clock = &platform::SystemClock::shared();
        config.listTimeout = 1;
        config.chunkTimeout = 1;
        config.queueSlack = 0.5;
        const auto health = std::make_shared<SessionRPCHealthStore>(
            SessionRPCHealth::defaultTTL, [] { return std::chrono::system_clock::now(); });
        const PreviewReadPipeline pipeline(sessionID, previewTransport(), health, config);
        for (const auto& [name, size] : files) {
            const auto path = (folder / name).string();
            auto [output, error] = outcome<PreviewReadPipeline::Output>(
                [&] { return pipeline.read(path, 8 * tunnelMebibyte, true); });
            ASSERT_TRUE(output) << route.name << " " << name;
            EXPECT_EQ(output->stat.size, static_cast<std::int64_t>(size)) << name;
            EXPECT_TRUE(output->stat.modified) << name;
            EXPECT_TRUE(tunnelText(output->data) == LocalHttpServer::streamedBytes(size, size, false))
                << route.name << " " << name;
        }
        const auto daemonCalls = callsTo(machineID).size();
        EXPECT_EQ(daemonCalls > 0, route.silentSession) << route.name;
        EXPECT_EQ(health->isKnownDead(sessionID), route.silentSession) << route.name;
        if (route.silentSession) {
            // Known dead: only the first listing waited on the session.
            std::size_t sessionCalls = callsTo(sessionID).size();
            EXPECT_EQ(sessionCalls, 1u);
        } else {
            // The large file's range probe read one byte of a small sibling.
            bool probed = false;
            for (const auto& [method, params] : callsTo(sessionID))
                probed |= method == "readFile" && params["path"] != (folder / "large.bin").string() &&
                          params["length"] == 1;
            EXPECT_TRUE(probed);
        }
    }
}

TEST_F(LocalTunnelEndToEndIntegrationTest, RangedReadsMeetTheComputersFaults) {
    const FileRangeClient daemonReads(
        [this](std::string params) { return readOver(true, std::move(params), 5); });
    const auto fileRangeFailure = [](std::exception_ptr error) -> std::optional<FileRangeError> {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const FileRangeError& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    };
    const std::size_t size = 600000;
    struct Case {
        const char* name;
        Json fault;
        bool tolerateChange;
        /// The failure, or the bytes expected when none.
        std::optional<FileRangeError> failure;
        std::size_t expectedBytes;
    };
    const Case cases[] = {
        {"a whole file first", {{"kind", "wholeFile"}}, false, std::nullopt, size},
        {"a whole file second",
         {{"kind", "wholeFile"}, {"after", 1}},
         true,
         FileRangeError::changedWhileReading(),
         0},
        {"a wrong length",
         {{"kind", "wrongLength"}, {"after", 1}},
         false,
         FileRangeError::malformedResponse(),
         0},
        {"a wrong offset", {{"kind", "wrongOffset"}}, false, FileRangeError::malformedResponse(), 0},
        {"beyond the end",
         {{"kind", "beyondEnd"}, {"after", 1}},
         false,
         FileRangeError::remote("offset is beyond the end of the file"),
         0},
        {"beyond the end, tolerated", {{"kind", "beyondEnd"}, {"after", 1}}, true, std::nullopt, 262144},
        {"growing", {{"kind", "grow"}, {"bytes", 1000}}, false, FileRangeError::changedWhileReading(), 0},
        {"growing, tolerated", {{"kind", "grow"}, {"bytes", 1000}}, true, std::nullopt, size + 1000},
        {"a refusal",
         {{"kind", "refuse"}, {"error", "EACCES: permission denied"}},
         false,
         FileRangeError::remote("EACCES: permission denied"),
         0},
    };
    for (const auto& c : cases) {
        const auto path = writeFile("page.bin", size);
        control("POST", "/__tunnel/reset");
        control("POST", "/__tunnel/config", Json{{"root", folder.path().string()}});
        auto fault = c.fault;
        fault["times"] = 1;
        control("POST", "/__tunnel/faults", fault);
        auto [bytes, error] = outcome<Bytes>([&] {
            return daemonReads.readAll(path, std::nullopt, 8 * tunnelMebibyte, {}, c.tolerateChange);
        });
        if (c.failure) {
            EXPECT_EQ(fileRangeFailure(error), c.failure) << c.name;
            continue;
        }
        ASSERT_TRUE(bytes) << c.name;
        std::ifstream disk(path, std::ios::binary);
        const std::string onDisk((std::istreambuf_iterator<char>(disk)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes->size(), c.expectedBytes) << c.name;
        EXPECT_TRUE(tunnelText(*bytes) == onDisk.substr(0, c.expectedBytes)) << c.name;
    }

    // The pipeline reads a file that grew meanwhile again, and returns it as it is now.
    const auto path = writeFile("page.bin", size);
    control("POST", "/__tunnel/faults", Json{{"kind", "grow"}, {"bytes", 1000}, {"times", 1}});
    const auto health = std::make_shared<SessionRPCHealthStore>(
        SessionRPCHealth::defaultTTL, [] { return std::chrono::system_clock::now(); });
    const PreviewReadPipeline pipeline(sessionID, previewTransport(), health,
                                       PreviewPipelineConfig{.sleeper = &platform::SystemSleeper::shared(),
                                                             .clock = &platform::SystemClock::shared()});
    auto [output, e] =
        outcome<PreviewReadPipeline::Output>([&] { return pipeline.read(path, 8 * tunnelMebibyte, false); });
    ASSERT_TRUE(output);
    EXPECT_EQ(output->data.size(), size + 1000);
    EXPECT_EQ(output->stat.size, static_cast<std::int64_t>(size + 1000));
}

} // namespace
} // namespace zentrova::kit
