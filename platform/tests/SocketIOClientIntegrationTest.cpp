// The Socket.IO client against the local relay's socket.io server.

#include "platform/Json.hpp"
#include "platform/socketio/SocketIOClient.hpp"
#include "testing/Eventually.hpp"
#include "testing/relay/RealtimeRelayControl.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

using namespace zentrova::platform;
using namespace std::chrono_literals;

namespace {

/// What the client reported, in order, from its callback strand.
struct Recorder {
    // Callbacks append to these vectors while the test thread reads them. add and count lock this
    // mutex themselves and it is not recursive, so code that already holds it must touch the
    // vectors directly, as the error handler in makeClient does.
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<Json> errors;
    // Kept in the order in which the callbacks ran: the timed-out flag first, then the arguments
    // that came with it.
    std::vector<std::pair<bool, Json>> acks;

    void add(const std::string& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    // Compares whole strings, so "connect" counts neither "disconnect" nor "reconnect".
    int count(const std::string& event) {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }
    // The callback keeps a pointer to this recorder, which must therefore outlive any
    // acknowledgement still pending. With the label "dropped" and a timeout it records "ack
    // dropped timed out". Both vectors grow under one lock, so a test that sees the event also
    // finds its arguments.
    SocketIOClient::AckCallback ack(const std::string& label) {
        return [this, label](bool timedOut, const Json& args) {
            std::lock_guard lock(mutex);
            acks.emplace_back(timedOut, args);
            events.push_back("ack " + label + (timedOut ? " timed out" : " answered"));
        };
    }
};

using zentrova::testing::eventually;

// The handlers hold the recorder by reference, so it must be declared before the client in each
// test. They are registered before the client is returned unconnected, so the first connect cannot
// slip past them.
std::shared_ptr<SocketIOClient> makeClient(const zentrova::testing::LocalRelay& relay, Recorder& recorder) {
    SocketIOOptions options;
    options.path = "/v1/updates";
    // Short waits, so that the tests that count reconnects and repeated refusals finish soon.
    options.reconnectWait = 100ms;
    options.reconnectWaitMax = 200ms;
    auto client = makeSystemSocketIOClient(*Url::parse(relay.baseURL()), options);
    client->onClientEvent(SocketIOClientEvent::connect, [&](const Json&) { recorder.add("connect"); });
    client->onClientEvent(SocketIOClientEvent::disconnect, [&](const Json&) { recorder.add("disconnect"); });
    client->onClientEvent(SocketIOClientEvent::reconnect, [&](const Json&) { recorder.add("reconnect"); });
    client->onClientEvent(SocketIOClientEvent::error, [&](const Json& args) {
        // Locks here instead of calling add, which would lock the same mutex again; the arguments
        // and the event appear together.
        std::lock_guard lock(recorder.mutex);
        recorder.errors.push_back(args);
        recorder.events.push_back("error");
    });
    return client;
}

} // namespace

TEST(SocketIOClientIntegrationTest, EveryAcknowledgementCallbackRunsExactlyOnce) {
    zentrova::testing::LocalRelay relay;
    zentrova::testing::RealtimeRelayControl control{relay};
    Recorder recorder;
    auto client = makeClient(relay, recorder);
    client->connect(Json{{"token", "t"}});
    ASSERT_TRUE(eventually([&] { return client->status() == SocketIOStatus::connected; }));

    // The inner braces make one object, the event's single argument. The answer echoes its params,
    // "p", as the result.
    client->emitWithAck("rpc-call", Json::array({{{"method", "m"}, {"params", "p"}}}), 5s,
                        recorder.ack("answered"));
    // Set before the emit, so that it already stands when the ping arrives. It covers one ping,
    // which is why each later ping that reaches the relay gets a rule of its own.
    control.addAckRule(R"({"event": "ping", "mode": "never", "times": 1})");
    client->emitWithAck("ping", Json::array(), 300ms, recorder.ack("unanswered"));
    ASSERT_TRUE(eventually([&] { return recorder.count("ack unanswered timed out") == 1; }));
    EXPECT_EQ(recorder.count("ack answered answered"), 1);
    // The answer is expected well inside the other emit's 300 ms, so it is the first record. Its
    // value is an array because an acknowledgement carries a list of arguments.
    EXPECT_EQ(recorder.acks[0].second, Json::parse(R"([{"ok": true, "result": "p"}])"));

    // A dropped connection: the loss is told first, then the pending acknowledgement times out, and
    // the client reconnects on its own.
    control.addAckRule(R"({"event": "ping", "mode": "never", "times": 1})");
    // 30 s is far longer than this step should take, so a timeout reported soon after the drop
    // comes from the lost connection and not from the timer.
    client->emitWithAck("ping", Json::array(), 30s, recorder.ack("dropped"));
    // Gives the ping time to reach the relay, so that the acknowledgement is pending when the
    // connection drops.
    std::this_thread::sleep_for(100ms);
    control.addFault(R"({"kind": "drop"})");
    ASSERT_TRUE(eventually([&] { return recorder.count("ack dropped timed out") == 1; }));
    {
        // The block releases the lock before the next wait, whose count call needs it.
        std::lock_guard lock(recorder.mutex);
        auto disconnectAt = std::find(recorder.events.begin(), recorder.events.end(), "disconnect");
        auto ackAt = std::find(recorder.events.begin(), recorder.events.end(), "ack dropped timed out");
        // If no disconnect had been recorded, its iterator would be the end of the vector, which
        // lies after the acknowledgement, so this fails for a missing event as well as for a late
        // one.
        EXPECT_LT(disconnectAt, ackAt);
    }
    ASSERT_TRUE(eventually([&] { return recorder.count("connect") == 2; }));
    EXPECT_EQ(recorder.count("reconnect"), 1);

    // The caller's disconnect ends a pending acknowledgement too, and nothing reconnects afterwards.
    control.addAckRule(R"({"event": "ping", "mode": "never", "times": 1})");
    client->emitWithAck("ping", Json::array(), 30s, recorder.ack("torn down"));
    std::this_thread::sleep_for(100ms);
    client->disconnect();
    // Read with no wait in between: the status must have changed by the time disconnect returns,
    // while the acknowledgement's callback may come later.
    EXPECT_EQ(client->status(), SocketIOStatus::disconnected);
    ASSERT_TRUE(eventually([&] { return recorder.count("ack torn down timed out") == 1; }));
    // More than twice the longest reconnect wait of 200 ms, so an attempt to reconnect would have
    // shown by now.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(recorder.count("connect"), 2);
    // One each for answered, unanswered, dropped and torn down; a callback that ran twice would
    // make it five.
    EXPECT_EQ(recorder.acks.size(), 4u);
    // Emitting while not connected: dropped, and an acknowledged emit times out at once.
    client->emitWithAck("ping", Json::array(), 30s, recorder.ack("offline"));
    // The 2 s limit is far below the emit's own 30 s, so the callback cannot have waited for that
    // timer.
    ASSERT_TRUE(eventually([&] { return recorder.count("ack offline timed out") == 1; }, 2s));
}

TEST(SocketIOClientIntegrationTest, ARefusedConnectReportsTheServersMessageObject) {
    zentrova::testing::LocalRelay relay;
    zentrova::testing::RealtimeRelayControl control{relay};
    Recorder recorder;
    auto client = makeClient(relay, recorder);
    client->connect(Json{{"token", ""}});
    // The second error shows that a refusal does not end the attempts.
    ASSERT_TRUE(eventually([&] { return recorder.count("error") >= 2; }));
    {
        std::lock_guard lock(recorder.mutex);
        // Stops the test before the next line indexes something that is not an array. The
        // handler's arguments form the array, and the server's object is its first element.
        ASSERT_TRUE(recorder.errors[0].is_array());
        EXPECT_EQ(recorder.errors[0][0]["message"], "Missing authentication token");
    }
    EXPECT_EQ(recorder.count("connect"), 0);
    // The manager keeps trying until the caller gives up.
    client->disconnect();
    auto connections = Json::parse(control.journal())["connections"].size();
    EXPECT_GE(connections, 2u);
}

namespace {

/// Scripts the next connection to the relay's realtime path with these exact Engine.IO frames.
void scriptNextConnection(const zentrova::testing::RealtimeRelayControl& control,
                          const std::vector<std::string>& frames) {
    // The frames travel as JSON strings, so the quotes inside them are escaped on the way and the
    // relay gets their exact text back. Call this before the client connects, as the fault applies
    // to a connection still to come.
    control.addFault(zentrova::platform::json::writeCompact(Json{{"kind", "scripted"}, {"frames", frames}}));
}

} // namespace

TEST(SocketIOClientIntegrationTest, PingTimingFromTheServerIsBoundedWhateverItSays) {
    zentrova::testing::LocalRelay relay;
    zentrova::testing::RealtimeRelayControl control{relay};
    // Both outlive the loop: the callback strand may still report a disconnect after it.
    std::deque<Recorder> recorders;
    // Destroyed before the recorders, which the clients' handlers refer to. A deque leaves its
    // existing elements in place as it grows, so those references stay valid from one round to the
    // next.
    std::vector<std::shared_ptr<SocketIOClient>> clients;
    // In the first case adding the two numbers overflows 64 bits. In the second each is 10^13 ms,
    // which fits as milliseconds but is 10^19 as nanoseconds, above the 64-bit limit of about 9.2
    // * 10^18.
    for (const char* open : {R"(0{"sid":"s","pingInterval":9223372036854775807,"pingTimeout":1})",
                             R"(0{"sid":"s","pingInterval":10000000000000,"pingTimeout":10000000000000})"}) {
        // The leading 0 opens the Engine.IO session; 40 is a message (4) that holds a Socket.IO
        // connect (0), which accepts the client.
        scriptNextConnection(control, {open, R"(40{"sid":"n"})"});
        auto& recorder = recorders.emplace_back();
        auto client = clients.emplace_back(makeClient(relay, recorder));
        client->connect(Json{{"token", "t"}});
        ASSERT_TRUE(eventually([&] { return client->status() == SocketIOStatus::connected; })) << open;
        // A window that wrapped around would already have run out and dropped the connection.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(client->status(), SocketIOStatus::connected) << open;
        EXPECT_EQ(recorder.count("disconnect"), 0) << open;
        client->removeAllHandlers();
        client->disconnect();
    }
    auto scripted = Json::parse(control.journal())["scripted"];
    ASSERT_EQ(scripted.size(), 2u);
    // The client's first frame is its own 40, with the connect payload right behind it.
    EXPECT_EQ(scripted[0]["received"][0], R"(40{"token":"t"})");
}

TEST(SocketIOClientIntegrationTest, AnEventNestedTooDeeplyOrWithoutDataIsDroppedAndTheConnectionCarriesOn) {
    zentrova::testing::LocalRelay relay;
    zentrova::testing::RealtimeRelayControl control{relay};
    const std::size_t depth = 100'000;
    // The event is refused by the JSON reader's nesting limit; a reader without one would take it
    // and overflow the stack copying it into the handlers' arguments.
    ASSERT_FALSE(zentrova::platform::json::tryParse(std::string(depth, '[') + std::string(depth, ']')))
        << "the JSON reader must refuse this nesting";
    // Frames on one connection arrive in order, so receiving the last update proves that the
    // reader got past both bad ones.
    scriptNextConnection(control,
                         {R"(0{"sid":"s","pingInterval":25000,"pingTimeout":20000})", R"(40{"sid":"n"})",
                          R"(42["update",)" + std::string(depth, '[') + std::string(depth, ']') + "]",
                          // An event packet without data is dropped too; it used to end the read loop.
                          "42", R"(42["update",{"after":true}])"});
    Recorder recorder;
    // Guarded by the recorder's mutex, and declared before the client so that it outlives the
    // handler that fills it.
    std::vector<Json> updates;
    auto client = makeClient(relay, recorder);
    client->on("update", [&](const Json& args) {
        std::lock_guard lock(recorder.mutex);
        updates.push_back(args);
        recorder.events.push_back("update");
    });
    client->connect(Json{{"token", "t"}});
    ASSERT_TRUE(eventually([&] { return recorder.count("update") >= 1; }));
    EXPECT_EQ(client->status(), SocketIOStatus::connected);
    client->removeAllHandlers();
    client->disconnect();
    // Declared last, so it is released before the client is destroyed.
    std::lock_guard lock(recorder.mutex);
    // The nested event came earlier on the wire, so it would already be here had it been
    // delivered.
    ASSERT_EQ(updates.size(), 1u);
    // The event's name is taken off: ["update",{"after":true}] reaches the handler as
    // [{"after":true}].
    EXPECT_EQ(updates[0], Json::parse(R"([{"after":true}])"));
}
