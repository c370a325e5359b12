// The realtime client against the local relay's real socket.io server.

#include "RealtimeTestSupport.hpp"
#include "kit/Credentials/DeviceRevocation.hpp"
#include "kit/Realtime/PeltoRealtime.hpp"
#include "kit/Realtime/PeltoRealtimeError.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/Eventually.hpp"
#include "testing/relay/RealtimeRelayControl.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zentrova;
using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace zentrova::platform;
using namespace std::chrono_literals;
using PeltoState = RealtimeConnectionState;

namespace {

// googletest builds a new fixture for each test, so each has its own relay, journal, diagnostics
// and queue, and no fault or acknowledgement rule leaks into the next one.
class PeltoRealtimeIntegrationTest : public ::testing::Test {
protected:
    // The timings are long enough to stay out of the way of most tests; a test about stalls,
    // probes or time-outs shortens the one it needs. The suffix is appended to the relay's address
    // to give it a base path.
    PeltoRealtimeConfiguration configuration(const std::string& suffix = "") {
        PeltoRealtimeConfiguration c;
        c.endpoint = *Url::parse(relay.baseURL() + suffix);
        c.token = "token-1";
        c.peltoClient = "zentrova-mac-window/1.0";
        c.initialAppState = "background";
        c.rpcTimeout = 50s;
        c.diagnostics = &diagnostics.ring;
        c.livenessProbeInterval = 8s;
        c.livenessProbeTimeout = 4s;
        c.connectStallTimeout = 6s;
        return c;
    }

    // Blocks until the operation has ended on the queue, which is why the lambda may hold out and
    // operation by reference. An error of the operation leaves through runToCompletion before out
    // is read; failure() relies on that. Callers have to name T, as it cannot be deduced from a
    // lambda.
    template <typename T>
    T await(std::function<Async<T>()> operation, std::chrono::milliseconds timeout = 30s) {
        std::optional<T> out;
        runToCompletion(
            queue, [&]() -> Async<void> { out = co_await operation(); }, timeout);
        return std::move(*out);
    }
    void await(std::function<Async<void>()> operation) { runToCompletion(queue, std::move(operation)); }

    /// The error code of a failed realtime operation.
    template <typename T>
    std::optional<PeltoRealtimeError::Code> failure(std::function<Async<T>()> operation,
                                                    std::string* message = nullptr) {
        // An operation that succeeds gives an empty optional, which equals no code, so a test
        // expecting an error fails. Errors of other types are not caught here and end the test.
        try {
            await<T>(std::move(operation));
        } catch (const PeltoRealtimeError& e) {
            if (message)
                *message = e.message;
            return e.code;
        }
        return std::nullopt;
    }

    bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
        return zentrova::testing::eventually(condition, timeout);
    }

    PeltoState state(PeltoRealtime& client) {
        return await<PeltoState>([&] { return client.currentState(); });
    }
    // Each poll asks the client for its state through await, so polling also gives the client's
    // queued tasks a chance to run.
    bool connects(PeltoRealtime& client, std::chrono::milliseconds timeout = 10s) {
        return eventually([&] { return state(client).isConnected(); }, timeout);
    }
    // A fresh snapshot for each call. The journal grows over the whole test unless relay.reset()
    // is called, so indexes and counts include earlier connections and emits.
    Json journal() { return Json::parse(control.journal()); }
    int emitsNamed(const std::string& event) {
        int n = 0;
        // The named copy keeps the parsed document alive through the loop; looping straight over a
        // member of the temporary would read from a destroyed object before C++23.
        Json all = journal();
        for (const auto& e : all["emits"])
            n += e["event"] == event ? 1 : 0;
        return n;
    }

    // The control is built from the relay and has to follow it. Configurations carry a pointer to
    // the ring in diagnostics, so clients must be gone before the fixture; as locals of the test
    // bodies they are.
    zentrova::testing::LocalRelay relay;
    zentrova::testing::RealtimeRelayControl control{relay};
    TestDiagnostics diagnostics;
    MainQueue queue;
};

} // namespace

TEST_F(PeltoRealtimeIntegrationTest, ConnectsWithItsPayloadAndPublishesDecodedEvents) {
    auto client = zentrova::kit::testsupport::systemRealtime(configuration());
    // The stream is taken before the connect, so that no event the relay pushes can come before
    // there is someone to receive it.
    auto events = client->events();
    await([&]() -> Async<void> { co_await client->connect(); });
    ASSERT_TRUE(connects(*client));
    auto connections = journal()["connections"];
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0]["path"], "/v1/updates");
    EXPECT_EQ(connections[0]["auth"], Json::parse(R"({"token": "token-1", "clientType": "user-scoped",
        "peltoClient": "zentrova-mac-window/1.0", "appState": "background"})"));
    ASSERT_TRUE(eventually([&] { return emitsNamed("app-state") == 1; }));

    // Four pushes: a complete deletion, one without its session id, an update with no argument at
    // all, and a machine activity. The second and third cannot be decoded, yet must arrive as
    // Unknown and not be dropped.
    control.push(R"({"event": "update", "payload": {"id": "u1", "seq": 4, "createdAt": 9,
        "body": {"t": "delete-session", "sid": "s1"}}})");
    control.push(R"({"event": "update", "payload": {"id": "u2", "body": {"t": "delete-session"}}})");
    control.push(R"({"event": "update", "noArgument": true})");
    control.push(R"({"event": "ephemeral", "payload": {"type": "machine-activity", "id": "m1", "active": true,
        "activeAt": 5}})");
    // Events come out in the order they were pushed, so index i below belongs to push i. The wait
    // for exactly four also fails if one of the bad pushes is swallowed.
    std::vector<RealtimeEvent> received;
    for (int i = 0; i < 4; ++i)
        received.push_back(*await<std::optional<RealtimeEvent>>([&] { return events.next(); }));
    ASSERT_NE(received[0].as<RealtimeEvent::DeleteSession>(), nullptr);
    EXPECT_EQ(received[0].as<RealtimeEvent::DeleteSession>()->envelope.seq, 4);
    ASSERT_NE(received[1].as<RealtimeEvent::Unknown>(), nullptr);
    // An undecodable event keeps its raw content together with the event's name; a missing
    // argument appears there as null.
    EXPECT_EQ(received[1].as<RealtimeEvent::Unknown>()->raw->raw()["eventName"], "update");
    ASSERT_NE(received[2].as<RealtimeEvent::Unknown>(), nullptr);
    EXPECT_EQ(received[2].as<RealtimeEvent::Unknown>()->raw->raw(),
              Json::parse(R"({"eventName": "update", "value": null})"));
    EXPECT_NE(received[3].as<RealtimeEvent::MachineActivity>(), nullptr);

    // A relay served under a base path keeps it in front of the realtime path.
    auto prefixed = zentrova::kit::testsupport::systemRealtime(configuration("/prefixed"));
    // The first client is still connected, so this is the journal's second connection, index 1.
    await([&]() -> Async<void> { co_await prefixed->connect(); });
    ASSERT_TRUE(connects(*prefixed));
    EXPECT_EQ(journal()["connections"][1]["path"], "/prefixed/v1/updates");
    await([&]() -> Async<void> { co_await prefixed->disconnect(); });
    await([&]() -> Async<void> { co_await client->disconnect(); });
}

TEST_F(PeltoRealtimeIntegrationTest, RefusedTokensTearDownAndReportOnce) {
    struct Case {
        const char* tokenState;
        const char* reason;
    };
    for (const auto& c :
         {Case{"invalid", "Invalid authentication token"}, Case{"revoked", "device_revoked"}}) {
        // Clears the journal of the previous case; otherwise the check for a single connection
        // would count that case's connection as well.
        relay.reset();
        relay.setTokenState("token-1", c.tokenState);
        std::atomic<int> notices{0};
        std::string noticedToken;
        auto observer = NotificationCenter::defaultCenter().addObserver(
            std::string(DeviceRevocation::notification), [&](const Notification& n) {
                noticedToken = std::any_cast<DeviceRevocation>(n.payload).token;
                ++notices;
            });
        Credentials credentials;
        credentials.token = "token-1";
        credentials.serverURL = *Url::parse(relay.baseURL());
        auto auth = std::make_shared<AuthSession>(credentials);
        auto config = configuration();
        // The session's token must win over this one. The relay's refusal is set for token-1 only,
        // and the notice has to name token-1, so a client that used the configured token would
        // fail both checks.
        config.token = "unused";
        config.authSession = auth;
        auto client = zentrova::kit::testsupport::systemRealtime(config);
        await([&]() -> Async<void> { co_await client->connect(); });
        // The exact reason is awaited, not just any disconnected state, because a client that has
        // not begun to connect could be disconnected too.
        ASSERT_TRUE(eventually([&] { return state(*client) == PeltoState::disconnected(c.reason); }))
            << c.tokenState << " " << static_cast<int>(state(*client).kind) << " " << state(*client).reason;
        std::this_thread::sleep_for(2500ms); // longer than the manager's first reconnection wait
        EXPECT_EQ(state(*client), PeltoState::disconnected(c.reason));
        EXPECT_EQ(journal()["connections"].size(), 1u) << "no reconnection after " << c.reason;
        // Counted after the sleep, so a second report from a late retry or a repeated teardown
        // would be seen as well.
        EXPECT_EQ(notices, 1);
        EXPECT_EQ(noticedToken, "token-1");
        EXPECT_TRUE(auth->isInvalidated());
    }
}

TEST_F(PeltoRealtimeIntegrationTest, MetadataUpdatesReadTheRelaysAnswersAndTimeOut) {
    auto config = configuration();
    // Short, since two of the updates below are never answered and each has to sit out this limit.
    config.rpcTimeout = 1s;
    auto client = zentrova::kit::testsupport::systemRealtime(config);
    await([&]() -> Async<void> { co_await client->connect(); });
    ASSERT_TRUE(connects(*client));
    using U = RealtimeMetadataUpdate;
    // The relay starts at version 0, so the first write is accepted and makes it 1. The second
    // still expects 0 and gets back version 1 with doc-1: a mismatch reports what is stored and
    // does not store doc-2.
    EXPECT_EQ(await<U>([&] { return client->updateSessionMetadata("s1", 0, "doc-1"); }),
              U::success(1, "doc-1"));
    EXPECT_EQ(await<U>([&] { return client->updateSessionMetadata("s1", 0, "doc-2"); }),
              U::versionMismatch(1, "doc-1"));
    // For a session, silence ends as an error result. The same silence for a machine, at the end
    // of this test, is thrown as an acknowledgement time-out, so callers have to handle the two
    // differently.
    control.addAckRule(R"({"event": "update-metadata", "mode": "never", "times": 1})");
    EXPECT_EQ(await<U>([&] { return client->updateSessionMetadata("s1", 1, "doc-3"); }), U::error());

    struct Case {
        const char* rule;
        PeltoRealtimeError expected;
    };
    using E = PeltoRealtimeError;
    // A busy reply with its own wait passes that on, here 250 ms; one without a wait falls back to
    // 1000 ms. A reply whose result is error is a refusal and carries the server's message.
    for (const auto& c : {Case{R"({"busy": true, "retryAfterMs": 250})", E::serverBusy(250)},
                          Case{R"({"error": "rate_limited"})", E::serverBusy(1000)},
                          Case{R"({"result": "error", "message": "locked"})", E::serverRejected("locked")}}) {
        // Each rule serves one answer and is then used up, so the cases do not meet each other's
        // replies and the plain update after the loop reaches the relay's own logic.
        control.addAckRule(
            std::string(R"({"event": "machine-update-metadata", "mode": "answer", "times": 1, "reply": )") +
            c.rule + "}");
        // Stays empty when nothing is thrown, and then differs from the expected error, so a call
        // that wrongly succeeds fails the comparison.
        std::optional<E> thrown;
        try {
            await<U>([&] { return client->updateMachineMetadata("m1", 0, "doc"); });
        } catch (const E& e) {
            thrown = e;
        }
        EXPECT_EQ(thrown, c.expected) << c.rule;
    }
    // Version 0 is still the right one to expect and becomes 1, so none of the three refused
    // updates changed the document.
    EXPECT_EQ(await<U>([&] { return client->updateMachineMetadata("m1", 0, "doc"); }), U::success(1, "doc"));
    control.addAckRule(R"({"event": "machine-update-metadata", "mode": "never", "times": 1})");
    EXPECT_EQ(failure<U>([&] { return client->updateMachineMetadata("m1", 1, "doc"); }),
              E::Code::rpcAckTimeout);
    await([&]() -> Async<void> { co_await client->disconnect(); });
}

TEST_F(PeltoRealtimeIntegrationTest, RemoteCallsAreResentAfterADroppedConnection) {
    auto client = zentrova::kit::testsupport::systemRealtime(configuration());
    await([&]() -> Async<void> { co_await client->connect(); });
    ASSERT_TRUE(connects(*client));
    // The connection falls when the relay receives the call, not before. The journal therefore
    // holds both the lost send and the repeat, which makes two emits for one result.
    control.addFault(R"({"kind": "drop", "onEvent": "rpc-call", "times": 1})");
    auto result = await<std::string>([&] { return client->rpcCall("m1:readFile", "sealed", 20s, true); });
    EXPECT_EQ(result, "sealed"); // the scripted daemon echoes the parameters
    EXPECT_EQ(emitsNamed("rpc-call"), 2);
    auto resends = 0;
    // Only the start of the reason is compared, as its end is the transport's own text for the
    // drop. rfind with position 0 is a test for a prefix.
    for (const auto& e : diagnostics.ring.events())
        if (e.kind == "realtime.rpc-resend" && e.rawReason && e.rawReason->rfind("attempt 2 after: ", 0) == 0)
            ++resends;
    EXPECT_EQ(resends, 1);

    // A call that may not be resent fails with the reason of the drop.
    control.addFault(R"({"kind": "drop", "onEvent": "rpc-call", "times": 1})");
    std::string message;
    // The last argument forbids a resend, because the call may already have taken effect when the
    // connection fell. The caller gets the failure and has to decide.
    EXPECT_EQ(failure<std::string>([&] { return client->rpcCall("m1:spawn", "x", 20s, false); }, &message),
              PeltoRealtimeError::Code::rpcFailed);
    EXPECT_FALSE(message.empty());

    // Unanswered within the limit: an acknowledgement time-out, not resent.
    ASSERT_TRUE(connects(*client));
    control.addAckRule(R"({"event": "rpc-call", "mode": "never", "times": 1})");
    // The journal still holds the sends from above, so the number is taken now and must grow by
    // exactly one.
    int before = emitsNamed("rpc-call");
    EXPECT_EQ(failure<std::string>([&] { return client->rpcCall("m1:readFile", "x", 1500ms, true); }),
              PeltoRealtimeError::Code::rpcAckTimeout);
    EXPECT_EQ(emitsNamed("rpc-call"), before + 1);
    await([&]() -> Async<void> { co_await client->disconnect(); });

    // Never connected: not connected after the six-second wait.
    auto offline = zentrova::kit::testsupport::systemRealtime(configuration());
    // Without a limit of its own the call has the configured 50 s, more than the 30 s that await
    // allows. The test can pass only because the wait for a connection ends much sooner.
    EXPECT_EQ(failure<std::string>([&] { return offline->rpcCall("m1:readFile", "x", std::nullopt, true); }),
              PeltoRealtimeError::Code::notConnected);
}

TEST_F(PeltoRealtimeIntegrationTest, StallWatchdogReplacesSilentConnectAttempts) {
    // Each fault serves one attempt: the first hangs before the upgrade, the second after it, and
    // the third gets through. That makes at least two replacements. As the watchdog's delay
    // doubles, they take about 0.5 s and 1 s, well within the 15 s allowed.
    control.addFault(R"({"kind": "stall-before-upgrade", "times": 1})");
    control.addFault(R"({"kind": "stall-after-upgrade", "times": 1})");
    auto config = configuration();
    config.connectStallTimeout = 500ms;
    auto client = zentrova::kit::testsupport::systemRealtime(config);
    await([&]() -> Async<void> { co_await client->connect(); });
    ASSERT_TRUE(connects(*client, 15s));
    EXPECT_GE(diagnostics.count("connect", "retry after stalled connection attempt"), 2);
    await([&]() -> Async<void> { co_await client->disconnect(); });
}

TEST_F(PeltoRealtimeIntegrationTest, DeadAndDroppedConnectionsAreReplaced) {
    auto config = configuration();
    config.initialAppState = "active";
    // Short enough for several probes within the test, whose client starts active so that it
    // probes at all without a change of app state.
    config.livenessProbeInterval = 300ms;
    config.livenessProbeTimeout = 300ms;
    auto client = zentrova::kit::testsupport::systemRealtime(config);
    await([&]() -> Async<void> { co_await client->connect(); });
    ASSERT_TRUE(connects(*client));
    // The generation tells a replaced transport from one that reconnected by itself: it must rise
    // after the lost probes and stay the same after the server's disconnect.
    auto generation = await<std::uint64_t>([&] { return client->currentGeneration(); });

    // Two unanswered probes in a row replace the transport.
    control.addAckRule(R"({"event": "ping", "mode": "never", "times": 2})");
    ASSERT_TRUE(eventually([&] { return diagnostics.count("disconnect", "liveness probe timed out") == 1; }));
    ASSERT_TRUE(connects(*client));
    EXPECT_GT(await<std::uint64_t>([&] { return client->currentGeneration(); }), generation);

    // The server's DISCONNECT: the manager reconnects on its own, on the same transport.
    generation = await<std::uint64_t>([&] { return client->currentGeneration(); });
    control.addFault(R"({"kind": "disconnect"})");
    // The loss has to be seen first. Otherwise the next wait could be met by the old connection,
    // before the disconnect has arrived, and prove nothing.
    ASSERT_TRUE(eventually([&] { return !state(*client).isConnected(); }, 5s));
    ASSERT_TRUE(connects(*client));
    EXPECT_EQ(await<std::uint64_t>([&] { return client->currentGeneration(); }), generation);

    // A user's request on a connection older than 2 s probes first and is absorbed.
    std::this_thread::sleep_for(2100ms);
    await([&]() -> Async<void> { co_await client->handleReconnectRequest(ReconnectTrigger::userRequest()); });
    ASSERT_TRUE(
        eventually([&] { return diagnostics.count("reconnect-absorbed", "user: socket answered") == 1; }));
    await([&]() -> Async<void> { co_await client->disconnect(); });
}
