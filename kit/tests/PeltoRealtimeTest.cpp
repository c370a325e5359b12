/*
 * Drives the realtime client through connects, calls, metadata writes, probes and reconnects
 * without a network or real waiting. make() gives it fake sockets, a manual clock and sleeper and
 * the test's queue; start() spawns an operation and leaves its outcome in a Started. A test then
 * plays the server through sockets.last(), drains the queue and only then checks, because the
 * client's tasks advance only when the queue runs and its timers fall due only when the sleeper is
 * advanced.
 */
#include "kit/Realtime/PeltoRealtime.hpp"

#include "RealtimeTestSupport.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Realtime/PeltoRealtimeError.hpp"
#include "kit/SessionCrypto.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

using namespace zentrova;
using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace zentrova::platform;
using namespace std::chrono_literals;
using PeltoState = RealtimeConnectionState;

namespace {

/// An operation of the client started on the test's queue; its outcome once it has ended.
template <typename T>
struct Started {
    // The spawned task works on a copy of this struct. Value and error are shared between the
    // copies, so what the task writes is seen by the test, and stays valid if either side goes
    // first.
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();
    // One of the two is set when the operation ends, whichever way it ends; a cancelled operation
    // counts as done through its error.
    bool done() const { return value->has_value() || *error; }
    /// The error's code when it is a PeltoRealtimeError.
    std::optional<PeltoRealtimeError::Code> code() const {
        // An exception_ptr can only be looked into by throwing it again. Still running, succeeded
        // and failed with another type all give the same empty answer, so tests check done() where
        // the difference matters.
        try {
            if (*error)
                std::rethrow_exception(*error);
        } catch (const PeltoRealtimeError& e) {
            return e.code;
        } catch (...) {
        }
        return std::nullopt;
    }
    std::string message() const {
        try {
            if (*error)
                std::rethrow_exception(*error);
        } catch (const PeltoRealtimeError& e) {
            return e.message;
        } catch (...) {
        }
        return {};
    }
    // Cancellation is an error type of its own and has no code, so code() and message() are empty
    // for it and this has to be asked instead.
    bool cancelled() const {
        try {
            if (*error)
                std::rethrow_exception(*error);
        } catch (const CancellationError&) {
            return true;
        } catch (...) {
        }
        return false;
    }
    // Set after the task has been spawned, so only the caller's copy can cancel; the copy inside
    // the task was taken before and holds an empty handle.
    TaskHandle handle;
};

class PeltoRealtimeTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Let the released client's cancelled tasks run to their end.
        client.reset();
        // A task that ends can make another one ready or leave it at the sleeper, so draining and
        // waking alternate for a few rounds. Advancing by zero lets the sleeper act without moving
        // the time.
        for (int i = 0; i < 3; ++i) {
            queue.drain();
            sleeper.advance(0ms);
        }
    }

    // Virtual times in the tests follow from these numbers: 50 s for a call, a probe after 8 s
    // with 4 s to answer, and a stalled attempt given up after 6 s. No request leaves the process,
    // as the sockets are fakes.
    PeltoRealtimeConfiguration configuration() {
        PeltoRealtimeConfiguration c;
        c.endpoint = *Url::parse("http://127.0.0.1:9");
        c.token = "token-1";
        c.peltoClient = "zentrova-mac-mirror/1.0";
        c.initialAppState = "background";
        c.rpcTimeout = 50s;
        c.diagnostics = &diagnostics.ring;
        c.livenessProbeInterval = 8s;
        c.livenessProbeTimeout = 4s;
        c.connectStallTimeout = 6s;
        return c;
    }

    // Builds a new client from the fixture's fakes and releases the one before. Clock and sleeper
    // are only lent, so the fixture must outlive the client.
    void make(PeltoRealtimeConfiguration c) {
        PeltoRealtimeEnvironment environment;
        environment.clock = testsupport::lent<const platform::Clock>(clock);
        environment.sleeper = testsupport::lent<platform::Sleeper>(sleeper);
        environment.makeSocket = sockets.factory();
        environment.executor = queue.executor();
        // A constant factor of 1 takes the randomness out of the delays, so that tests can expect
        // exact seconds.
        environment.jitter = [] { return 1.0; };
        environment.language = domain::ZVLanguage::en;
        // Reports are collected here instead of being posted, so a test can count them and look at
        // the code, token and address of each.
        environment.reportRevocation = [this](const std::string& code, const std::string& token,
                                              const Url& url) {
            revocations.push_back({code, token, url.string()});
            return true;
        };
        client = PeltoRealtime::make(std::move(c), std::move(environment));
    }
    void make() { make(configuration()); }

    template <typename T>
    Started<T> start(std::function<Async<T>()> operation) {
        Started<T> started;
        // The operation and the outcome are captured by value, because the task usually outlives
        // this call and the caller's lambda.
        started.handle = Runtime::spawn(queue.executor(), [started, operation]() -> Async<void> {
            try {
                *started.value = co_await operation();
            } catch (...) {
                *started.error = std::current_exception();
            }
        });
        // Lets the operation run until it first has to wait. When start() returns, a call that
        // could be sent already lies in the socket's emits, and tests look for it there at once.
        queue.drain();
        return started;
    }

    void run(std::function<Async<void>()> operation) { runToCompletion(queue, std::move(operation)); }

    /// Moves virtual time on in steps of 100 ms, running what becomes due after each step.
    void advance(std::chrono::milliseconds by) {
        // Small steps matter because a task woken by one timer may set the next. In a single jump
        // of 8 s the second timer would start from the end of the jump and fall due too late.
        for (auto left = by; left > 0ms; left -= 100ms) {
            // The last step is what is left: 250 ms goes as 100, 100 and 50, so the clock never
            // runs past the requested time.
            sleeper.advance(std::min(left, std::chrono::milliseconds(100)));
            queue.drain();
        }
        queue.drain();
    }

    // connect() ends with the attempt still open; the client counts as connected only after the
    // socket has reported the acceptance and the drain has let it hear that.
    void connectAndAccept() {
        run([this]() -> Async<void> { co_await client->connect(); });
        sockets.last().accept();
        queue.drain();
    }

    RealtimeConnectionState state() {
        RealtimeConnectionState out;
        run([&]() -> Async<void> { out = co_await client->currentState(); });
        return out;
    }

    struct Revocation {
        std::string code, token, url;
    };

    // The sleeper is built on the clock and must come after it. The client stands last, so that
    // even without TearDown it would be destroyed before anything it was lent.
    MainQueue queue;
    ManualClock clock;
    ManualSleeper sleeper{clock};
    FakeSocketFactory sockets;
    TestDiagnostics diagnostics;
    std::vector<Revocation> revocations;
    std::shared_ptr<PeltoRealtime> client;
};

} // namespace

TEST_F(PeltoRealtimeTest, AClientWithoutItsClockSleeperOrExecutorIsNotMade) {
    struct Case {
        const char* missing;
        std::function<void(PeltoRealtimeEnvironment&)> drop;
    };
    const std::vector<Case> cases{
        {"clock", [](PeltoRealtimeEnvironment& e) { e.clock.reset(); }},
        {"sleeper", [](PeltoRealtimeEnvironment& e) { e.sleeper.reset(); }},
        {"executor", [](PeltoRealtimeEnvironment& e) { e.executor = {}; }},
    };
    // Sets no jitter, language or revocation reporter, so the success at the end also shows that a
    // client can be made without them.
    PeltoRealtimeEnvironment complete;
    complete.clock = testsupport::lent<const platform::Clock>(clock);
    complete.sleeper = testsupport::lent<platform::Sleeper>(sleeper);
    complete.executor = queue.executor();
    complete.makeSocket = sockets.factory();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        auto environment = complete;
        c.drop(environment);
        EXPECT_THROW(PeltoRealtime::make(configuration(), environment), std::invalid_argument);
        // A factory is refused at once, before it makes any client.
        EXPECT_THROW(PeltoRealtime::factory(environment), std::invalid_argument);
    }
    // The same environment with nothing taken out works, so the refusals above come from the one
    // missing part.
    EXPECT_TRUE(PeltoRealtime::factory(complete)(configuration()));
}

// An address with and without a final slash must give the same path, and a base path of /pelto/
// becomes /pelto/v1/updates with a single slash at the join.
TEST_F(PeltoRealtimeTest, RealtimePathKeepsTheRelayBasePath) {
    EXPECT_EQ(PeltoRealtime::realtimePath(*Url::parse("https://relay.test")), "/v1/updates");
    EXPECT_EQ(PeltoRealtime::realtimePath(*Url::parse("https://relay.test/")), "/v1/updates");
    EXPECT_EQ(PeltoRealtime::realtimePath(*Url::parse("https://relay.test/pelto/")), "/pelto/v1/updates");
    EXPECT_EQ(PeltoRealtime::realtimePath(*Url::parse("https://relay.test/a/b")), "/a/b/v1/updates");
}

TEST_F(PeltoRealtimeTest, ConnectBuildsOneTransportWithTheAuthPayload) {
    auto c = configuration();
    c.endpoint = *Url::parse("http://127.0.0.1:9/base");
    c.initialAppState = "active";
    make(c);
    EXPECT_EQ(diagnostics.ring.serverURL(), c.endpoint);
    run([this]() -> Async<void> {
        // Focus set before there is a connection is not lost: it travels in the connect payload
        // below, together with the active state.
        co_await client->setFocusedSession("s-1");
        co_await client->connect();
        // A second connect while the first is under way must not build another transport or leave
        // a second record; the socket count and the diagnostics both check that.
        co_await client->connect();
    });
    ASSERT_EQ(sockets.made.size(), 1u);
    auto& socket = sockets.last();
    EXPECT_EQ(socket.options.path, "/base/v1/updates");
    EXPECT_TRUE(socket.options.reconnects);
    EXPECT_EQ(socket.options.reconnectWait, 1s);
    EXPECT_EQ(socket.options.reconnectWaitMax, 5s);
    EXPECT_LT(socket.options.reconnectAttempts, 0);
    ASSERT_EQ(socket.payloads.size(), 1u);
    EXPECT_EQ(socket.payloads[0], Json::parse(R"({"token": "token-1", "clientType": "user-scoped",
        "peltoClient": "zentrova-mac-mirror/1.0", "appState": "active", "focusedSessionId": "s-1"})"));
    EXPECT_EQ(state().kind, PeltoState::Kind::connecting);
    EXPECT_EQ(diagnostics.count("connect", std::nullopt), 1);
}

TEST_F(PeltoRealtimeTest, StatesReachEveryStreamAndDisconnectEndsThem) {
    make();
    // Taken before the connect, so it sees the whole run. The late stream is made when the client
    // is already connected and gets only what follows, not the current state, hence its single
    // entry.
    auto early = client->connectionState();
    auto events = client->events();
    connectAndAccept();
    auto late = client->connectionState();
    sockets.last().fireServer("update", Json::parse(R"(["x"])"));
    queue.drain();
    run([this]() -> Async<void> { co_await client->disconnect(); });

    std::vector<PeltoState> earlyStates, lateStates;
    std::vector<bool> unknownEvents;
    // The streams are read only after the disconnect, so they must have kept their values until
    // now. The loops end because disconnect closes the streams; one left open would keep run()
    // waiting.
    run([&]() -> Async<void> {
        while (auto s = co_await early.next())
            earlyStates.push_back(*s);
        while (auto s = co_await late.next())
            lateStates.push_back(*s);
        while (auto e = co_await events.next())
            unknownEvents.push_back(e->as<RealtimeEvent::Unknown>() != nullptr);
    });
    EXPECT_EQ(earlyStates, (std::vector<PeltoState>{PeltoState::connecting(), PeltoState::connected(),
                                                    PeltoState::disconnected("disconnected by caller")}));
    EXPECT_EQ(lateStates, (std::vector<PeltoState>{PeltoState::disconnected("disconnected by caller")}));
    EXPECT_EQ(unknownEvents, (std::vector<bool>{true}));
    EXPECT_TRUE(sockets.last().handlersRemoved);
    EXPECT_TRUE(sockets.last().disconnected);

    // A stream made after a new connect gets the new states.
    auto fresh = client->connectionState();
    run([this]() -> Async<void> { co_await client->connect(); });
    std::optional<PeltoState> first;
    run([&]() -> Async<void> { first = co_await fresh.next(); });
    EXPECT_EQ(first, PeltoState::connecting());
}

TEST_F(PeltoRealtimeTest, StaleTransportCallbacksAreIgnoredButRecorded) {
    make();
    connectAndAccept();
    auto& old = sockets.last();
    // A copy, because the client takes its handlers off a transport it replaces. With the copy the
    // test can play a callback that was already on its way at that moment.
    auto oldHandlers = old.clientHandlers;
    advance(3000ms);
    run([this]() -> Async<void> { co_await client->reconnectNow(); });
    ASSERT_EQ(sockets.made.size(), 2u);
    for (auto& [event, handler] : oldHandlers)
        if (event == SocketIOClientEvent::disconnect)
            handler(Json::array({"old transport"}));
    queue.drain();
    // The old transport's disconnect must not touch the new attempt, which is still connecting,
    // although the diagnostics keep a record of it.
    EXPECT_EQ(state().kind, PeltoState::Kind::connecting);
    EXPECT_EQ(diagnostics.count("disconnect", "old transport"), 1);
}

// The attempt is 1 s old at the first request, which is dropped, and 3 s old at the second, which
// replaces it. This keeps repeated requests from restarting an attempt before it could succeed.
TEST_F(PeltoRealtimeTest, ReconnectNowIsIgnoredWhileAYoungAttemptRuns) {
    make();
    run([this]() -> Async<void> { co_await client->connect(); });
    advance(1000ms);
    run([this]() -> Async<void> { co_await client->reconnectNow(); });
    EXPECT_EQ(sockets.made.size(), 1u);
    advance(2000ms);
    run([this]() -> Async<void> { co_await client->reconnectNow(); });
    EXPECT_EQ(sockets.made.size(), 2u);
}

TEST_F(PeltoRealtimeTest, ManualReconnectInterruptsAResendableCallWhichGoesOutAgain) {
    make();
    connectAndAccept();
    auto call = start<std::string>([this] { return client->rpcCall("m:readFile", "p", std::nullopt, true); });
    ASSERT_EQ(sockets.last().pendingAcks.size(), 1u);
    advance(3000ms);
    run([this]() -> Async<void> { co_await client->reconnectNow(); });
    sockets.last().accept();
    queue.drain();
    // Gives the interrupted call some virtual time to find the new connection and go out again;
    // the answer below needs it to be pending.
    advance(200ms);
    ASSERT_TRUE(sockets.last().answer("rpc-call", Json::parse(R"([{"ok": true, "result": "done"}])")));
    queue.drain();
    ASSERT_TRUE(call.done());
    EXPECT_EQ(**call.value, "done");
    EXPECT_EQ(diagnostics.count("rpc-resend", "attempt 2 after: manual reconnect"), 1);
    // The resend's limit is what remained of the first deadline.
    auto resent = sockets.last().emitsNamed("rpc-call");
    ASSERT_EQ(resent.size(), 1u);
    // 3 s of the 50 s had passed before the reconnect and up to 0.2 s after it, so the second send
    // may wait between 46.8 s and 47 s. A limit of 50 s here would let a call outlive its deadline
    // with each resend.
    EXPECT_LE(resent[0].timeout, 47s);
    EXPECT_GT(resent[0].timeout, 46s);
}

// No virtual time passes between the drop and the checks: a call that may not be resent fails at
// once, with the transport's own reason, and does not wait for a new connection.
TEST_F(PeltoRealtimeTest, DroppedConnectionFailsANonResendableCallWithTheReason) {
    make();
    connectAndAccept();
    auto call = start<std::string>([this] { return client->rpcCall("s:stop", "p", std::nullopt, false); });
    sockets.last().drop("transport close");
    queue.drain();
    ASSERT_TRUE(call.done());
    EXPECT_EQ(call.code(), PeltoRealtimeError::Code::rpcFailed);
    EXPECT_EQ(call.message(), "transport close");
    EXPECT_EQ(state(), PeltoState::disconnected("transport close"));
}

TEST_F(PeltoRealtimeTest, CallsWithoutAConnectionOrTimeFailAsTheyShould) {
    make();
    // Not connected within 6 seconds, although the limit is 50.
    auto offline = start<std::string>([this] { return client->rpcCall("m:x", "p", std::nullopt, true); });
    // 5.9 s is just short of the wait for a connection and 6.1 s just past it, so the two checks
    // enclose the 6 s.
    advance(5900ms);
    EXPECT_FALSE(offline.done());
    advance(200ms);
    ASSERT_TRUE(offline.done());
    EXPECT_EQ(offline.code(), PeltoRealtimeError::Code::notConnected);

    connectAndAccept();
    // With only 40 ms the call fails before it is sent. The empty list of emits matters as much as
    // the code: the server must not carry out a call whose caller has already been told that it
    // timed out.
    auto tiny = start<std::string>([this] { return client->rpcCall("m:x", "p", 40ms, true); });
    ASSERT_TRUE(tiny.done());
    EXPECT_EQ(tiny.code(), PeltoRealtimeError::Code::rpcAckTimeout);
    EXPECT_TRUE(sockets.last().emitsNamed("rpc-call").empty());

    // The server never answers: the time-out marker at the deadline, not resent.
    auto silent = start<std::string>([this] { return client->rpcCall("m:x", "p", 2s, true); });
    ASSERT_EQ(sockets.last().emitsNamed("rpc-call").size(), 1u);
    // A first send without a wait gets the whole limit of the call, here 2000 ms.
    EXPECT_EQ(sockets.last().emitsNamed("rpc-call")[0].timeout, 2000ms);
    sockets.last().timeOut("rpc-call");
    queue.drain();
    ASSERT_TRUE(silent.done());
    EXPECT_EQ(silent.code(), PeltoRealtimeError::Code::rpcAckTimeout);
    // The call was resendable, yet silence is not a lost connection: the deadline is used up, so
    // there must be no second send.
    EXPECT_EQ(sockets.last().emitsNamed("rpc-call").size(), 1u);
}

TEST_F(PeltoRealtimeTest, CallsRunOneAtATimeAndACancelledCallLetsTheNextIn) {
    make();
    connectAndAccept();
    // All three are started, but only the first is sent; the others wait their turn inside the
    // client.
    auto first = start<std::string>([this] { return client->rpcCall("m:a", "1", std::nullopt, true); });
    auto second = start<std::string>([this] { return client->rpcCall("m:b", "2", std::nullopt, true); });
    auto third = start<std::string>([this] { return client->rpcCall("m:c", "3", std::nullopt, true); });
    ASSERT_EQ(sockets.last().emitsNamed("rpc-call").size(), 1u);
    // Cancelling has to free the turn at once, without waiting for the server, or one abandoned
    // call would hold up the rest until its deadline.
    first.handle.cancel();
    queue.drain();
    ASSERT_TRUE(first.done());
    EXPECT_TRUE(first.cancelled());
    ASSERT_EQ(sockets.last().emitsNamed("rpc-call").size(), 2u);
    EXPECT_EQ(sockets.last().emitsNamed("rpc-call")[1].args[0]["method"], "m:b");
    // The late answer to the cancelled call changes nothing; the second gets its own.
    sockets.last().answer("rpc-call", Json::parse(R"([{"ok": true, "result": "late"}])"));
    queue.drain();
    EXPECT_FALSE(second.done());
    sockets.last().answer("rpc-call", Json::parse(R"([{"ok": true, "result": "second"}])"));
    queue.drain();
    ASSERT_TRUE(second.done());
    EXPECT_EQ(**second.value, "second");
    // The third call went out as soon as the second had its answer. Its own reply says ok but has
    // no result, which is a failure that quotes the reply.
    ASSERT_EQ(sockets.last().emitsNamed("rpc-call").size(), 3u);
    sockets.last().answer("rpc-call", Json::parse(R"([{"ok": true}])"));
    queue.drain();
    EXPECT_EQ(third.message(), R"(RPC call failed: {"ok":true})");
}

// Only ok together with a text result is a success. An error text is passed on as it is, an object
// without a usable result is quoted whole, and an empty or non-object acknowledgement gets a fixed
// message.
TEST_F(PeltoRealtimeTest, RepliesAreReadStrictly) {
    struct Case {
        const char* ack;
        std::optional<std::string> result;
        std::string failure;
    };
    make();
    connectAndAccept();
    for (const auto& c :
         {Case{R"([{"ok": true, "result": "r"}])", "r", ""},
          Case{R"([{"error": "no such session"}])", std::nullopt, "no such session"},
          Case{R"([{"ok": true, "result": 5}])", std::nullopt, R"(RPC call failed: {"ok":true,"result":5})"},
          Case{"[]", std::nullopt, "invalid RPC ack"},
          Case{R"(["text"])", std::nullopt, "invalid RPC ack"}}) {
        auto call = start<std::string>([this] { return client->rpcCall("m:x", "p", std::nullopt, true); });
        ASSERT_TRUE(sockets.last().answer("rpc-call", Json::parse(c.ack)));
        queue.drain();
        ASSERT_TRUE(call.done()) << c.ack;
        if (c.result) {
            EXPECT_EQ(**call.value, *c.result);
        } else {
            EXPECT_EQ(call.message(), c.failure) << c.ack;
        }
    }
}

TEST_F(PeltoRealtimeTest, EmitsQueueWhileTheSocketIsDownAndFlushAfterAppState) {
    make();
    connectAndAccept();
    auto& socket = sockets.last();
    socket.currentStatus = SocketIOStatus::connecting; // the socket went down; the actor has not heard yet
    run([this]() -> Async<void> {
        // One more than the queue holds. The oldest emit makes room, so s0 is lost and s1 to s50
        // remain; the 51 calls leave a single diagnostic record.
        for (int i = 0; i < 51; ++i)
            co_await client->sendSessionAlive("s" + std::to_string(i), false);
    });
    std::size_t queued = 0;
    run([&]() -> Async<void> { queued = co_await client->pendingEmitCount(); });
    EXPECT_EQ(queued, 50u);
    EXPECT_EQ(diagnostics.count("emit-queued", "session-alive: socket not connected, queued until connect"),
              1);
    // Removes what the first connection sent, so that index 0 below belongs to the new one.
    socket.emits.clear();
    socket.accept();
    queue.drain();
    // One app state and the 50 queued emits. The app state goes first, so the server knows it
    // before the older presence arrives, and the rest keep their order.
    ASSERT_EQ(socket.emits.size(), 51u);
    EXPECT_EQ(socket.emits[0].event, "app-state");
    EXPECT_EQ(socket.emits[0].args, Json::parse(R"([{"state": "background"}])"));
    EXPECT_EQ(socket.emits[1].args[0]["sid"], "s1");
    EXPECT_EQ(socket.emits[50].args[0]["sid"], "s50");
}

TEST_F(PeltoRealtimeTest, PresenceAndAppStateEmits) {
    make();
    // Starts as true so that the false below can only come from the call. Without a connection the
    // emit is refused, not queued as it is for a socket that has just gone down.
    bool offlineAlive = true;
    run([&]() -> Async<void> { offlineAlive = co_await client->sendSessionAlive("s", true); });
    EXPECT_FALSE(offlineAlive);
    connectAndAccept();
    auto& socket = sockets.last();
    socket.emits.clear();
    // Seven calls give five emits besides the ping: the three focus calls lead to only one, and
    // the focused session is named only while the app is active.
    run([this]() -> Async<void> {
        co_await client->setFocusedSession("");
        co_await client->setFocusedSession("s-1");
        co_await client->setFocusedSession("s-1");
        co_await client->setAppState(true);
        co_await client->setAppState(false);
        co_await client->sendSessionAlive("s-1", true);
        co_await client->sendSessionEnd("s-1");
    });
    // Going active probed at once.
    EXPECT_EQ(socket.emitsNamed("ping").size(), 1u);
    // The probe is checked on its own above; left in, it would shift the indexes of the emits that
    // follow.
    std::erase_if(socket.emits, [](const auto& e) { return e.event == "ping"; });
    ASSERT_EQ(socket.emits.size(), 5u);
    EXPECT_EQ(socket.emits[0].args, Json::parse(R"([{"state": "background"}])"));
    EXPECT_EQ(socket.emits[1].args, Json::parse(R"([{"state": "active", "focusedSessionId": "s-1"}])"));
    EXPECT_EQ(socket.emits[2].args, Json::parse(R"([{"state": "background"}])"));
    // The time comes from the manual clock in milliseconds. Nothing in this test advances it, so
    // both emits carry the same value.
    EXPECT_EQ(socket.emits[3].args,
              Json::parse(R"([{"sid": "s-1", "time": 1700000000000, "thinking": true}])"));
    EXPECT_EQ(socket.emits[4].args, Json::parse(R"([{"sid": "s-1", "time": 1700000000000}])"));
}

TEST_F(PeltoRealtimeTest, SessionMetadataUpdatesReadTheAcknowledgement) {
    make();
    // An update without a connection fails at once, with no virtual time passed, whereas a remote
    // call first waits for a connection.
    auto offline =
        start<RealtimeMetadataUpdate>([this] { return client->updateSessionMetadata("s", 1, "m"); });
    EXPECT_EQ(offline.code(), PeltoRealtimeError::Code::notConnected);
    connectAndAccept();
    struct Case {
        const char* ack;
        RealtimeMetadataUpdate expected;
    };
    // Success and mismatch both need version and document. An acknowledgement without the
    // document, with an unknown result or with no content gives the error result and does not
    // throw.
    for (const auto& c :
         {Case{R"([{"result": "success", "version": 2, "metadata": "m2"}])",
               RealtimeMetadataUpdate::success(2, "m2")},
          Case{R"([{"result": "version-mismatch", "version": 7, "metadata": "doc"}])",
               RealtimeMetadataUpdate::versionMismatch(7, "doc")},
          Case{R"([{"result": "success", "version": 2}])", RealtimeMetadataUpdate::error()},
          Case{R"([{"result": "other", "version": 2, "metadata": "m"}])", RealtimeMetadataUpdate::error()},
          Case{"[]", RealtimeMetadataUpdate::error()}}) {
        auto update =
            start<RealtimeMetadataUpdate>([this] { return client->updateSessionMetadata("s", 1, "m"); });
        ASSERT_TRUE(sockets.last().answer("update-metadata", Json::parse(c.ack)));
        queue.drain();
        ASSERT_TRUE(update.done());
        EXPECT_EQ(**update.value, c.expected) << c.ack;
    }
    EXPECT_EQ(sockets.last().emitsNamed("update-metadata")[0].args,
              Json::parse(R"([{"sid": "s", "expectedVersion": 1, "metadata": "m"}])"));
}

TEST_F(PeltoRealtimeTest, MetadataUpdatesAndProbesNeverWaitForever) {
    // A limit of zero still bounds the wait, and a socket that loses the callback is outwaited.
    sockets.swallowAcks = true;
    auto c = configuration();
    c.rpcTimeout = 0s;
    make(c);
    connectAndAccept();
    auto session =
        start<RealtimeMetadataUpdate>([this] { return client->updateSessionMetadata("s", 1, "m"); });
    // A configured limit of 0 is not taken literally but becomes 50 s here.
    EXPECT_EQ(sockets.last().emitsNamed("update-metadata")[0].timeout, 50s);
    // The socket swallows the acknowledgement and its time-out alike, so the client needs a guard
    // of its own. It has not acted at 50 s and has by 51.1 s, leaving the socket the first chance
    // to report.
    advance(50'000ms);
    EXPECT_FALSE(session.done());
    advance(1100ms);
    ASSERT_TRUE(session.done());
    EXPECT_EQ(**session.value, RealtimeMetadataUpdate::error());

    auto machine =
        start<RealtimeMetadataUpdate>([this] { return client->updateMachineMetadata("m", 1, "x"); });
    // A machine's update has a shorter limit of 12 s; 13.1 s covers that and the client's guard.
    // It then throws, where the session's update gave an error result.
    EXPECT_EQ(sockets.last().emitsNamed("machine-update-metadata")[0].timeout, 12s);
    advance(13'100ms);
    ASSERT_TRUE(machine.done());
    EXPECT_EQ(machine.code(), PeltoRealtimeError::Code::rpcAckTimeout);

    // Started needs a value to know that the operation has ended, and an optional cannot hold
    // void, so the operation returns an empty monostate.
    auto probe = start<std::monostate>([this]() -> Async<std::monostate> {
        co_await client->handleReconnectRequest(ReconnectTrigger::userRequest());
        co_return std::monostate{};
    });
    // The probe has 4 s to be answered and the guard waits somewhat longer, so after 5.1 s it has
    // been given up.
    advance(5100ms);
    std::optional<PeltoRealtime::ReconnectStatistics> stats;
    run([&]() -> Async<void> { stats = co_await client->reconnectStatistics(); });
    EXPECT_EQ(stats->replaced["user"], 1); // the lost probe counted as unanswered
}

TEST_F(PeltoRealtimeTest, MachineMetadataAnswers) {
    struct Case {
        const char* ack;
        std::optional<RealtimeMetadataUpdate> result;
        std::optional<PeltoRealtimeError> failure;
    };
    using E = PeltoRealtimeError;
    // A wait that is not a number, such as "soon", falls back to 1000 ms. A version of 4.0 is read
    // as 4, but the text "3" is not a version and gives the error result, as a missing result
    // does.
    const Case cases[] = {
        {"[]", RealtimeMetadataUpdate::error(), std::nullopt},
        {R"(["x"])", RealtimeMetadataUpdate::error(), std::nullopt},
        {R"([{"error": "rate_limited"}])", std::nullopt, E::serverBusy(1000)},
        {R"([{"busy": true, "retryAfterMs": 250}])", std::nullopt, E::serverBusy(250)},
        {R"([{"error": "busy", "retryAfterMs": "soon"}])", std::nullopt, E::serverBusy(1000)},
        {R"([{"result": "error", "message": "locked"}])", std::nullopt, E::serverRejected("locked")},
        {R"([{"result": "error"}])", std::nullopt, E::serverRejected("")},
        {R"([{"result": "success", "version": 3, "metadata": "m"}])", RealtimeMetadataUpdate::success(3, "m"),
         std::nullopt},
        {R"([{"result": "version-mismatch", "version": 4.0, "metadata": "d"}])",
         RealtimeMetadataUpdate::versionMismatch(4, "d"), std::nullopt},
        {R"([{"result": "success", "version": "3", "metadata": "m"}])", RealtimeMetadataUpdate::error(),
         std::nullopt},
        {R"([{"version": 3}])", RealtimeMetadataUpdate::error(), std::nullopt},
    };
    // Each row sets either the result or the failure. Both branches compare with the row, so a
    // return where a throw was expected fails, and so does the reverse.
    for (const auto& c : cases) {
        try {
            auto result = PeltoRealtime::machineMetadataResult(false, Json::parse(c.ack));
            EXPECT_EQ(std::optional(result), c.result) << c.ack;
            EXPECT_FALSE(c.failure) << c.ack;
        } catch (const PeltoRealtimeError& e) {
            EXPECT_EQ(std::optional(e), c.failure) << c.ack;
        }
    }
    // The first argument says that the wait timed out; it throws whatever the acknowledgement
    // holds.
    EXPECT_THROW(PeltoRealtime::machineMetadataResult(true, Json::array()), PeltoRealtimeError);
}

TEST_F(PeltoRealtimeTest, TransportErrorsByKind) {
    struct Case {
        const char* args;
        bool revokes;
        std::string reason;
        std::string reportedCode;
    };
    // Only the two refusals in the message field revoke, in upper or lower case; the same text
    // under error is an ordinary failure. The reason shown is taken from message, from error or
    // from a plain text, and is "connection error" when there is none.
    for (const auto& c :
         {Case{R"([{"message": "device_revoked"}])", true, "device_revoked", "device_revoked"},
          Case{R"([{"message": "INVALID Authentication Token"}])", true, "INVALID Authentication Token",
               "device_revoked"},
          Case{R"([{"error": "invalid authentication token"}])", false, "invalid authentication token", ""},
          Case{"[]", false, "connection error", ""},
          Case{R"(["server restarting"])", false, "server restarting", ""}}) {
        // The list belongs to the fixture and would still hold the report of the previous case.
        revocations.clear();
        Credentials credentials;
        credentials.token = "session-token";
        credentials.serverURL = *Url::parse("http://127.0.0.1:9");
        auto auth = std::make_shared<AuthSession>(credentials);
        auto config = configuration();
        config.authSession = auth;
        make(config);
        connectAndAccept();
        // A resendable call is left open on purpose. An ordinary error lets it wait for the next
        // connection, but a revoked token ends it at once, since no later connection could serve
        // it.
        auto call = start<std::string>([this] { return client->rpcCall("m:x", "p", std::nullopt, true); });
        auto& socket = sockets.last();
        socket.fire(SocketIOClientEvent::error, Json::parse(c.args));
        queue.drain();
        EXPECT_EQ(state(), PeltoState::disconnected(c.reason)) << c.args;
        // After an ordinary error the socket stays in place to reconnect by itself; after a
        // revocation it is closed, or it would go on trying with a refused token.
        EXPECT_EQ(socket.disconnected, c.revokes) << c.args;
        EXPECT_EQ(auth->isInvalidated(), c.revokes) << c.args;
        if (c.revokes) {
            ASSERT_EQ(revocations.size(), 1u) << c.args;
            EXPECT_EQ(revocations[0].code, c.reportedCode);
            EXPECT_EQ(revocations[0].token, "session-token");
            EXPECT_EQ(revocations[0].url, "http://127.0.0.1:9");
            ASSERT_TRUE(call.done());
            EXPECT_EQ(call.message(), c.reason);
        } else {
            EXPECT_TRUE(revocations.empty()) << c.args;
            EXPECT_FALSE(call.done()) << c.args;
        }
        // Ends the call still waiting in the ordinary cases before the next case replaces the
        // client.
        run([this]() -> Async<void> { co_await client->disconnect(); });
    }
}

TEST_F(PeltoRealtimeTest, StallWatchdogReplacesHangingAttemptsWithGrowingDelays) {
    make();
    run([this]() -> Async<void> { co_await client->connect(); });
    std::vector<int> replacedAfter;
    int elapsed = 0;
    // The delay doubles from 6 s and stops at 60 s: after 48 s the next would be 96 s, so it is
    // cut to 60 s and stays there.
    for (int expected : {6, 12, 24, 48, 60, 60}) {
        std::size_t before = sockets.made.size();
        int waited = 0;
        // The bound of 70 is above the longest delay expected. If no replacement comes, the loop
        // ends with 70 in the list and the comparison fails, where it would otherwise never end.
        while (sockets.made.size() == before && waited < 70) {
            advance(1000ms);
            ++waited;
        }
        replacedAfter.push_back(waited);
        elapsed += waited;
        (void)expected;
    }
    EXPECT_EQ(replacedAfter, (std::vector<int>{6, 12, 24, 48, 60, 60}));
    EXPECT_EQ(diagnostics.count("connect", "retry after stalled connection attempt"), 6);
    // A successful connect resets the sequence.
    sockets.last().accept();
    queue.drain();
    run([this]() -> Async<void> { co_await client->reconnectNow(); });
    // Taken after the manual reconnect, so the one further socket is the watchdog's. It comes
    // after 6 s and not 60 s, which shows that the accepted connection has reset the delay.
    std::size_t before = sockets.made.size();
    advance(6000ms);
    EXPECT_EQ(sockets.made.size(), before + 1);
}

TEST_F(PeltoRealtimeTest, NoWatchdogWhenItsTimeoutIsZero) {
    auto c = configuration();
    c.connectStallTimeout = 0s;
    make(c);
    run([this]() -> Async<void> { co_await client->connect(); });
    // Twenty times the usual 6 s, enough for several replacements if zero were read as "at once"
    // or as a default.
    advance(120'000ms);
    EXPECT_EQ(sockets.made.size(), 1u);
}

TEST_F(PeltoRealtimeTest, TwoLostProbesInARowReplaceTheConnection) {
    auto c = configuration();
    c.initialAppState = "active";
    make(c);
    connectAndAccept();
    // This call may not be resent, so it shows what a replacement does to open calls: it must fail
    // with a time-out text when the connection is given up, and not before.
    auto call = start<std::string>([this] { return client->rpcCall("s:stop", "p", std::nullopt, false); });
    auto& socket = sockets.last();
    // The active client sends its first probe after the 8 s interval. When that is lost the second
    // follows without any virtual time between, which keeps the time to notice a dead connection
    // short.
    advance(8000ms);
    ASSERT_EQ(socket.emitsNamed("ping").size(), 1u);
    socket.timeOut("ping");
    queue.drain();
    ASSERT_EQ(socket.emitsNamed("ping").size(), 2u);
    // The answer clears the count of lost probes. Without that, the single loss in the next round
    // would already replace the connection.
    socket.answer("ping", Json::array());
    queue.drain();
    EXPECT_EQ(sockets.made.size(), 1u); // one lost probe keeps the connection
    advance(8000ms);
    ASSERT_EQ(socket.emitsNamed("ping").size(), 3u);
    socket.timeOut("ping");
    queue.drain();
    socket.timeOut("ping");
    queue.drain();
    EXPECT_EQ(sockets.made.size(), 2u);
    EXPECT_EQ(diagnostics.count("disconnect", "liveness probe timed out"), 1);
    ASSERT_TRUE(call.done());
    EXPECT_EQ(call.message(), "timeout: no response from server");
    EXPECT_EQ(state().kind, PeltoState::Kind::connecting);
}

TEST_F(PeltoRealtimeTest, ReconnectRequestsAreCountedByOutcome) {
    make();
    run([this]() -> Async<void> { co_await client->handleReconnectRequest(ReconnectTrigger::selfHeal()); });
    EXPECT_EQ(sockets.made.size(), 1u); // disconnected: reconnect at once
    advance(1000ms);
    run([this]() -> Async<void> { co_await client->handleReconnectRequest(ReconnectTrigger::selfHeal()); });
    EXPECT_EQ(sockets.made.size(), 1u); // a young attempt absorbs
    sockets.last().accept();
    queue.drain();
    // The connection is now 60 s old and has been silent for longer than the 30 s this trigger
    // allows, so the request has to probe before it is absorbed.
    advance(60'000ms);
    run([this]() -> Async<void> {
        co_await client->handleReconnectRequest(ReconnectTrigger::foreground(30s));
    });
    ASSERT_TRUE(sockets.last().answer("ping", Json::array()));
    queue.drain();
    // The answer above is new enough for the 8 s given here, so this request is absorbed without a
    // probe. That is why two are absorbed for foreground, but only one is recorded as answered.
    run([this]() -> Async<void> {
        co_await client->handleReconnectRequest(ReconnectTrigger::foreground(8s));
    });
    run([this]() -> Async<void> {
        co_await client->handleReconnectRequest(ReconnectTrigger::livenessFailed(1));
    });
    // A single lost probe is enough for a requested check; only the regular probes need two in a
    // row.
    ASSERT_TRUE(sockets.last().timeOut("ping"));
    queue.drain();
    EXPECT_EQ(sockets.made.size(), 2u);
    std::optional<PeltoRealtime::ReconnectStatistics> stats;
    run([&]() -> Async<void> { stats = co_await client->reconnectStatistics(); });
    EXPECT_EQ(stats->replaced, (std::map<std::string, int>{{"self-heal", 1}, {"liveness", 1}}));
    EXPECT_EQ(stats->absorbed, (std::map<std::string, int>{{"self-heal", 1}, {"foreground", 2}}));
    EXPECT_EQ(diagnostics.count("reconnect-absorbed", "foreground: socket answered"), 1);
    EXPECT_EQ(diagnostics.count("reconnect", "liveness: probe failed"), 1);
}

TEST_F(PeltoRealtimeTest, EncryptedCallsShapeTheirParameters) {
    struct Case {
        std::string method;
        std::string params;
        domain::ZVLanguage language;
        bool resendable;
    };
    auto key = Bytes(32, 7);
    auto encryptor = std::make_shared<DataKeySessionEncryptor>(key);
    // Parameters that are an object get the language added, and a submission id unless the method
    // is readFile. A list has no place for either and goes out unchanged, and a spawn without an
    // id may not be resent.
    for (const auto& c : {Case{"readFile", R"({"path":"/a"})", domain::ZVLanguage::en, true},
                          Case{"spawn", "{}", domain::ZVLanguage::zhHans, true},
                          Case{"spawn", "[1]", domain::ZVLanguage::en, false}}) {
        PeltoRealtimeEnvironment environment;
        auto config = configuration();
        make(config);
        // The language is the environment's; rebuild with the case's.
        environment.clock = testsupport::lent<const platform::Clock>(clock);
        environment.sleeper = testsupport::lent<platform::Sleeper>(sleeper);
        environment.makeSocket = sockets.factory();
        environment.executor = queue.executor();
        environment.language = c.language;
        client = PeltoRealtime::make(config, environment);
        connectAndAccept();
        auto call =
            start<Bytes>([&, encryptor] { return client->machineRPC("m1", c.method, c.params, encryptor); });
        auto sent = sockets.last().emitsNamed("rpc-call");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].args[0]["method"], "m1:" + c.method);
        // The socket sees only base64 of the ciphertext. Decrypting it with the same key shows
        // what the daemon would read.
        auto sealed = SessionCrypto::decodeBase64(sent[0].args[0]["params"].get<std::string>());
        ASSERT_TRUE(sealed);
        auto plain = Json::parse(textOf(encryptor->decrypt(*sealed)));
        if (c.params == "[1]") {
            EXPECT_EQ(plain, Json::parse("[1]"));
        } else {
            EXPECT_EQ(plain["meta"]["lang"], std::string(c.language.rawValue()));
            EXPECT_EQ(plain.contains("_submissionId"), c.method != "readFile");
            if (plain.contains("_submissionId")) {
                auto id = plain["_submissionId"].get<std::string>();
                // 36 characters is the usual text form of a UUID, and the search for small letters
                // below requires its hex digits to be upper case.
                EXPECT_EQ(id.size(), 36u);
                EXPECT_EQ(id, Base64Coding::encode(bytesOf(id)).empty() ? "" : id);
                EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos);
            }
        }
        // The daemon answers with the ciphertext of "ok".
        auto answer = Base64Coding::encode(encryptor->encrypt(bytesOf("ok")));
        sockets.last().answer("rpc-call", Json::array({{{"ok", true}, {"result", answer}}}));
        queue.drain();
        ASSERT_TRUE(call.done());
        EXPECT_EQ(textOf(**call.value), "ok");
        // Whether the call may be resent shows when its connection drops.
        auto again =
            start<Bytes>([&, encryptor] { return client->machineRPC("m1", c.method, c.params, encryptor); });
        sockets.last().drop("gone");
        queue.drain();
        // Checked right after the drop with no time passed: a call that may not be resent has
        // failed by then, while a resendable one is still waiting for a connection.
        EXPECT_EQ(again.done(), !c.resendable) << c.method << " " << c.params;
        run([this]() -> Async<void> { co_await client->disconnect(); });
        advance(60'000ms); // a resent call waits for a connection until its deadline
        EXPECT_TRUE(again.done());
    }
}

TEST_F(PeltoRealtimeTest, AnAnswerThatIsNotBase64IsAnUnsupportedEnvelope) {
    make();
    connectAndAccept();
    auto encryptor = std::make_shared<DataKeySessionEncryptor>(Bytes(32, 1));
    auto call =
        start<Bytes>([&, encryptor] { return client->sessionRPC("s1", "readFile", "{}", encryptor); });
    sockets.last().answer("rpc-call", Json::parse(R"([{"ok": true, "result": "not base64!"}])"));
    queue.drain();
    ASSERT_TRUE(call.done());
    bool unsupported = false;
    // The failure comes from the crypto layer and is not a PeltoRealtimeError, so code() would be
    // empty. The server said ok, and only reading the result went wrong.
    try {
        std::rethrow_exception(*call.error);
    } catch (const SessionCryptoError& e) {
        unsupported = e.code == SessionCryptoError::Code::unsupportedEnvelope;
    } catch (...) {
    }
    EXPECT_TRUE(unsupported);
}

TEST_F(PeltoRealtimeTest, ReleasingTheClientClosesItsSocketAndEndsItsStreams) {
    make();
    connectAndAccept();
    // A shared copy keeps the socket alive after its client is gone, so that its final state can
    // be checked.
    auto socket = sockets.made.back();
    auto states = client->connectionState();
    // The client is released without a disconnect before it; its destruction alone must take off
    // the handlers, close the socket and end the streams, or a reader of states would wait
    // forever.
    client.reset();
    queue.drain();
    EXPECT_TRUE(socket->handlersRemoved);
    EXPECT_TRUE(socket->disconnected);
    // Starts with a value, so that the empty result below can only come from the ended stream.
    std::optional<PeltoState> next = PeltoState::connecting();
    run([&]() -> Async<void> { next = co_await states.next(); });
    EXPECT_FALSE(next);
}
