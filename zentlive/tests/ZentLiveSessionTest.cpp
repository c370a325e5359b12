// The live session over a scripted relay and assistant transport, in virtual time, with a
// daemon-role cipher as the other end.

#include "zentlive/ZentLiveSession.hpp"

#include "platform/Json.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace zentrova::domain;
using namespace zentrova::zent;
using namespace zentrova::zentlive;
using zentrova::platform::Async;
using zentrova::platform::AsyncChannel;
using Bytes = std::vector<std::uint8_t>;
using zentrova::platform::bytesOf;
using zentrova::platform::Json;
using zentrova::platform::MainQueue;
using zentrova::platform::ManualClock;
using zentrova::platform::ManualSleeper;
using zentrova::platform::OneShotEvent;
using zentrova::platform::Runtime;
using FT = LiveStream::FrameType;
using SessionEvent = LiveSessionEvent;
using EK = LiveSessionEvent::Kind;
using CK = LiveCloseReason::Kind;

namespace {

// Both ends must derive from the same machine key: make() gives it to the session and start()
// gives it to the daemon's key derivation. If the two differed, neither side could open the
// other's frames.
const Bytes liveSessionMachineKey(32, 0x5a);
// 32 hex digits give 16 bytes, the stream ID length the session accepts; the malformed-open test
// shows 15 and 17 bytes being refused.
const Bytes liveSessionStreamBytes = *zentrova::platform::Hex::decode("0f0e0d0c0b0a09080706050403020100");

/// The relay as the session sees it: records what was sent and every close; events come from the test.
struct LiveSessionFakeRelay final : LiveRelayConnection {
    // events() hands this out by value, yet tests keep sending on the field afterwards, so the
    // double relies on copies of a channel sharing one stream.
    AsyncChannel<LiveRelayEvent> channel;
    std::vector<Bytes> sent;
    std::vector<std::pair<int, std::string>> closes;
    bool stall = false;     // a relay that takes no more bytes
    bool failSends = false; // a relay whose sends fail
    // Nothing sets this event, so a send that waits on it stays suspended until the session gives
    // up on it.
    OneShotEvent never;

    AsyncChannel<LiveRelayEvent> events() const override { return channel; }
    // A stalled or failing send leaves before the push, so `sent` holds just the frames the relay
    // really took. The flags are read on each call, which lets a test change them in the middle of
    // a session.
    Async<void> send(Bytes bytes) override {
        if (stall)
            co_await never.wait();
        if (failSends)
            throw std::runtime_error("gone");
        sent.push_back(std::move(bytes));
    }
    // Each call is recorded, even a repeated one, so tests can check both the number and the order
    // of closes. Finishing the channel ends the session's event stream, as a closed socket would.
    void close(int code, std::string reason) override {
        closes.emplace_back(code, std::move(reason));
        channel.finish();
    }
};

// Drives one session by hand. Coroutines run when the queue is drained and time moves when the
// sleeper is advanced, so each step is deterministic. A test sets the input fields, calls start(),
// plays the daemon through welcome(), control() and fromDaemon(), then reads `events`, `relay` and
// received(). The session holds pointers into this object, so it must stay in place and outlive
// the session.
struct LiveSessionHarness {
    MainQueue queue;
    ManualClock clock;
    ManualSleeper sleeper{clock};
    LiveKeySchedule::EphemeralKeyPair daemonKeys;
    std::string openAnswer;
    // When set, this replaces `openAnswer` as the reply to the open call; the parameters are
    // recorded either way.
    std::function<Async<std::string>()> transportOverride;
    std::vector<Json> openParams;
    // Stays null until the session dials, which is how start() tells that the open call succeeded.
    std::shared_ptr<LiveSessionFakeRelay> relay;
    std::vector<std::string> dialledURLs;
    std::unique_ptr<LiveStreamCipher> daemon;
    // Kept between calls so that each sent frame is opened by the daemon's cipher once and in
    // sending order.
    std::size_t opened = 0; // frames of `relay->sent` already opened by the daemon
    std::vector<SessionEvent> events;
    bool eventsEnded = false;
    std::shared_ptr<ZentLiveSession> session;
    std::optional<std::string> resumeToken;

    // A started session lives on in its sender until it is closed: every test ends it.
    ~LiveSessionHarness() {
        // Null when a test has already let go of the session itself, as the drain test does.
        if (session) {
            run([this] { return session->stop(); });
            // stop() can leave the sender waiting on a stalled relay. Moving the clock by the full
            // limit makes it give up while the clock, sleeper and queue it uses still exist.
            advance(ZentLiveSession::drainLimit);
        }
    }

    // The default answer is a good one: it carries the stream bytes and the public key from which
    // start() later builds the daemon's cipher.
    LiveSessionHarness() {
        openAnswer = answer(liveBase64URL(liveSessionStreamBytes), liveBase64URL(daemonKeys.publicKey()));
    }

    // Only the stream ID and the daemon's key vary, so a refused answer can be blamed on one of
    // them. The desk ID "mac:zent" is also an input to the key derivation in start(); the two
    // strings must change together.
    static std::string answer(const std::string& streamID, const std::string& daemonPub) {
        return Json{{"ok", true},
                    {"streamId", streamID},
                    {"daemonPub", daemonPub},
                    {"expiresMs", 1},
                    {"desk", {{"id", "mac:zent"}, {"assistant", "zent"}, {"w", 1920}, {"h", 1080}}},
                    {"lease", {{"holder", "agent"}, {"epoch", 1}, {"mine", false}}}}
            .dump();
    }

    // Builds the session without starting it. `resumeToken` is copied here, so it must be set
    // before; `openAnswer` and `transportOverride` are read when the open call runs and can be set
    // until then.
    void make() {
        ZentLiveSession::Config config;
        config.machineID = "m1";
        config.assistant = "zent";
        config.deviceID = "phone-1";
        config.quality = LiveQualityProfile::saver;
        config.viewport = {390, 844};
        config.machineKey = liveSessionMachineKey;
        config.serverURL = "https://relay.example/api/";
        config.bearerToken = [] { return std::string("bearer"); };
        config.resumeToken = resumeToken;
        ZentLiveSession::Dependencies deps;
        deps.client.transport = [this](std::string, std::string, std::string params) -> Async<std::string> {
            // Recorded before any reply, so the parameters can be checked even when the call fails
            // or hangs.
            openParams.push_back(Json::parse(params));
            if (transportOverride)
                co_return co_await transportOverride();
            co_return openAnswer;
        };
        deps.client.timing = {&clock, &sleeper};
        deps.dial = [this](const zentrova::platform::Url& url, const std::string&,
                           const zentrova::platform::Executor&) {
            dialledURLs.push_back(url.string());
            // The harness keeps its own reference, so the frames and closes can still be read
            // after the session has dropped the relay.
            relay = std::make_shared<LiveSessionFakeRelay>();
            return std::static_pointer_cast<LiveRelayConnection>(relay);
        };
        deps.clock = &clock;
        deps.sleeper = &sleeper;
        deps.randomBytes = [](std::size_t n) { return zentrova::platform::SecureRandom::bytes(n); };
        // These intervals are in seconds, and the tests' time steps depend on them: 10 s for a
        // ping, 5 s for a lease renewal, 30 ms for an input tick and 1 s before a busy retry.
        deps.pingInterval = 10;
        deps.renewInterval = 5;
        deps.inputTick = 0.03;
        deps.busyRetryDelay = 1;
        session = ZentLiveSession::make(std::move(config), std::move(deps), queue.executor());
        // Collects events on the same queue as the session, so `events` is up to date after each
        // drain. The loop leaves when the session finishes its channel, and that alone sets
        // `eventsEnded`.
        Runtime::spawn(queue.executor(), [this, channel = session->events()]() -> Async<void> {
            while (auto event = co_await channel.next())
                events.push_back(std::move(*event));
            eventsEnded = true;
        });
    }

    // The daemon's cipher can only be built afterwards, because it needs the phone's public key
    // from the open parameters. If the open call failed or is still pending there is no relay,
    // `daemon` stays null, and fromDaemon() and received() must not be used.
    void start() {
        make();
        run([this] { return session->start(); });
        if (relay && !openParams.empty()) {
            // The daemon's end: its own key and the phone's key from the open call.
            auto phonePub = liveBytesFromBase64URL(openParams.back()["phonePub"].get<std::string>());
            // The daemon combines its own key pair with the phone's public key, while the session
            // combines its own pair with the public key from the answer; both arrive at the same
            // secret.
            auto shared = LiveKeySchedule::sharedSecret(daemonKeys, *phonePub);
            // Both ends must feed in identical values in the same order: machine key, stream
            // bytes, phone key, daemon key and desk ID. One difference gives other keys, and no
            // frame would open.
            auto keys = LiveKeySchedule::deriveKeys(shared, liveSessionMachineKey, liveSessionStreamBytes,
                                                    *phonePub, daemonKeys.publicKey(), "mac:zent");
            daemon =
                std::make_unique<LiveStreamCipher>(LiveStream::Role::daemon, keys, liveSessionStreamBytes);
        }
    }

    // Returns once nothing more is ready to run, even if the step is still waiting for time or for
    // the relay. A step that captures locals by reference must therefore finish within this drain.
    void run(std::function<Async<void>()> step) {
        Runtime::spawn(queue.executor(), std::move(step));
        queue.drain();
    }

    // The drain is needed after the time step, so that whatever the woken sleepers set going has
    // finished before the test looks at the results.
    void advance(std::chrono::nanoseconds by) {
        sleeper.advance(by);
        queue.drain();
    }

    // Seals as the daemon would, so the session receives a frame it can authenticate. Needs a
    // start() that reached the dial.
    void fromDaemon(FT type, const Bytes& payload) {
        relay->channel.send(LiveRelayEvent::message(daemon->seal(type, payload)));
        queue.drain();
    }
    // Takes raw text rather than a structure, so a test can send any message, including ones the
    // session should ignore.
    void control(const std::string& json) { fromDaemon(FT::control, Bytes(json.begin(), json.end())); }

    // `mine` decides whether the welcome says this phone holds the lease, but the session also
    // needs a resume token to act as holder. The epoch given here is the one it later quotes in
    // renewals and releases.
    void welcome(bool mine = false, std::int64_t epoch = 3) {
        control(Json{{"v", 1},
                     {"type", "welcome"},
                     {"desk", {{"w", 1920}, {"h", 1080}}},
                     {"quality", "saver"},
                     {"lease",
                      {{"holder", mine ? "human" : "agent"},
                       {"epoch", epoch},
                       {"mine", mine},
                       {"paused", {{"agents", 0}, {"turns", 0}, {"jobs", 0}}}}}}
                    .dump());
    }

    /// The frames the daemon received since the last call, opened in order.
    std::vector<LiveOpenedFrame> received() {
        std::vector<LiveOpenedFrame> out;
        for (; opened < relay->sent.size(); ++opened)
            out.push_back(daemon->open(relay->sent[opened]));
        return out;
    }
    std::vector<std::string> receivedControlTypes() {
        std::vector<std::string> out;
        // A frame that is neither control nor rfb is listed as "ping".
        for (const auto& f : received())
            out.push_back(f.type == FT::control
                              ? Json::parse(zentrova::platform::textOf(f.payload))["type"].get<std::string>()
                          : f.type == FT::rfb ? "rfb"
                                              : "ping");
        return out;
    }
    std::vector<Json> receivedControls() {
        std::vector<Json> out;
        // Frames of other types are dropped here but count as read, so a later received() does not
        // return them.
        for (const auto& f : received())
            if (f.type == FT::control)
                out.push_back(Json::parse(zentrova::platform::textOf(f.payload)));
        return out;
    }

    std::vector<EK> kinds() const {
        std::vector<EK> out;
        for (const auto& e : events)
            out.push_back(e.kind);
        return out;
    }
    // Checks that the close is the last event and not merely present, so an event emitted after it
    // fails the test.
    LiveCloseReason closedReason() const {
        EXPECT_FALSE(events.empty());
        EXPECT_EQ(events.back().kind, EK::closed);
        return events.back().closeReason;
    }
    // Reads the state through the session's own coroutine on the queue. Tests also use it after a
    // close, when the hold token still matters.
    ZentLiveSession::Snapshot snapshot() {
        ZentLiveSession::Snapshot s;
        run([&]() -> Async<void> { s = co_await session->snapshot(); });
        return s;
    }
};

} // namespace

TEST(LiveCloseReasonTest, CloseCodesAndRefusals) {
    struct Case {
        int code;
        const char* reason;
        CK kind;
    };
    // For code 1000 the reason text decides: "max-duration" has its own kind, while "bye" and an
    // empty reason both count as closed by the user. The other rows are told apart by their code.
    const Case cases[] = {
        {1000, "max-duration", CK::maxDuration},
        {1000, "bye", CK::byUser},
        {1000, "", CK::byUser},
        {1001, "", CK::disconnected},
        {1005, "", CK::disconnected},
        {1006, "", CK::disconnected},
        {4101, "", CK::disconnected},
        {4103, "", CK::disconnected},
        {4204, "", CK::disconnected},
        {1003, "", CK::protocolError},
        {1009, "", CK::protocolError},
        {4203, "", CK::protocolError},
        {4201, "", CK::linkDamaged},
        {4205, "", CK::counterExhausted},
        {4210, "", CK::displayStopped},
        {4211, "", CK::ticketFailed},
        {4212, "", CK::evicted},
        {4213, "", CK::superseded},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LiveCloseReason::from(c.code, c.reason), LiveCloseReason::of(c.kind))
            << c.code << " " << c.reason;
    // Codes without a kind of their own become generic. Passing "max-duration" with them shows
    // that this text has no effect outside code 1000.
    for (int code : {1002, 1004, 1007, 1008, 1010, 1011, 4100, 4104, 4200, 4202, 4206, 4299})
        EXPECT_EQ(LiveCloseReason::from(code, "max-duration"), LiveCloseReason::of(CK::generic)) << code;
    EXPECT_EQ(LiveCloseReason::fromHTTPStatus(410), LiveCloseReason::of(CK::burned));
    EXPECT_EQ(LiveCloseReason::fromHTTPStatus(429), LiveCloseReason::of(CK::accountCap));
    EXPECT_EQ(LiveCloseReason::fromHTTPStatus(503), LiveCloseReason::of(CK::busy));
    // A status without a special meaning keeps its number in the reason, so 403 gives
    // rejected(403).
    EXPECT_EQ(LiveCloseReason::fromHTTPStatus(403), LiveCloseReason::rejected(403));
}

TEST(ZentLiveSessionTest, OpenFailuresEndWithTheirCodeAndDialNothing) {
    struct Case {
        const char* name;
        std::function<Async<std::string>()> transport;
        std::string code;
    };
    // A transport that throws is reported as "host-offline", a refusal passes on its own code, and
    // an ok answer lacking its fields is "malformed-response". Cancellation is kept apart from an
    // unreachable host and ends as "error".
    const Case cases[] = {
        {"unreachable", []() -> Async<std::string> { throw std::runtime_error("no route"); }, "host-offline"},
        {"busy", []() -> Async<std::string> { co_return R"({"ok":false,"code":"live-busy"})"; }, "live-busy"},
        {"malformed", []() -> Async<std::string> { co_return R"({"ok":true})"; }, "malformed-response"},
        {"cancelled", []() -> Async<std::string> { throw zentrova::platform::CancellationError(); }, "error"},
    };
    for (const auto& c : cases) {
        LiveSessionHarness h;
        h.transportOverride = c.transport;
        h.start();
        EXPECT_EQ(h.events,
                  (std::vector<SessionEvent>{SessionEvent::of(EK::connecting),
                                             SessionEvent::closed(LiveCloseReason::openFailed(c.code))}))
            << c.name;
        EXPECT_TRUE(h.eventsEnded) << c.name;
        EXPECT_TRUE(h.dialledURLs.empty()) << c.name;
    }

    // No answer within 30 s.
    LiveSessionHarness h;
    h.transportOverride = [&h]() -> Async<std::string> {
        // An hour lies far past the limit, so only the session's own timeout can end this call.
        co_await h.sleeper.sleep(1h);
        co_return "";
    };
    h.start();
    h.advance(29s);
    // Still connecting at 29 s and closed one second later: the two checks pin the limit at 30 s
    // from both sides.
    EXPECT_EQ(h.kinds(), (std::vector<EK>{EK::connecting}));
    h.advance(1s);
    EXPECT_EQ(h.closedReason(), LiveCloseReason::openFailed("host-offline"));
}

TEST(ZentLiveSessionTest, MalformedOpenResultsEndBeforeAnyDial) {
    LiveKeySchedule::EphemeralKeyPair other;
    // A real public key, so the first three cases can fail only on their stream ID.
    const std::string goodPub = liveBase64URL(other.publicKey());
    // 15 and 17 bytes lie on either side of the accepted 16, the third ID is not base64url at all,
    // and the last case has a good ID with a key of 31 bytes.
    const std::pair<std::string, std::string> cases[] = {
        {liveBase64URL(Bytes(15, 1)), goodPub},
        {liveBase64URL(Bytes(17, 1)), goodPub},
        {"not*base64", goodPub},
        {liveBase64URL(liveSessionStreamBytes), liveBase64URL(Bytes(31, 1))},
    };
    for (const auto& [stream, pub] : cases) {
        LiveSessionHarness h;
        h.openAnswer = LiveSessionHarness::answer(stream, pub);
        h.start();
        // The call itself succeeded, so the reason is a protocol error and not a failed open.
        EXPECT_EQ(h.closedReason(), LiveCloseReason::of(CK::protocolError)) << stream << " " << pub;
        EXPECT_TRUE(h.dialledURLs.empty());
        EXPECT_TRUE(h.eventsEnded);
    }
}

TEST(ZentLiveSessionTest, StartSendsTheOpenParamsDialsAndSaysHelloFirst) {
    for (bool resume : {false, true}) {
        LiveSessionHarness h;
        if (resume)
            h.resumeToken = "hold-1";
        h.start();
        ASSERT_EQ(h.openParams.size(), 1u);
        // Without a token the key is left out altogether, not sent as null.
        EXPECT_EQ(h.openParams[0].contains("resume"), resume);
        EXPECT_EQ(h.openParams[0]["quality"], "saver");
        // 22 characters is the length of 16 bytes in base64url without padding: 128 bits at 6 bits
        // a character, rounded up.
        EXPECT_EQ(h.openParams[0]["submissionId"].get<std::string>().size(), 22u);
        ASSERT_EQ(h.dialledURLs.size(), 1u);
        // https turns into wss, the server URL keeps its /api/ path, and the stream ID appears in
        // the same base64url form as in the answer.
        EXPECT_EQ(h.dialledURLs[0], "wss://relay.example/api/v1/zent-stream/" +
                                        liveBase64URL(liveSessionStreamBytes) + "?role=phone");
        auto controls = h.receivedControls();
        // The daemon has said nothing yet, so the hello is sent without waiting for the welcome.
        // Comparing the dumped text also fails on an extra field.
        ASSERT_EQ(controls.size(), 1u);
        EXPECT_EQ(controls[0].dump(),
                  R"({"caps":[],"quality":"saver","type":"hello","v":1,"viewport":{"h":844,"w":390}})");
        // A second start does nothing.
        h.run([&] { return h.session->start(); });
        EXPECT_EQ(h.openParams.size(), 1u);
        EXPECT_EQ(h.kinds(), (std::vector<EK>{EK::connecting}));
    }
}

TEST(ZentLiveSessionTest, StopDuringTheOpenCallClosesAtOnceAndAttachesNothing) {
    LiveSessionHarness h;
    OneShotEvent answer;
    // Holds the open call until the test sets `answer`, so that stop() falls in the middle of it.
    h.transportOverride = [&]() -> Async<std::string> {
        co_await answer.wait();
        co_return h.openAnswer;
    };
    h.start();
    h.run([&] { return h.session->stop(); });
    // The close is reported while the call is still unanswered: stop() does not wait for the
    // transport.
    EXPECT_EQ(h.events, (std::vector<SessionEvent>{SessionEvent::of(EK::connecting),
                                                   SessionEvent::closed(LiveCloseReason::of(CK::byUser))}));
    // Now a valid answer arrives too late. It must be dropped, without a dial and without a stream
    // ID in the snapshot.
    answer.set();
    h.queue.drain();
    EXPECT_TRUE(h.dialledURLs.empty());
    EXPECT_FALSE(h.snapshot().streamID);
}

TEST(ZentLiveSessionTest, KeepAliveOnlyAfterAQuietInterval) {
    // Both cases look at the 10 s mark. A last frame at 0.4 s means 9.6 s of quiet and brings a
    // ping; one at 0.6 s means 9.4 s and brings none. The session thus allows some slack below the
    // full interval, with the threshold between these two values.
    for (auto [lastFrameAt, pings] : {std::pair{400ms, 1u}, std::pair{600ms, 0u}}) {
        LiveSessionHarness h;
        h.start();
        h.received();
        h.advance(lastFrameAt);
        // Any sent frame counts as activity; a quality change is a simple one that needs no lease.
        h.run([&] { return h.session->setQuality(LiveQualityProfile::smooth); });
        h.advance(10s - lastFrameAt);
        auto frames = h.received();
        ASSERT_EQ(frames.size(), 1u + pings) << lastFrameAt.count();
        EXPECT_EQ(frames[0].type, FT::control);
        if (pings == 1) {
            EXPECT_EQ(frames[1].type, FT::ping);
            EXPECT_TRUE(frames[1].payload.empty());
        }
    }
}

TEST(ZentLiveSessionTest, EachWayOfClosingWithItsRelayCodeFirst) {
    struct Case {
        const char* name;
        std::function<void(LiveSessionHarness&)> act;
        std::vector<std::pair<int, std::string>> closes;
        LiveCloseReason reason;
        std::vector<EK> kinds;
    };
    const std::pair<int, std::string> bye{1000, "bye"};
    // Each path ends with the session closing the relay with 1000 "bye", even when the relay
    // closed first. When the session itself finds a bad frame, it first closes with a code that
    // says why, and that close must come before the bye.
    const Case cases[] = {
        {"relay close",
         [](LiveSessionHarness& h) {
             h.relay->channel.send(LiveRelayEvent::closed(4213, ""));
             h.queue.drain();
         },
         {bye},
         LiveCloseReason::of(CK::superseded),
         {EK::connecting, EK::closed}},
        {"refused",
         [](LiveSessionHarness& h) {
             h.relay->channel.send(LiveRelayEvent::rejected(429));
             h.queue.drain();
         },
         {bye},
         LiveCloseReason::of(CK::accountCap),
         {EK::connecting, EK::closed}},
        {"events end",
         [](LiveSessionHarness& h) {
             h.relay->channel.finish();
             h.queue.drain();
         },
         {bye},
         LiveCloseReason::of(CK::disconnected),
         {EK::connecting, EK::closed}},
        {"damaged frame",
         [](LiveSessionHarness& h) {
             Bytes frame = h.daemon->seal(FT::ping, {});
             // One flipped bit is enough to fail authentication, which is reported as a damaged
             // link.
             frame[3] ^= 0x10;
             h.relay->channel.send(LiveRelayEvent::message(frame));
             h.queue.drain();
         },
         {{4201, "auth-failed"}, bye},
         LiveCloseReason::of(CK::linkDamaged),
         {EK::connecting, EK::closed}},
        {"short frame",
         [](LiveSessionHarness& h) {
             // 16 bytes are too short to be a frame at all, so this is a protocol error (4203) and
             // not damage (4201).
             h.relay->channel.send(LiveRelayEvent::message(Bytes(16, 0)));
             h.queue.drain();
         },
         {{4203, "protocol"}, bye},
         LiveCloseReason::of(CK::protocolError),
         {EK::connecting, EK::closed}},
        {"rfb first",
         [](LiveSessionHarness& h) { h.fromDaemon(FT::rfb, Bytes{'R'}); },
         {{4203, "protocol"}, bye},
         LiveCloseReason::of(CK::protocolError),
         {EK::connecting, EK::closed}},
        {"error first",
         [](LiveSessionHarness& h) { h.control(R"({"v":1,"type":"error","code":"no-display"})"); },
         {bye},
         LiveCloseReason::of(CK::generic),
         {EK::connecting, EK::daemonError, EK::closed}},
        {"ticket failed",
         [](LiveSessionHarness& h) {
             // With the welcome done, an error normally leaves the session open; "ticket-failed"
             // still ends it.
             h.welcome();
             h.control(R"({"v":1,"type":"error","code":"ticket-failed"})");
         },
         {bye},
         LiveCloseReason::of(CK::ticketFailed),
         {EK::connecting, EK::welcome, EK::daemonError, EK::closed}},
        {"bye",
         [](LiveSessionHarness& h) {
             h.welcome();
             h.control(R"({"v":1,"type":"bye"})");
         },
         {bye},
         LiveCloseReason::of(CK::byUser),
         {EK::connecting, EK::welcome, EK::closed}},
        {"failed send",
         [](LiveSessionHarness& h) {
             h.relay->failSends = true;
             h.run([&] { return h.session->setQuality(LiveQualityProfile::smooth); });
             // A failed send does not end the session at once. It waits up to this limit for the
             // relay to say why the link went down, and settles for "disconnected" when nothing
             // comes.
             h.advance(ZentLiveSession::relayVerdictLimit);
         },
         {bye},
         LiveCloseReason::of(CK::disconnected),
         {EK::connecting, EK::closed}},
        // The desk closed the link over a damaged frame and the send failed before the read side
        // reported the close: the close says why.
        {"failed send, then the relay's close",
         [](LiveSessionHarness& h) {
             h.relay->failSends = true;
             h.run([&] { return h.session->setQuality(LiveQualityProfile::smooth); });
             // The verdict arrives inside the waiting time, so its reason wins and the clock need
             // not move.
             h.relay->channel.send(LiveRelayEvent::closed(4201, "auth-failed"));
             h.queue.drain();
         },
         {bye},
         LiveCloseReason::of(CK::linkDamaged),
         {EK::connecting, EK::closed}},
    };
    for (const auto& c : cases) {
        LiveSessionHarness h;
        h.start();
        h.received();
        c.act(h);
        // Compares the whole list, so a missing, additional or misplaced close fails.
        EXPECT_EQ(h.relay->closes, c.closes) << c.name;
        EXPECT_EQ(h.kinds(), c.kinds) << c.name;
        EXPECT_EQ(h.closedReason(), c.reason) << c.name;
        EXPECT_TRUE(h.eventsEnded) << c.name;
        // Nothing after the close changes anything.
        h.relay->channel.send(LiveRelayEvent::closed(4212, ""));
        h.queue.drain();
        EXPECT_EQ(h.kinds(), c.kinds) << c.name;
    }

    // After the welcome, an error of another code is only reported.
    LiveSessionHarness h;
    h.start();
    h.welcome();
    h.control(R"({"v":1,"type":"error","code":"slow"})");
    EXPECT_EQ(h.events.back(), SessionEvent::daemonError("slow"));
    EXPECT_FALSE(h.eventsEnded);
}

TEST(ZentLiveSessionTest, LeaseRequestsBusyRetryAndForeignAnswers) {
    LiveSessionHarness h;
    h.start();
    h.run([&] { return h.session->acquireLease(); }); // before the welcome: nothing
    h.welcome();
    h.received();
    h.run([&] { return h.session->acquireLease(); });
    h.run([&] { return h.session->acquireLease(); }); // already pending: nothing
    auto sent = h.receivedControls();
    ASSERT_EQ(sent.size(), 1u);
    const std::string reqID = sent[0]["reqId"];
    // 12 characters is the length of 9 bytes in unpadded base64url; the next check allows only
    // characters of that alphabet.
    EXPECT_EQ(reqID.size(), 12u);
    EXPECT_EQ(reqID.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);

    // Answers naming another request are ignored; a busy one is only a daemon error.
    h.control(R"({"v":1,"type":"lease.acquired","reqId":"other","epoch":9,"holdToken":"x"})");
    h.control(R"({"v":1,"type":"error","code":"busy","reqId":"other"})");
    // The busy error names another request, so it is passed on as a plain daemon error and the
    // pending request stays pending. The foreign grant before it did not make the session a
    // holder.
    EXPECT_EQ(h.events.back(), SessionEvent::daemonError("busy"));
    h.control(Json{{"v", 1}, {"type", "error"}, {"code", "busy"}, {"reqId", reqID}}.dump());
    // The first busy answer to our own request is not refused right away: nothing is sent until
    // the retry delay of 1 s is over.
    EXPECT_TRUE(h.received().empty());
    h.advance(1s);
    auto retried = h.receivedControls();
    ASSERT_EQ(retried.size(), 1u);
    // The retry repeats the same request ID, so an answer to either attempt still matches.
    EXPECT_EQ(retried[0]["reqId"], reqID);
    h.control(Json{{"v", 1}, {"type", "error"}, {"code", "busy"}, {"reqId", reqID}}.dump());
    // A second busy answer is final. It is reported as a denial, no third attempt follows, and a
    // new acquire is possible again.
    EXPECT_EQ(h.events.back(), SessionEvent::leaseDenied("busy"));
    h.advance(1s);
    EXPECT_TRUE(h.received().empty());

    // A new request is granted.
    h.run([&] { return h.session->acquireLease(); });
    const std::string second = h.receivedControls().at(0)["reqId"];
    h.control(
        Json{{"v", 1}, {"type", "lease.acquired"}, {"reqId", second}, {"epoch", 9}, {"holdToken", "tok"}}
            .dump());
    EXPECT_EQ(h.events.back(), SessionEvent::leaseAcquired(9, "tok"));
    auto s = h.snapshot();
    EXPECT_TRUE(s.holding);
    EXPECT_EQ(s.holdToken, "tok");
    EXPECT_EQ(s.leaseEpoch, 9);
}

TEST(ZentLiveSessionTest, ReleaseWhilePendingSendsNothingAndIgnoresTheLateGrant) {
    LiveSessionHarness h;
    h.start();
    h.welcome();
    h.received();
    h.run([&] { return h.session->acquireLease(); });
    const std::string reqID = h.receivedControls().at(0)["reqId"];
    h.run([&] { return h.session->releaseLease(LiveControl::ReleaseReason::user); });
    // Nothing is held yet, so there is no lease to give back. Releasing only makes the session
    // forget the request.
    EXPECT_TRUE(h.received().empty());
    // Counting the events shows that the late grant emits nothing at all, which looking at the
    // last event alone could miss.
    const auto before = h.events.size();
    h.control(Json{{"v", 1}, {"type", "lease.acquired"}, {"reqId", reqID}, {"epoch", 2}, {"holdToken", "t"}}
                  .dump());
    EXPECT_EQ(h.events.size(), before);
    EXPECT_FALSE(h.snapshot().holding);
}

TEST(ZentLiveSessionTest, HoldingRenewsWithIdleTimeAndBatchesInput) {
    LiveSessionHarness h;
    h.resumeToken = "resume-tok";
    h.start();
    // The welcome says the lease is ours and a resume token is present; together they make the
    // session a holder without a new request. Epoch 4 is the one the renewal below must quote.
    h.welcome(true, 4);
    // The resume took hold before the welcome event was emitted.
    EXPECT_EQ(h.events.back().kind, EK::welcome);
    auto s = h.snapshot();
    EXPECT_TRUE(s.holding);
    EXPECT_EQ(s.holdToken, "resume-tok");
    h.received();

    // 2.5 s of no input before the renew at 5 s.
    h.advance(2500ms);
    // Keeping control counts as input and restarts the idle time, here at 2.5 s.
    h.run([&] { return h.session->keepControl(); });
    // Input is held for the 30 ms tick, so the pointer message leaves at 2.53 s.
    h.advance(30ms);
    auto pointer = h.received();
    ASSERT_EQ(pointer.size(), 1u);
    EXPECT_EQ(pointer[0].type, FT::rfb);
    // 2470 ms more brings the clock to exactly 5 s, when the renewal is due.
    h.advance(5000ms - 2530ms);
    auto renew = h.receivedControls();
    ASSERT_EQ(renew.size(), 1u);
    EXPECT_EQ(renew[0]["type"], "lease.renew");
    EXPECT_EQ(renew[0]["epoch"], 4);
    // Idle time runs from the keepControl() call at 2.5 s to the renewal at 5 s. Counted from the
    // sending at 2.53 s, it would be 2470.
    EXPECT_EQ(renew[0]["idleMs"], 2500);

    // Ten key events leave as 6 then 4, one tick apart.
    std::vector<LiveInputEvent> keys;
    for (int i = 0; i < 10; ++i)
        keys.push_back(LiveInputEvent::key(0x61, i % 2 == 0));
    h.run([&] { return h.session->input(keys); });
    EXPECT_TRUE(h.received().empty());
    h.advance(30ms);
    auto first = h.received();
    ASSERT_EQ(first.size(), 1u);
    // An RFB key event takes 8 bytes, so a full batch of six is 48 bytes and the remaining four
    // are 32.
    EXPECT_EQ(first[0].payload.size(), 6u * 8u);
    h.advance(30ms);
    auto second = h.received();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].payload.size(), 4u * 8u);

    // A lease state for someone else stops holding; the token stays.
    h.control(
        R"({"v":1,"type":"lease.state","holder":"agent","epoch":5,"mine":false,"paused":{"agents":1,"turns":0,"jobs":0}})");
    EXPECT_EQ(h.events.back().kind, EK::lease);
    s = h.snapshot();
    EXPECT_FALSE(s.holding);
    EXPECT_EQ(s.holdToken, "resume-tok");
    std::exception_ptr pasteError;
    h.run([&]() -> Async<void> {
        // Pasting without the lease throws. The error is caught inside the coroutine so that it
        // reaches the test and does not escape from the spawned task.
        try {
            co_await h.session->paste("x", false);
        } catch (...) {
            pasteError = std::current_exception();
        }
    });
    EXPECT_TRUE(pasteError);
    h.advance(5s);
    EXPECT_TRUE(h.received().empty()); // no renew any more
}

// A lease marked as ours is not enough: without a token from an earlier hold, the session does not
// act as holder.
TEST(ZentLiveSessionTest, WelcomeWithoutResumeTokenDoesNotHold) {
    LiveSessionHarness h;
    h.start();
    h.welcome(true);
    EXPECT_FALSE(h.snapshot().holding);
}

TEST(ZentLiveSessionTest, ReleaseAndStopSendKeyReleaseBeforeTheLease) {
    struct Case {
        const char* name;
        std::function<Async<void>(ZentLiveSession&)> act;
        std::vector<std::string> frames;
        std::optional<std::string> tokenAfter;
        bool closed;
    };
    // Keys still down are released first, because input belongs to the lease holder and the desk
    // would otherwise be left with a pressed key. release and stop also give up the lease and drop
    // the token; suspend sends no lease.release and keeps the token, which a later session can use
    // to resume.
    const Case cases[] = {
        {"release",
         [](ZentLiveSession& s) { return s.releaseLease(LiveControl::ReleaseReason::user); },
         {"rfb", "lease.release"},
         std::nullopt,
         false},
        {"stop",
         [](ZentLiveSession& s) { return s.stop(); },
         {"rfb", "lease.release", "bye"},
         std::nullopt,
         true},
        {"suspend", [](ZentLiveSession& s) { return s.suspend(); }, {"rfb", "bye"}, "resume-tok", true},
    };
    for (const auto& c : cases) {
        LiveSessionHarness h;
        h.resumeToken = "resume-tok";
        h.start();
        h.welcome(true, 6);
        // A key goes down and never up, so the session has something to release; this is the "rfb"
        // frame each case expects first.
        h.run([&] { return h.session->input({LiveInputEvent::key(0xffe1, true)}); });
        h.advance(30ms);
        h.received();
        h.run([&] { return c.act(*h.session); });
        EXPECT_EQ(h.receivedControlTypes(), c.frames) << c.name;
        auto s = h.snapshot();
        EXPECT_EQ(s.holdToken, c.tokenAfter) << c.name;
        EXPECT_FALSE(s.holding);
        if (c.closed) {
            EXPECT_EQ(h.relay->closes, (std::vector<std::pair<int, std::string>>{{1000, "bye"}})) << c.name;
            EXPECT_EQ(h.closedReason(), LiveCloseReason::of(CK::byUser));
            EXPECT_TRUE(h.eventsEnded);
        }
    }
    // Lease release quotes the epoch and the reason.
    LiveSessionHarness h;
    h.resumeToken = "t";
    h.start();
    h.welcome(true, 6);
    h.received();
    h.run([&] { return h.session->stop(); });
    auto controls = h.receivedControls();
    // No key is down this time, so only lease.release and bye are sent.
    ASSERT_EQ(controls.size(), 2u);
    // stop() gives "closed" as the reason, together with the epoch from the welcome.
    EXPECT_EQ(controls[0].dump(), R"({"epoch":6,"reason":"closed","type":"lease.release","v":1})");
    // Two stops emit one closed.
    h.run([&] { return h.session->stop(); });
    const auto kinds = h.kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), EK::closed), 1);
}

TEST(ZentLiveSessionTest, StopBeforeTheWelcomeSendsNothing) {
    LiveSessionHarness h;
    h.start();
    h.received();
    h.run([&] { return h.session->stop(); });
    // Until the welcome there is no talk to end, so no bye frame is sent; closing the relay is
    // enough.
    EXPECT_TRUE(h.received().empty());
    EXPECT_EQ(h.relay->closes, (std::vector<std::pair<int, std::string>>{{1000, "bye"}}));
    EXPECT_EQ(h.closedReason(), LiveCloseReason::of(CK::byUser));
}

TEST(ZentLiveSessionTest, TheDrainOfARelayThatStopsReadingEndsAtItsLimit) {
    LiveSessionHarness h;
    h.start();
    h.welcome();
    h.received();
    // A weak reference shows whether something other than the test still keeps the session alive.
    std::weak_ptr<ZentLiveSession> weak = h.session;
    h.relay->stall = true;
    h.run([&] { return h.session->stop(); });
    // The user's close is reported at once, although the bye frame is stuck in the relay.
    EXPECT_EQ(h.closedReason(), LiveCloseReason::of(CK::byUser));
    h.session.reset();            // the owner lets go after `closed`
    EXPECT_FALSE(weak.expired()); // the sender still tries to hand over the bye
    EXPECT_TRUE(h.relay->closes.empty());
    // 4.9 s and then 0.1 s add up to the 5 s limit: the relay is still open just before it and
    // closed once it is reached.
    h.advance(4900ms);
    EXPECT_TRUE(h.relay->closes.empty());
    h.advance(100ms);
    h.queue.drain();
    EXPECT_EQ(h.relay->closes, (std::vector<std::pair<int, std::string>>{{1000, "bye"}}));
    // With the drain over, the sender lets go of the last reference and the session is destroyed.
    EXPECT_TRUE(weak.expired());
}

namespace {

// RFB numbers are big-endian, so the high byte goes first: 1920 is 0x0780 and is written as 07 80.
void liveSessionPut16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

/// ServerInit of a 32-bit true-colour desk.
Bytes liveSessionServerInit(unsigned w, unsigned h) {
    Bytes b;
    liveSessionPut16(b, w);
    liveSessionPut16(b, h);
    // The 16 bytes of the RFB pixel format: 32 bits per pixel, depth 24, little-endian, true
    // colour, a maximum of 255 for each colour, shifts of 16, 8 and 0, and three bytes of padding.
    b.insert(b.end(), {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0});
    // The name's length as four bytes, then its four characters; the two must agree or the client
    // would wait for more bytes or misread what follows.
    b.insert(b.end(), {0, 0, 0, 4, 'd', 'e', 's', 'k'});
    return b;
}

} // namespace

TEST(ZentLiveSessionTest, ScreenBytesFlowBothWaysAndKeepControlPointsAtTheCentre) {
    LiveSessionHarness h;
    h.resumeToken = "t";
    h.start();
    h.welcome(true, 2);
    h.received();
    const std::string banner = "RFB 003.008\n";
    h.fromDaemon(FT::rfb, Bytes(banner.begin(), banner.end()));
    auto answer = h.received();
    ASSERT_EQ(answer.size(), 1u);
    // The client answers the version banner with the same version, byte for byte.
    EXPECT_EQ(answer[0], (LiveOpenedFrame{FT::rfb, Bytes(banner.begin(), banner.end())}));
    // One security type is offered, type 1, which means no authentication.
    h.fromDaemon(FT::rfb, Bytes{1, 1});
    // The security result: four zero bytes mean success. The client now expects ServerInit, which
    // creates the framebuffer.
    h.fromDaemon(FT::rfb, Bytes{0, 0, 0, 0});
    h.fromDaemon(FT::rfb, liveSessionServerInit(1920, 1080));
    std::shared_ptr<LiveFramebuffer> framebuffer;
    h.run([&]() -> Async<void> { framebuffer = co_await h.session->framebuffer(); });
    ASSERT_TRUE(framebuffer);
    EXPECT_EQ(framebuffer->width(), 1920);
    EXPECT_EQ(framebuffer->height(), 1080);
    for (const auto& frame : h.received())
        EXPECT_EQ(frame.type, FT::rfb); // the client's answers and its first update request

    // One raw 1 x 1 rectangle: the update is applied and reported.
    Bytes update{0, 0, 0, 1};
    liveSessionPut16(update, 0);
    liveSessionPut16(update, 0);
    liveSessionPut16(update, 1);
    liveSessionPut16(update, 1);
    // Encoding 0 is raw, so the rectangle's single 32-bit pixel follows directly as four bytes.
    update.insert(update.end(), {0, 0, 0, 0, 1, 2, 3, 0});
    h.fromDaemon(FT::rfb, update);
    EXPECT_EQ(h.events.back(), SessionEvent::of(EK::frameUpdated));
    RFBClient::Stats stats;
    h.run([&]() -> Async<void> { stats = co_await h.session->decodeStats(); });
    EXPECT_EQ(stats.updates, 1);
    h.received();

    h.run([&] { return h.session->keepControl(); });
    h.advance(30ms);
    auto pointer = h.received();
    ASSERT_EQ(pointer.size(), 1u);
    // A pointer event (type 5) with no button pressed, at 0x03c0 = 960 and 0x021c = 540, the
    // middle of 1920 x 1080. Keeping control therefore clicks nothing.
    EXPECT_EQ(pointer[0].payload, (Bytes{5, 0, 0x03, 0xc0, 0x02, 0x1c}));
}

TEST(ZentLiveSessionTest, APasteLongerThanOneFrameLeavesInPiecesInOrder) {
    // A paste is the clipboard (8 + n bytes) and the four keys of the chord (32 bytes) in one batch.
    struct Case {
        std::size_t textBytes;
        std::vector<std::size_t> frames;
    };
    // 65479 bytes of text make 8 + 65479 + 32 = 65519, which just fits one frame. One more byte
    // leaves a second frame of 1 byte, and 65536 gives 65576, or 65519 and 57.
    const Case cases[] = {
        {65479, {65519}},
        {65480, {65519, 1}},
        {65536, {65519, 57}},
    };
    for (const auto& c : cases) {
        LiveSessionHarness h;
        h.resumeToken = "t";
        h.start();
        // Only a holder may paste, so the session has to resume the lease first.
        h.welcome(true, 2);
        h.received();
        h.run([&] { return h.session->paste(std::string(c.textBytes, 'a'), false); });
        // One tick is enough for all pieces: they are parts of one batch and not separate batches
        // a tick apart.
        h.advance(30ms);
        std::vector<std::size_t> sizes;
        Bytes joined;
        for (const auto& frame : h.received()) {
            EXPECT_EQ(frame.type, FT::rfb);
            sizes.push_back(frame.payload.size());
            // Joining the pieces in order of arrival must give back the original messages, as the
            // RFB stream knows nothing of frame borders.
            joined.insert(joined.end(), frame.payload.begin(), frame.payload.end());
        }
        EXPECT_EQ(sizes, c.frames) << c.textBytes;
        ASSERT_EQ(joined.size(), 8 + c.textBytes + 32);
        const auto n = static_cast<std::uint32_t>(c.textBytes);
        // Clipboard message type 6, three padding bytes and the text length in big-endian order;
        // for 65536 the length bytes are 0, 1, 0, 0.
        EXPECT_EQ(Bytes(joined.begin(), joined.begin() + 8),
                  (Bytes{6, 0, 0, 0, static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                         static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)}));
        // 4 is the type byte of an RFB key event, found right after the 8-byte header and the
        // text. The clipboard must arrive before the chord, or the desk would paste its old
        // content.
        EXPECT_EQ(joined[8 + c.textBytes], 4) << "the chord follows the text";
    }
}
