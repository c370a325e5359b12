// The live stream through the local relay (testing/relay/routes/zent-stream.js): two relay
// connections of one stream id, the phone's and the daemon's, and a live session whose daemon side
// is played here with a daemon-role cipher.

#include "platform/Json.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/LocalRelay.hpp"
#include "zentlive/ZentLiveSession.hpp"
#include "zentlive/tests/LiveTestSupport.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace zentrova::domain;
using namespace zentrova::zent;
using namespace zentrova::zentlive;
using zentrova::platform::Async;
using Bytes = std::vector<std::uint8_t>;
using zentrova::platform::Json;
using zentrova::platform::MainQueue;
using zentrova::platform::Runtime;
using zentrova::testing::LocalRelay;
using Ev = LiveRelayEvent;

namespace {

/// Everything one relay connection reports, collected as it arrives.
struct LiveIntegrationSide {
    // Each send task keeps its own copy of this pointer, so a send still under way holds the relay
    // open even if the side is gone.
    std::shared_ptr<URLSessionLiveRelay> relay;
    std::vector<Ev> events;
    bool ended = false;

    // Opens the connection at once and starts a reader task that fills events. The task holds
    // this, so the object has to stay where it is while the queue runs.
    LiveIntegrationSide(MainQueue& queue, const LocalRelay& local, const std::string& id,
                        const std::string& role) {
        auto url = *LiveRelayURL::make(local.baseURL(), id, role);
        // The role goes into the token as well as the URL, giving token-phone or token-daemon.
        relay = URLSessionLiveRelay::open(queue.executor(), url, "token-" + role);
        Runtime::spawn(queue.executor(), [this, channel = relay->events()]() -> Async<void> {
            while (auto event = co_await channel.next())
                events.push_back(std::move(*event));
            // Reached once next() comes back empty, after every event has been stored. A test that
            // has waited for ended can therefore compare the whole list or look at back().
            ended = true;
        });
    }

    // Starts a task and returns without a result. The tests judge a send by what arrives at the
    // other side.
    void send(MainQueue& queue, Bytes bytes) {
        Runtime::spawn(queue.executor(), [relay = relay, bytes = std::move(bytes)]() -> Async<void> {
            // Captures of a lambda that isn't mutable are const, so the bytes are copied into a
            // local that can be moved into send.
            Bytes frame = bytes;
            co_await relay->send(std::move(frame));
        });
    }
};

// Gives a new random id on each call, 22 characters for the 16 bytes. Two sides that should meet
// at the relay must share one result.
std::string liveIntegrationStreamID() {
    return liveBase64URL(zentrova::platform::SecureRandom::bytes(16));
}

// Tells the relay to misbehave. The tests post the fault before they open the connection or send
// the message it is meant to hit.
void liveIntegrationFault(const LocalRelay& local, const Json& fault) {
    local.request("POST", "/__zent-stream/faults", fault.dump());
}

/// A live session whose open call answers with the given stream id; nobody plays the daemon.
struct LiveIntegrationSession {
    std::shared_ptr<ZentLiveSession> session;
    std::vector<LiveSessionEvent> events;
    bool ended = false;

    // The reader is set up before start is spawned, because the tests compare the event list from
    // its first entry on.
    LiveIntegrationSession(MainQueue& queue, const LocalRelay& local, const std::string& id) {
        // Static, so that it outlives every session built here.
        static zentrova::platform::SystemSleeper sleeper;
        // Just the public half leaves this constructor, inside the answer. The pair is gone
        // afterwards, so nobody can derive the stream's keys and answer the hello.
        LiveKeySchedule::EphemeralKeyPair daemonKeys;
        auto config = livetest::phoneConfig(Bytes(32, 0x42), local.baseURL());
        auto deps = livetest::systemDependencies(sleeper, 5);
        const std::string answer =
            Json{{"ok", true},
                 {"streamId", id},
                 {"daemonPub", liveBase64URL(daemonKeys.publicKey())},
                 {"expiresMs", 1},
                 {"desk", {{"id", "mac:zent"}, {"assistant", "zent"}, {"w", 640}, {"h", 480}}},
                 {"lease", {{"holder", "agent"}, {"epoch", 1}, {"mine", false}}}}
                .dump();
        // The answer is captured by value because the transport may be called after the
        // constructor has returned. The three arguments are ignored.
        deps.client.transport = [answer](std::string, std::string, std::string) -> Async<std::string> {
            co_return answer;
        };
        session = ZentLiveSession::make(std::move(config), std::move(deps), queue.executor());
        Runtime::spawn(queue.executor(), [this, channel = session->events()]() -> Async<void> {
            while (auto event = co_await channel.next())
                events.push_back(std::move(*event));
            ended = true;
        });
        // The task owns a reference to the session, so the session lives at least as long as its
        // start call.
        Runtime::spawn(queue.executor(), [s = session]() -> Async<void> { co_await s->start(); });
    }
};

} // namespace

TEST(LiveStreamIntegrationTest, TheRelayHoldsThenForwardsBinaryMessagesInOrder) {
    LocalRelay local;
    MainQueue queue;
    const std::string id = liveIntegrationStreamID();
    LiveIntegrationSide phone(queue, local, id, "phone");
    phone.send(queue, Bytes{1, 2, 3});
    // As large as a sealed frame can get: 65519 payload bytes plus 17 bytes of overhead.
    phone.send(queue, Bytes(65536, 7));
    // The condition is never true, so the queue runs for the full 300 ms. That gives both messages
    // time to reach the relay while no daemon is connected; without it they could arrive after the
    // daemon and nothing would have to be held.
    queue.runUntil([&] { return false; }, 300ms);
    LiveIntegrationSide daemon(queue, local, id, "daemon");
    ASSERT_TRUE(queue.runUntil([&] { return daemon.events.size() >= 2; }, 10s));
    EXPECT_EQ(daemon.events[0], Ev::message(Bytes{1, 2, 3}));
    EXPECT_EQ(daemon.events[1], Ev::message(Bytes(65536, 7)));
    daemon.send(queue, Bytes{9});
    ASSERT_TRUE(queue.runUntil([&] { return !phone.events.empty(); }, 10s));
    EXPECT_EQ(phone.events[0], Ev::message(Bytes{9}));
    // The relay must pass the phone's code and reason on unchanged, as the daemon's last event,
    // and both event channels must end.
    phone.relay->close(1000, "bye");
    ASSERT_TRUE(queue.runUntil([&] { return daemon.ended; }, 10s));
    EXPECT_EQ(daemon.events.back(), Ev::closed(1000, "bye"));
    EXPECT_TRUE(phone.ended);
}

// Checks the connection alone, without a session. A refusal yields one rejected event and a close
// yields one closed event, and then the channel ends.
TEST(LiveStreamIntegrationTest, RefusalsCloseCodesAndATextMessage) {
    LocalRelay local;
    for (int status : {403, 410, 429, 503}) {
        MainQueue queue;
        liveIntegrationFault(local, {{"kind", "refuse"}, {"status", status}});
        LiveIntegrationSide phone(queue, local, liveIntegrationStreamID(), "phone");
        ASSERT_TRUE(queue.runUntil([&] { return phone.ended; }, 10s)) << status;
        EXPECT_EQ(phone.events, (std::vector<Ev>{Ev::rejected(status)}));
    }
    for (auto [code, reason] : {std::pair{4213, "superseded"}, std::pair{4210, "display-stopped"},
                                std::pair{1000, "max-duration"}}) {
        MainQueue queue;
        liveIntegrationFault(local, {{"kind", "close"}, {"code", code}, {"reason", reason}});
        LiveIntegrationSide phone(queue, local, liveIntegrationStreamID(), "phone");
        ASSERT_TRUE(queue.runUntil([&] { return phone.ended; }, 10s)) << code;
        EXPECT_EQ(phone.events, (std::vector<Ev>{Ev::closed(code, reason)}));
        // The code and reason the connection reported must also map to a session reason; 1000 with
        // max-duration, for example, becomes maxDuration.
        EXPECT_EQ(LiveCloseReason::from(code, reason).kind, code == 4213 ? LiveCloseReason::Kind::superseded
                                                            : code == 4210
                                                                ? LiveCloseReason::Kind::displayStopped
                                                                : LiveCloseReason::Kind::maxDuration);
    }
    MainQueue queue;
    // A text message ends the channel without any event, not even a closed one, since the stream
    // carries binary messages.
    liveIntegrationFault(local, {{"kind", "text"}, {"text", "hello"}});
    LiveIntegrationSide phone(queue, local, liveIntegrationStreamID(), "phone");
    ASSERT_TRUE(queue.runUntil([&] { return phone.ended; }, 10s));
    EXPECT_TRUE(phone.events.empty());
}

// Plays the daemon by hand: the open call captures the phone's public key, both ends derive the
// same keys, and frames then pass through the relay until one is damaged.
TEST(LiveStreamIntegrationTest, ASessionThroughTheRelayIsWelcomedAndAFlippedBitEndsIt) {
    LocalRelay local;
    MainQueue queue;
    LiveKeySchedule::EphemeralKeyPair daemonKeys;
    const Bytes machineKey(32, 0x42);
    const Bytes streamBytes = zentrova::platform::SecureRandom::bytes(16);
    // The id is needed in two forms: as text for the relay and the answer, and as the raw 16 bytes
    // for the key schedule and the cipher.
    const std::string id = liveBase64URL(streamBytes);
    std::string phonePubText;

    auto config = livetest::phoneConfig(machineKey, local.baseURL());
    static zentrova::platform::SystemSleeper sleeper;
    auto deps = livetest::systemDependencies(sleeper, 5);
    // Writes to the test's locals by reference. Storing phonePub is also the signal the test waits
    // for before it can derive keys.
    deps.client.transport = [&](std::string, std::string, std::string params) -> Async<std::string> {
        phonePubText = Json::parse(params)["phonePub"];
        co_return Json{{"ok", true},
                       {"streamId", id},
                       {"daemonPub", liveBase64URL(daemonKeys.publicKey())},
                       {"expiresMs", 1},
                       {"desk", {{"id", "mac:zent"}, {"assistant", "zent"}, {"w", 640}, {"h", 480}}},
                       {"lease", {{"holder", "agent"}, {"epoch", 1}, {"mine", false}}}}
            .dump();
    };
    auto session = ZentLiveSession::make(std::move(config), std::move(deps), queue.executor());
    std::vector<LiveSessionEvent> events;
    bool ended = false;
    Runtime::spawn(queue.executor(), [&, channel = session->events()]() -> Async<void> {
        while (auto event = co_await channel.next())
            events.push_back(std::move(*event));
        ended = true;
    });
    Runtime::spawn(queue.executor(), [session]() -> Async<void> { co_await session->start(); });
    ASSERT_TRUE(queue.runUntil([&] { return !phonePubText.empty(); }, 10s));

    // The daemon's side: its keys, its relay socket, the hello, then a welcome.
    const Bytes phonePub = *liveBytesFromBase64URL(phonePubText);
    // The inputs have to match the phone's exactly: the same machine key, the phone's public key
    // before the daemon's, and the desk id from the answer. Any difference would give other keys
    // and the hello would not open.
    auto keys = LiveKeySchedule::deriveKeys(LiveKeySchedule::sharedSecret(daemonKeys, phonePub), machineKey,
                                            streamBytes, phonePub, daemonKeys.publicKey(), "mac:zent");
    LiveStreamCipher daemon(LiveStream::Role::daemon, keys, streamBytes);
    LiveIntegrationSide daemonSide(queue, local, id, "daemon");
    ASSERT_TRUE(queue.runUntil([&] { return !daemonSide.events.empty(); }, 10s));
    // The hello must be the first frame opened, because the daemon's receive counter starts at 0
    // and has to match the counter it was sealed with.
    auto hello = daemon.open(daemonSide.events[0].bytes);
    EXPECT_EQ(Json::parse(zentrova::platform::textOf(hello.payload))["type"], "hello");
    const std::string welcome =
        R"({"v":1,"type":"welcome","desk":{"w":640,"h":480},"quality":"smooth","lease":{"holder":"agent","epoch":1,"mine":false,"paused":{"agents":0,"turns":0,"jobs":0}}})";
    daemonSide.send(queue, daemon.seal(LiveStream::FrameType::control, zentrova::platform::bytesOf(welcome)));
    // Two events are awaited because connecting comes first, which puts the welcome at index 1.
    ASSERT_TRUE(queue.runUntil([&] { return events.size() >= 2; }, 10s));
    EXPECT_EQ(events[1].kind, LiveSessionEvent::Kind::welcome);

    // Posted after the welcome has arrived, so the handshake passes intact and the ping is the
    // frame that gets damaged.
    liveIntegrationFault(local, {{"kind", "flip"}});
    daemonSide.send(queue, daemon.seal(LiveStream::FrameType::ping, {}));
    ASSERT_TRUE(queue.runUntil([&] { return ended; }, 10s));
    EXPECT_EQ(events.back(),
              LiveSessionEvent::closed(LiveCloseReason::of(LiveCloseReason::Kind::linkDamaged)));
    ASSERT_TRUE(queue.runUntil([&] { return daemonSide.ended; }, 10s));
    // The session closes the socket with 4201, the close code of an authentication failure, and
    // the relay carries it to the daemon.
    EXPECT_EQ(daemonSide.events.back(), Ev::closed(4201, "auth-failed"));
}

// Runs a whole session against each fault and checks the reason it reports. A 403 keeps its number
// in the reason, while 410, 429 and 503 each become a kind of their own.
TEST(LiveStreamIntegrationTest, ASessionEndsWithTheReasonOfEachRefusalAndCloseCode) {
    struct Case {
        Json fault;
        LiveCloseReason reason;
    };
    using K = LiveCloseReason::Kind;
    const Case cases[] = {
        {{{"kind", "refuse"}, {"status", 403}}, LiveCloseReason::rejected(403)},
        {{{"kind", "refuse"}, {"status", 410}}, LiveCloseReason::of(K::burned)},
        {{{"kind", "refuse"}, {"status", 429}}, LiveCloseReason::of(K::accountCap)},
        {{{"kind", "refuse"}, {"status", 503}}, LiveCloseReason::of(K::busy)},
        {{{"kind", "close"}, {"code", 1000}, {"reason", "max-duration"}},
         LiveCloseReason::of(K::maxDuration)},
        {{{"kind", "close"}, {"code", 4210}, {"reason", "display-stopped"}},
         LiveCloseReason::of(K::displayStopped)},
        {{{"kind", "close"}, {"code", 4211}, {"reason", "ticket"}}, LiveCloseReason::of(K::ticketFailed)},
        {{{"kind", "close"}, {"code", 4212}, {"reason", "evicted"}}, LiveCloseReason::of(K::evicted)},
        {{{"kind", "close"}, {"code", 4213}, {"reason", "superseded"}}, LiveCloseReason::of(K::superseded)},
        {{{"kind", "close"}, {"code", 4204}, {"reason", "daemon-gone"}},
         LiveCloseReason::of(K::disconnected)},
    };
    LocalRelay local;
    for (const auto& c : cases) {
        MainQueue queue;
        // One relay serves all the cases, so it is reset before each to keep an earlier fault or
        // stream out of the next.
        local.request("POST", "/__zent-stream/reset", "{}");
        // A close comes after the hello has left, so it is the relay's close the session reports and
        // not its own failed send.
        Json fault = c.fault;
        // A refusal needs no delay, since no connection opens on which a hello could be sent. The
        // delay goes into the copy, so failure messages still print the case as listed.
        if (fault["kind"] == "close")
            fault["delayMs"] = 300;
        liveIntegrationFault(local, fault);
        LiveIntegrationSession phone(queue, local, liveIntegrationStreamID());
        ASSERT_TRUE(queue.runUntil([&] { return phone.ended; }, 10s)) << c.fault.dump();
        // Comparing the full list also shows that the session reports its end once and never a
        // welcome.
        EXPECT_EQ(phone.events,
                  (std::vector<LiveSessionEvent>{LiveSessionEvent::of(LiveSessionEvent::Kind::connecting),
                                                 LiveSessionEvent::closed(c.reason)}))
            << c.fault.dump();
    }
}
