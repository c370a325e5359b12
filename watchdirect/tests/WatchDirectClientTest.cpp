/*
 * Drives WatchDirectClient without a network and inspects what it would have sent. Session reads
 * and messages go through a scripted HTTP transport and remote calls through scripted sockets;
 * both record their traffic, which the tests decrypt with the grant's session keys. Each ClientRig
 * has its own queue and manual clock, so a call advances only while the queue runs and a timeout
 * comes only when the clock is moved. Answers and frames must be scripted before the call that
 * uses them. The last two tests leave the rig aside for the production HTTP transport and the
 * wording.
 */
#include "watchdirect/WatchDirectClient.hpp"

#include "DirectTestSupport.hpp"
#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/ScriptedHttpSession.hpp"
#include "watchdirect/WatchDirectCrypto.hpp"
#include "watchkit/WatchKitResources.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::watchdirect;
using namespace zentrova::watchdirect::directtest;
using namespace std::chrono_literals;
using platform::Bytes;
using platform::Json;
using ErrorCode = WatchDirectError::Code;

namespace {

// Two different keys, so that decrypting with one of them also proves which session the content
// was sealed for.
const Bytes clientKeyOne(32, 0x11);
const Bytes clientKeyTwo(32, 0x22);

// Grants s1 and s2 with one key each. The server is a parameter so that a test can pass an address
// with a query or with plain http.
WatchDirectGrant clientGrant(const char* server = "https://relay.example/") {
    return WatchDirectGrant::issue("acct", *platform::Url::parse(server), "tok-1",
                                   {{"s1", clientKeyOne}, {"s2", clientKeyTwo}}, {"s1", "s2"},
                                   WatchTime(std::chrono::seconds(1'777'624'200)));
}

// The order of the members matters. The sleeper refers to the clock, and the client receives the
// transport and the sleeper's address, so it is built last and destroyed first. The socket factory
// captures this, so a rig must stay where it was built.
struct ClientRig {
    platform::MainQueue queue;
    platform::ManualClock clock;
    platform::ManualSleeper sleeper{clock};
    std::shared_ptr<ScriptedHTTP> http = std::make_shared<ScriptedHTTP>();
    std::vector<std::shared_ptr<ScriptedSocket>> sockets;
    std::vector<std::vector<std::string>> scripts; // frames of the sockets the factory hands out, in order
    WatchDirectClient client;

    // The 5 is the limit in seconds that the silent socket below runs into when its clock is
    // advanced by 5s.
    explicit ClientRig(WatchDirectGrant grant = clientGrant())
        : client(
              std::move(grant), http, 5, [this] { return nextSocket(); }, &sleeper) {}

    // Takes the next script from the front, or no frames once the scripts are used up. The rig
    // keeps a shared reference, so a test can still inspect a socket after the client has finished
    // with it.
    std::shared_ptr<WatchDirectSocket> nextSocket() {
        auto frames = scripts.empty() ? std::vector<std::string>{} : scripts.front();
        if (!scripts.empty())
            scripts.erase(scripts.begin());
        sockets.push_back(std::make_shared<ScriptedSocket>(frames));
        return sockets.back();
    }

    // Runs the queue until the call ends, so the result can be read at once. Tests that must act
    // while a call is pending, to move the clock or cancel, use start directly.
    template <typename T>
    std::shared_ptr<Ran<T>> run(std::function<platform::Async<T>()> body) {
        auto ran = start<T>(queue, std::move(body));
        EXPECT_TRUE(queue.runUntil([&] { return ran->done; }));
        return ran;
    }
    std::shared_ptr<Ran<std::vector<WatchDirectSessionState>>> fetch() {
        return run<std::vector<WatchDirectSessionState>>([this] { return client.fetchStates(); });
    }
};

// Gives nullopt when the call succeeded. An exception of another type passes through and fails the
// test, so it cannot be mistaken for success.
template <typename T>
std::optional<WatchDirectError> clientFailure(const Ran<T>& ran) {
    try {
        rethrowIfFailed(ran);
    } catch (const WatchDirectError& e) {
        return e;
    }
    return std::nullopt;
}

// Encrypts a state document in the form the client expects under "agentState".
std::string sealedState(const Json& document, const Bytes& key) {
    return WatchDirectCrypto::encryptBase64(platform::bytesOf(document.dump()), key);
}

const Json oneRequestState = {
    {"requests", {{"r1", {{"tool", "Bash"}, {"arguments", {{"command", "ls"}}}, {"createdAt", 1000}}}}}};

} // namespace

TEST(WatchDirectClientTest, RequestsGoBelowTheServerWithTheGrantsHeaders) {
    // The old query must not survive: the request URLs checked below are built without "old=1".
    ClientRig rig(clientGrant("https://relay.example/?old=1"));
    rig.http->answer(200, R"({"sessions":[]})");
    // This body is not JSON, yet the send succeeds, so a message send depends on the status and
    // not on the content of the answer.
    rig.http->answer(201, "ignored");
    ASSERT_FALSE(rig.fetch()->error);
    auto sent = rig.run<void>([&] { return rig.client.sendMessage("hello", "s2", "local-7"); });
    ASSERT_FALSE(sent->error);

    ASSERT_EQ(rig.http->requests.size(), 2u);
    const auto& read = rig.http->requests[0];
    EXPECT_EQ(read.method, "GET");
    EXPECT_EQ(read.url.string(), "https://relay.example/v2/sessions/active?limit=30");
    EXPECT_EQ(read.headers.value("Authorization"), "Bearer tok-1");
    EXPECT_EQ(read.headers.value("X-Pelto-Client"), "watchos/1.0.0");
    // A read has no body, so it must not announce a content type either.
    EXPECT_EQ(read.headers.value("Content-Type"), std::nullopt);
    EXPECT_EQ(read.body, std::nullopt);
    EXPECT_EQ(read.timeoutInterval, std::chrono::duration<double>(60));

    const auto& append = rig.http->requests[1];
    EXPECT_EQ(append.method, "POST");
    EXPECT_EQ(append.url.string(), "https://relay.example/v3/sessions/s2/messages");
    EXPECT_EQ(append.headers.value("Content-Type"), "application/json");
    const Json body = Json::parse(append.body.value());
    ASSERT_EQ(body.at("messages").size(), 1u);
    EXPECT_EQ(body["messages"][0].at("localId"), "local-7");
    // The message went to s2, so it must open with the second key. The plaintext is compared as
    // exact text, which also fixes the order of its members.
    const auto opened =
        WatchDirectCrypto::decryptBase64(body["messages"][0].at("content").get<std::string>(), clientKeyTwo);
    EXPECT_EQ(platform::textOf(opened), R"({"content":{"text":"hello","type":"text"},"role":"user"})");
}

TEST(WatchDirectClientTest, StatusesAndTheirErrors) {
    struct Case {
        int status;
        std::optional<WatchDirectError> expected;
    };
    // The body is a valid answer in every case, so only the status decides. 200 and 299 pass, 401
    // and 403 both mean unauthorized, and the other codes, the redirect 302 included, become a
    // server error that carries the status.
    const std::vector<Case> cases{
        {200, std::nullopt},
        {299, std::nullopt},
        {401, WatchDirectError(ErrorCode::unauthorized)},
        {403, WatchDirectError(ErrorCode::unauthorized)},
        {500, WatchDirectError::server(500)},
        {302, WatchDirectError::server(302)},
        {404, WatchDirectError::server(404)},
    };
    for (const auto& c : cases) {
        ClientRig rig;
        rig.http->answer(c.status, R"({"sessions":[]})");
        auto ran = rig.fetch();
        EXPECT_EQ(clientFailure(*ran), c.expected) << c.status;
    }
    // The wording does not mention the status.
    EXPECT_EQ(WatchDirectError::server(500).message(), "服务器暂时不可用");
}

TEST(WatchDirectClientTest, ReadsOnlyGrantedSessions) {
    ClientRig rig;
    // Eight entries give seven states. "other" and the entry with a numeric id are skipped, the
    // six entries for s2 each give a state without being merged, and s1 is added at the end.
    const Json body = {
        {"sessions",
         {
             {{"id", "other"}, {"active", true}},                                        // not granted
             {{"id", "s2"}, {"agentState", sealedState(oneRequestState, clientKeyTwo)}}, // active by default
             {{"id", 7}},                                                                // no text id
             {{"id", "s2"}, {"active", false}, {"agentState", nullptr}},                 // listed twice
             {{"id", "s2"}, {"active", "yes"}, {"agentState", sealedState(oneRequestState, clientKeyOne)}},
             {{"id", "s2"}, {"agentState", "not base64!"}},
             {{"id", "s2"}, {"agentState", 5}},
             {{"id", "s2"}, {"agentState", sealedState(Json::array(), clientKeyTwo)}},
         }}};
    rig.http->answer(200, body.dump());
    auto ran = rig.fetch();
    ASSERT_FALSE(ran->error);
    const auto& states = *ran->value;
    ASSERT_EQ(states.size(), 7u);
    ASSERT_TRUE(states[0].pending);
    ASSERT_EQ(states[0].pending->size(), 1u);
    EXPECT_EQ((*states[0].pending)[0].target, "ls");
    EXPECT_EQ((*states[0].pending)[0].sessionId, "s2");
    EXPECT_TRUE(states[0].active);
    // A null state reads as an empty list: nothing is pending. In the states that follow, nullopt
    // says that the pending requests could not be read.
    EXPECT_EQ(states[1], (WatchDirectSessionState{"s2", false, std::vector<WatchDirectRequest>{}}));
    // "active" was the text "yes" here. A value that is not a boolean counts as missing, and
    // missing means active.
    EXPECT_EQ(states[2], (WatchDirectSessionState{"s2", true, std::nullopt})); // sealed under another key
    EXPECT_EQ(states[3], (WatchDirectSessionState{"s2", true, std::nullopt})); // not Base64
    EXPECT_EQ(states[4], (WatchDirectSessionState{"s2", true, std::nullopt})); // not text
    EXPECT_EQ(states[5], (WatchDirectSessionState{"s2", true, std::nullopt})); // opens, but no object
    // The granted session the answer left out comes last.
    EXPECT_EQ(states[6], (WatchDirectSessionState{"s1", false, std::nullopt}));
}

TEST(WatchDirectClientTest, AnswersThatDoNotRead) {
    // In the last body one entry is a number instead of an object, and that makes the whole answer
    // malformed even though s1 before it is fine. A wrong id inside an object only skips that
    // entry.
    for (const char* body :
         {"not json", "[]", R"({"sessions":{}})", R"({"other":[]})", R"({"sessions":[{"id":"s1"},3]})"}) {
        ClientRig rig;
        rig.http->answer(200, body);
        EXPECT_EQ(clientFailure(*rig.fetch()), WatchDirectError(ErrorCode::malformed)) << body;
    }
}

TEST(WatchDirectClientTest, RemoteCallsCarrySealedParameters) {
    ClientRig rig;
    // In Socket.IO framing 43 marks an acknowledgement and the 1 after it is the id of the event
    // it answers, so the client has to number its call 1 for this frame to match.
    const std::string ack = R"(431[{"ok":true,"result":"fine"}])";
    // Each remote call opens a socket of its own, so each needs a full script: engine open,
    // namespace connected, acknowledgement.
    rig.scripts = {{"0{}", "40", ack}, {"0{}", "40", ack}};
    ASSERT_FALSE(rig.run<void>([&] { return rig.client.decide("s1", "req-9", false); })->error);
    ASSERT_FALSE(rig.run<void>([&] { return rig.client.abort("s2"); })->error);
    ASSERT_EQ(rig.sockets.size(), 2u);

    struct Expected {
        std::string method;
        // A reference to a key at namespace scope, which outlives the table.
        const Bytes& key;
        std::string document;
    };
    // The session id is the prefix of the method name, and the parameters are sealed with that
    // session's key. The documents are compared as text, so the order of their members counts.
    const std::vector<Expected> expected{
        {"s1:permission", clientKeyOne, R"({"approved":false,"decision":"denied","id":"req-9"})"},
        {"s2:abort", clientKeyTwo, Json{{"reason", std::string(WatchDirectCrypto::abortReason)}}.dump()},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& socket = *rig.sockets[i];
        // The https address of the grant becomes wss, with the socket path and query added.
        EXPECT_EQ(socket.opened.at(0).string(), "wss://relay.example/v1/updates/?EIO=4&transport=websocket");
        ASSERT_EQ(socket.sent.size(), 2u);
        EXPECT_EQ(socket.sent[0], SocketIOLite::connectPacket("tok-1", "watchos/1.0.0"));
        // Skips the three characters before the JSON array: 42 for an event, then the call's id 1.
        const Json event = Json::parse(socket.sent[1].substr(3));
        EXPECT_EQ(event[0], "rpc-call");
        EXPECT_EQ(event[1].at("method"), expected[i].method);
        const auto params =
            WatchDirectCrypto::decryptBase64(event[1].at("params").get<std::string>(), expected[i].key);
        EXPECT_EQ(platform::textOf(params), expected[i].document);
        // Only a lower bound, because the client may close a socket more than once.
        EXPECT_GE(socket.closes, 1);
    }
}

TEST(WatchDirectClientTest, RemoteCallFailuresAsTheWearerReadsThem) {
    struct Case {
        const char* name;
        std::vector<std::string> frames;
        WatchDirectError expected;
    };
    // The mixed case in "NOT Available" and "TOKEN" shows that the texts are matched without
    // regard to case. A 44 frame refuses the connection: it counts as unauthorized when its
    // message speaks of the token, and as offline when it gives no reason. A broken
    // acknowledgement or a closed engine is also reported as offline, not as malformed.
    const std::vector<Case> cases{
        {"computer offline",
         {"0{}", "40", R"(431[{"ok":false,"error":"Machine NOT Available"}])"},
         WatchDirectError::rejected("电脑离线，无法处理")},
        {"other refusal",
         {"0{}", "40", R"(431[{"ok":false,"error":"denied"}])"},
         WatchDirectError::rejected("没有处理成功，请重试")},
        {"refused token",
         {"0{}", R"(44{"message":"Invalid authentication TOKEN"})"},
         WatchDirectError(ErrorCode::unauthorized)},
        {"refused without reason", {"0{}", "44"}, WatchDirectError(ErrorCode::offline)},
        {"engine close", {"0{}", "1"}, WatchDirectError(ErrorCode::offline)},
        {"unreadable ack", {"0{}", "40", "431x"}, WatchDirectError(ErrorCode::offline)},
    };
    for (const auto& c : cases) {
        ClientRig rig;
        rig.scripts = {c.frames};
        auto ran = rig.run<void>([&] { return rig.client.decide("s1", "r", true); });
        auto failure = clientFailure(*ran);
        EXPECT_EQ(failure, c.expected) << c.name;
        // A rejected error carries its own text, which message() must return unchanged. The other
        // codes have fixed wordings.
        if (failure && failure->code == ErrorCode::rejected) {
            EXPECT_EQ(failure->message(), c.expected.text) << c.name;
        }
    }

    // No acknowledgement: offline at the limit, with the socket closed.
    ClientRig silent;
    silent.scripts = {{"0{}", "40"}};
    auto ran = start<void>(silent.queue, [&] { return silent.client.abort("s1"); });
    // Waits until the client has used up the frames and hangs in a receive. Moving the clock
    // before that would not test a missing acknowledgement.
    ASSERT_TRUE(silent.queue.runUntil(
        [&] { return !silent.sockets.empty() && silent.sockets[0]->waitingReceives == 1; }));
    silent.sleeper.advance(5s);
    ASSERT_TRUE(silent.queue.runUntil([&] { return ran->done; }));
    EXPECT_EQ(clientFailure(*ran), WatchDirectError(ErrorCode::offline));
    EXPECT_GE(silent.sockets[0]->closes, 1);

    // A cancelled caller gets a cancellation, not a wording.
    ClientRig cancelled;
    cancelled.scripts = {{"0{}", "40"}};
    auto stopped = start<void>(cancelled.queue, [&] { return cancelled.client.abort("s1"); });
    ASSERT_TRUE(cancelled.queue.runUntil(
        [&] { return !cancelled.sockets.empty() && cancelled.sockets[0]->waitingReceives == 1; }));
    // The call is cancelled while its receive is waiting. The CancellationError must arrive as
    // such: turned into offline, it would show the wearer a failure for a call that was stopped on
    // purpose.
    stopped->handle.cancel();
    ASSERT_TRUE(cancelled.queue.runUntil([&] { return stopped->done; }));
    EXPECT_THROW(rethrowIfFailed(*stopped), platform::CancellationError);
}

TEST(WatchDirectClientTest, NoKeyOrNoServerSendsNothing) {
    // The address is removed after issuing, so the session keys are still there and only the
    // server is missing.
    WatchDirectGrant withoutServer = clientGrant();
    withoutServer.serverURL.reset();
    struct Case {
        const char* name;
        WatchDirectGrant grant;
        // Each entry has to return Async<void>. The read yields states, so its lambda is a
        // coroutine that awaits them and discards the result.
        std::function<platform::Async<void>(const WatchDirectClient&)> call;
        ErrorCode expected;
    };
    // Without a server, abort reports noKey although s1 has a key, while a read reports malformed.
    // The two paths therefore lead to different wordings for the same gap.
    const std::vector<Case> cases{
        {"message to an ungranted session", clientGrant(),
         [](const auto& c) { return c.sendMessage("x", "s9", "l"); }, ErrorCode::noKey},
        {"decision for an ungranted session", clientGrant(),
         [](const auto& c) { return c.decide("s9", "r", true); }, ErrorCode::noKey},
        {"abort without a server", withoutServer, [](const auto& c) { return c.abort("s1"); },
         ErrorCode::noKey},
        {"read without a server", withoutServer,
         [](const auto& c) -> platform::Async<void> { co_await c.fetchStates(); }, ErrorCode::malformed},
    };
    for (const auto& c : cases) {
        ClientRig rig(c.grant);
        auto ran = rig.run<void>([&] { return c.call(rig.client); });
        EXPECT_EQ(clientFailure(*ran), WatchDirectError(c.expected)) << c.name;
        // The call has to fail before it touches the transport or asks the factory for a socket,
        // not just end in the right error.
        EXPECT_TRUE(rig.http->requests.empty()) << c.name;
        EXPECT_TRUE(rig.sockets.empty()) << c.name;
    }
}

TEST(WatchDirectClientTest, AGrantForPlainHttpNeverSendsTheToken) {
    // A grant stored before http servers were refused: neither its requests nor its remote calls go out.
    ClientRig rig(clientGrant("http://relay.example/"));
    // A script that would succeed. If the remote call went out after all, it would return without
    // an error and the check below would fail.
    rig.scripts = {{"0{}", "40", R"(431[{"ok":true,"result":"x"}])"}};
    EXPECT_EQ(clientFailure(*rig.fetch()), WatchDirectError(ErrorCode::malformed));
    EXPECT_EQ(clientFailure(*rig.run<void>([&] { return rig.client.sendMessage("x", "s1", "l"); })),
              WatchDirectError(ErrorCode::malformed));
    // The same refusal appears as offline on the socket path and as malformed on the HTTP path.
    EXPECT_EQ(clientFailure(*rig.run<void>([&] { return rig.client.decide("s1", "r", true); })),
              WatchDirectError(ErrorCode::offline));
    EXPECT_TRUE(rig.http->requests.empty());
    // The client may have asked the factory for a socket, so the list need not be empty. What
    // counts is that none was opened and nothing was sent.
    for (const auto& socket : rig.sockets) {
        EXPECT_TRUE(socket->opened.empty());
        EXPECT_TRUE(socket->sent.empty());
    }
}

TEST(WatchDirectClientTest, TheProductionTransportReportsTheRelayOutOfReach) {
    auto session = std::make_shared<zentrova::testing::ScriptedHttpSession>();
    platform::MainQueue queue;
    platform::ManualClock clock;
    platform::ManualSleeper sleeper(clock);
    URLSessionWatchDirectHTTP transport(session, &sleeper);
    // Queues three outcomes that the sends below take in this order: an answer, a connection
    // failure and a request that never ends.
    session->answer(418, "teapot");
    session->fail(platform::URLError::Code::cannotConnectToHost);
    session->hang();
    auto request = [] { return platform::HttpRequest(*platform::Url::parse("https://relay.example/x")); };

    auto answered = start<platform::HttpResponse>(queue, [&] { return transport.send(request()); });
    ASSERT_TRUE(queue.runUntil([&] { return answered->done; }));
    ASSERT_FALSE(answered->error);
    // The transport hands back a 418 as an ordinary response. Turning a status into an error is
    // left to the client.
    EXPECT_EQ(answered->value->status, 418);

    auto refused = start<platform::HttpResponse>(queue, [&] { return transport.send(request()); });
    ASSERT_TRUE(queue.runUntil([&] { return refused->done; }));
    EXPECT_EQ(clientFailure(*refused), WatchDirectError(ErrorCode::offline));

    auto stalled = start<platform::HttpResponse>(queue, [&] { return transport.send(request()); });
    // The time limit exists only once the transport sleeps on the sleeper. Advancing the clock
    // earlier would leave the hung request waiting, since nothing else moves this clock.
    ASSERT_TRUE(queue.runUntil([&] { return sleeper.sleeperCount() == 1; }));
    sleeper.advance(15s);
    ASSERT_TRUE(queue.runUntil([&] { return stalled->done; }));
    // A timeout gives the same error as a refused connection.
    EXPECT_EQ(clientFailure(*stalled), WatchDirectError(ErrorCode::offline));

    // Without a session of its own, it fails fast and gives up after 8 s without progress.
    URLSessionWatchDirectHTTP standard;
    EXPECT_FALSE(standard.session()->configuration().waitsForConnectivity);
    EXPECT_EQ(standard.session()->configuration().timeoutIntervalForRequest,
              std::chrono::duration<double>(8));
}

TEST(WatchDirectClientTest, WordingInBothLanguages) {
    const std::vector<std::pair<WatchDirectError, std::string>> wording{
        {WatchDirectError::server(503), "服务器暂时不可用"},
        {WatchDirectError(ErrorCode::unauthorized), "需要 iPhone 同步后才能直连"},
        {WatchDirectError(ErrorCode::offline), "无法连接服务器"},
        {WatchDirectError(ErrorCode::malformed), "服务器返回异常"},
        {WatchDirectError(ErrorCode::noKey), "请在 iPhone 上处理"},
        {WatchDirectError::rejected("as given"), "as given"},
    };
    for (const auto& [error, text] : wording)
        EXPECT_EQ(error.message(), text) << text;
    // Both this text and the "Machine NOT Available" above contain "not available" and give the
    // same wording, so the words before it do not matter. Other texts get the general one.
    EXPECT_EQ(WatchDirectClient::rpcMessage("Session not available"), "电脑离线，无法处理");
    EXPECT_EQ(WatchDirectClient::rpcMessage("nope"), "没有处理成功，请重试");

    const domain::ZVLanguage en(domain::ZVLanguage::en);
    // The Chinese wording itself is the lookup key. A result equal to its key would mean that the
    // text has no English version, so a new wording needs a translation and a place in this list.
    for (const char* key : {"服务器暂时不可用",
                            "需要 iPhone 同步后才能直连",
                            "无法连接服务器",
                            "服务器返回异常",
                            "请在 iPhone 上处理",
                            "电脑离线，无法处理",
                            "没有处理成功，请重试",
                            "手表未设密码，需 iPhone 在身边",
                            "提交计划",
                            "搜索网络",
                            "更新待办",
                            "查找文件",
                            "读取文件",
                            "访问网页",
                            "访问网络",
                            "修改文件",
                            "会改动文件",
                            "写入文件",
                            "运行命令",
                            "请确认后再允许",
                            "向你提问",
                            "请在 iPhone 上回答",
                            "请在 iPhone 上查看计划"}) {
        const std::string english = watch::trWatch(en, key);
        EXPECT_NE(english, key) << key;
        EXPECT_FALSE(english.empty()) << key;
    }
    // The tool name replaces the %@ placeholder, so the key has to be looked up with the
    // placeholder still in it.
    EXPECT_EQ(watch::trWatch(en, "使用工具 %@", {std::string("Grep")}), "Use the tool Grep");
}
