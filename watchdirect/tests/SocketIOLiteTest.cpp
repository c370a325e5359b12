/*
 * Checks the small Socket.IO client that makes one remote call over a text socket. The first tests
 * call its pure helpers directly: the URL derivation, the packet texts and the reading of
 * acknowledgements. The others run whole calls through LiteCall, which feeds scripted frames to
 * the client on a main queue with a hand-driven clock, then compare the result, the frames sent
 * and the closing of the socket. Because time moves only when a test advances it, timeouts and
 * cancellations are tested without real waiting.
 */
#include "watchdirect/SocketIOLite.hpp"

#include "DirectTestSupport.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::watchdirect;
using namespace zentrova::watchdirect::directtest;
using namespace std::chrono_literals;
using Code = SocketIOLiteError::Code;

namespace {

// In Socket.IO framing 4 is a message, 3 an acknowledgement and the last 1 the id of the call. The
// escaped slash checks that the result is JSON-decoded, to "done / ok".
const std::string liteAck = R"(431[{"ok":true,"result":"done \/ ok"}])";

// One call with everything it runs on. The sleeper refers to the clock, so the clock is declared
// first, and the call's body captures this, so the object has to stay in place until the run ends.
struct LiteCall {
    platform::MainQueue queue;
    platform::ManualClock clock;
    platform::ManualSleeper sleeper{clock};
    std::shared_ptr<ScriptedSocket> socket;
    std::shared_ptr<Ran<std::string>> ran;

    // Construction only queues the call. Nothing reaches the socket until a test runs the queue,
    // which leaves room to cancel beforehand.
    explicit LiteCall(std::vector<std::string> frames, double timeout = 30,
                      const char* server = "https://relay.example/base/")
        : socket(std::make_shared<ScriptedSocket>(std::move(frames))) {
        auto url = *platform::Url::parse(server);
        ran = start<std::string>(queue, [this, url, timeout]() {
            return SocketIOLite::rpcCall(url, "tok/en", "sess:permission", "sealed/params", timeout,
                                         "watchos/1.0.0", socket, sleeper);
        });
    }
    bool finish() {
        return queue.runUntil([&] { return ran->done; });
    }
};

// Gives the code of the error the run ended with. An error of another type is not caught here and
// fails the test by itself.
Code liteFailure(const LiteCall& call) {
    try {
        rethrowIfFailed(*call.ran);
    } catch (const SocketIOLiteError& e) {
        return e.code;
    }
    // Reached only when the run holds no error; the code returned next merely satisfies the
    // signature, as the test has already failed.
    ADD_FAILURE() << "the call did not fail with a SocketIOLiteError";
    return Code::malformed;
}

// An empty text can mean an error without detail or no error at all, so the tests check
// liteFailure first.
std::string liteDetail(const LiteCall& call) {
    try {
        rethrowIfFailed(*call.ran);
    } catch (const SocketIOLiteError& e) {
        return e.detail;
    }
    return "";
}

} // namespace

// The rows fix how the URL is formed: http becomes ws and https becomes wss, the query is
// replaced, and user, port and base path stay. Just one trailing slash is taken off before the
// path is appended, so "/api/" gives "/api/v1/updates/" while "//" gives "//v1/updates/".
TEST(SocketIOLiteTest, RealtimeURLBelowTheServerURL) {
    struct Case {
        const char* server;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"HTTPS://relay.example/api/?x=1", "wss://relay.example/api/v1/updates/?EIO=4&transport=websocket"},
        {"https://relay.example", "wss://relay.example/v1/updates/?EIO=4&transport=websocket"},
        {"https://relay.example/", "wss://relay.example/v1/updates/?EIO=4&transport=websocket"},
        {"https://relay.example//", "wss://relay.example//v1/updates/?EIO=4&transport=websocket"},
        {"wss://user@relay.example:8443/r",
         "wss://user@relay.example:8443/r/v1/updates/?EIO=4&transport=websocket"},
        {"http://127.0.0.1:9000/", "ws://127.0.0.1:9000/v1/updates/?EIO=4&transport=websocket"},
        {"ws://localhost:9000", "ws://localhost:9000/v1/updates/?EIO=4&transport=websocket"},
        // The token must not travel in the clear to a host that is not this machine.
        {"http://relay.example/", std::nullopt},
        {"ws://10.0.0.2/", std::nullopt},
        {"file:///tmp/relay", std::nullopt},
        {"mailto:someone@example.com", std::nullopt},
    };
    for (const auto& c : cases) {
        auto url = platform::Url::parse(c.server);
        if (!url) { // no URL at all: nothing to derive either
            EXPECT_FALSE(c.expected) << c.server;
            continue;
        }
        auto engine = SocketIOLite::engineURL(*url);
        EXPECT_EQ(engine ? std::optional<std::string>(engine->string()) : std::nullopt, c.expected)
            << c.server;
    }
}

TEST(SocketIOLiteTest, PacketsAndTheirReadings) {
    // The texts are compared character by character, so the order of the keys and the escaped
    // slashes are part of what is expected.
    EXPECT_EQ(
        SocketIOLite::connectPacket("a/b", "watchos/1.0.0"),
        R"(40{"appState":"background","clientType":"user-scoped","peltoClient":"watchos\/1.0.0","token":"a\/b"})");
    // The 1 after 42 is the call's id, which the answer repeats as 431.
    EXPECT_EQ(SocketIOLite::eventPacket("s1:abort", "x/y="),
              R"(421["rpc-call",{"method":"s1:abort","params":"x\/y="}])");

    // Only an object with a string under "message" yields its own reason; a number, an array,
    // broken JSON and empty text all fall back to "refused".
    const std::vector<std::pair<std::string, std::string>> reasons{
        {R"({"message":"Invalid authentication token"})", "Invalid authentication token"},
        {R"({"message":7})", "refused"},
        {R"(["message"])", "refused"},
        {"not json", "refused"},
        {"", "refused"},
    };
    for (const auto& [payload, reason] : reasons)
        EXPECT_EQ(SocketIOLite::message(payload), reason) << payload;

    struct AckCase {
        const char* payload;
        std::optional<std::string> result;
        Code failure;
        std::string detail;
    };
    // A payload without an object as its first array element is malformed. Once there is such an
    // object, anything but a true "ok" with a string result is an rpc failure, so "ok":"true"
    // counts as refused, and an error that is not a string gives the default text. In rows with a
    // result the failure code is unused.
    const std::vector<AckCase> acks{
        {R"([{"ok":true,"result":"r"}])", "r", Code::malformed, ""},
        {R"([{"ok":true,"result":"r"},{"more":1}])", "r", Code::malformed, ""},
        {R"([])", std::nullopt, Code::malformed, ""},
        {R"(["x"])", std::nullopt, Code::malformed, ""},
        {R"({"ok":true})", std::nullopt, Code::malformed, ""},
        {"nope", std::nullopt, Code::malformed, ""},
        {R"([{"ok":true}])", std::nullopt, Code::rpc, "RPC call failed"},
        {R"([{"ok":true,"result":5}])", std::nullopt, Code::rpc, "RPC call failed"},
        {R"([{"ok":false,"error":"Machine not available"}])", std::nullopt, Code::rpc,
         "Machine not available"},
        {R"([{"ok":"true","result":"r","error":7}])", std::nullopt, Code::rpc, "RPC call failed"},
    };
    for (const auto& c : acks) {
        try {
            // Both ways of going wrong are caught: a return where a failure was expected differs
            // from the empty optional, and a throw where a result was expected fails the check in
            // the handler.
            EXPECT_EQ(SocketIOLite::parseAck(c.payload), c.result) << c.payload;
        } catch (const SocketIOLiteError& e) {
            EXPECT_FALSE(c.result) << c.payload;
            EXPECT_EQ(e.code, c.failure) << c.payload;
            EXPECT_EQ(e.detail, c.detail) << c.payload;
        }
    }
}

TEST(SocketIOLiteTest, TheLoopAnswersOnlyWhatIsItsOwn) {
    struct Case {
        const char* name;
        std::vector<std::string> frames;
        std::vector<std::string> sentAfterConnect; // what follows the URL check, in order
    };
    const std::string connect = SocketIOLite::connectPacket("tok/en", "watchos/1.0.0");
    const std::string event = SocketIOLite::eventPacket("sess:permission", "sealed/params");
    // In the ping row "2" is answered by "3" even before the open, "0{}" by the connect packet and
    // "40" by the event. A second open repeats the connect only while no "40" has come; once the
    // event is out, both are ignored, yet pings are still answered. An acknowledgement with id 2
    // belongs to another call and must not end this one.
    const std::vector<Case> cases{
        {"plain exchange", {R"(0{"sid":"x"})", "40", liteAck}, {connect, event}},
        {"ping before open", {"2", "0{}", "40{\"sid\":\"s\"}", liteAck}, {"3", connect, event}},
        {"two opens, two connects", {"0{}", "0{}", "40", liteAck}, {connect, connect, event}},
        {"late open and connect ignored", {"0{}", "40", "0{}", "40", "2", liteAck}, {connect, event, "3"}},
        {"other ids, events and disconnects ignored",
         {"0{}", "40", R"(432[{"ok":true,"result":"no"}])", R"(42["update",{}])", "41", "6", liteAck},
         {connect, event}},
    };
    for (const auto& c : cases) {
        LiteCall call(c.frames);
        ASSERT_TRUE(call.finish()) << c.name;
        ASSERT_FALSE(call.ran->error) << c.name;
        EXPECT_EQ(call.ran->value, "done / ok") << c.name;
        // Comparing the whole list also shows that ignored frames drew no answer.
        EXPECT_EQ(call.socket->sent, c.sentAfterConnect) << c.name;
        ASSERT_EQ(call.socket->opened.size(), 1u) << c.name;
        EXPECT_EQ(call.socket->opened[0].string(),
                  "wss://relay.example/base/v1/updates/?EIO=4&transport=websocket");
        EXPECT_GE(call.socket->closes, 1) << c.name;
    }
}

TEST(SocketIOLiteTest, TheLoopsEndings) {
    struct Case {
        const char* name;
        std::vector<std::string> frames;
        Code code;
        std::string detail;
    };
    // Each script stops at the frame that should end the call. A connect error counts even after
    // the event was sent, and "1" is the Engine.IO close, which gives the same code as a lost
    // connection.
    const std::vector<Case> cases{
        {"connect error with a reason",
         {"0{}", R"(44{"message":"Invalid authentication token"})"},
         Code::connectRejected,
         "Invalid authentication token"},
        {"connect error without a payload", {"0{}", "44"}, Code::connectRejected, "refused"},
        {"connect error after the event",
         {"0{}", "40", R"(44{"message":"late"})"},
         Code::connectRejected,
         "late"},
        {"engine close", {"0{}", "40", "1"}, Code::closed, ""},
        {"refused call", {"0{}", "40", R"(431[{"ok":false,"error":"boom"}])"}, Code::rpc, "boom"},
        {"unreadable ack", {"0{}", "40", "431{}"}, Code::malformed, ""},
        {"connection ends", {"0{}"}, Code::closed, ""},
    };
    for (const auto& c : cases) {
        LiteCall call(c.frames);
        // Picks out the last row alone; the engine close row expects the same code but has three
        // frames and ends by itself.
        if (c.code == Code::closed && c.frames.size() == 1) {
            // Nothing more comes: the socket is closed from outside while the receive waits.
            ASSERT_TRUE(call.queue.runUntil([&] { return call.socket->waitingReceives == 1; })) << c.name;
            call.socket->close();
        }
        ASSERT_TRUE(call.finish()) << c.name;
        EXPECT_EQ(liteFailure(call), c.code) << c.name;
        EXPECT_EQ(liteDetail(call), c.detail) << c.name;
        EXPECT_GE(call.socket->closes, 1) << c.name;
    }
}

TEST(SocketIOLiteTest, AnUnsafeOrUnknownServerTouchesNoSocket) {
    for (const char* server : {"http://relay.example/", "ftp://relay.example/"}) {
        // The script would lead to a successful call, so an empty record shows that the URL was
        // turned down before the socket was used. It is not even closed.
        LiteCall call({"0{}", "40", liteAck}, 30, server);
        ASSERT_TRUE(call.finish());
        EXPECT_EQ(liteFailure(call), Code::invalidURL) << server;
        EXPECT_TRUE(call.socket->opened.empty()) << server;
        EXPECT_TRUE(call.socket->sent.empty()) << server;
        EXPECT_EQ(call.socket->closes, 0) << server;
    }
}

TEST(SocketIOLiteTest, TheTimeLimitClosesTheSocket) {
    // The server never acknowledges: the call ends at its limit with the socket closed.
    LiteCall waiting({"0{}", "40"}, 5);
    // Once a receive waits, both frames have been consumed, so the clock moves only after the
    // event was sent.
    ASSERT_TRUE(waiting.queue.runUntil([&] { return waiting.socket->waitingReceives == 1; }));
    EXPECT_FALSE(waiting.ran->done);
    waiting.sleeper.advance(5s);
    ASSERT_TRUE(waiting.finish());
    EXPECT_EQ(liteFailure(waiting), Code::timeout);
    EXPECT_GE(waiting.socket->closes, 1);
    // The limit is slept through once and in full, not in slices.
    EXPECT_EQ(waiting.sleeper.requested(), (std::vector<std::chrono::nanoseconds>{5s}));

    // A limit of 0, or one that is no number of seconds, times out without any clock moving.
    for (double limit : {0.0, -3.0, std::nan("")}) {
        // The script holds no acknowledgement, so the time limit alone can end this call.
        LiteCall zero({"0{}", "40"}, limit);
        ASSERT_TRUE(zero.finish()) << limit;
        EXPECT_EQ(liteFailure(zero), Code::timeout) << limit;
        EXPECT_GE(zero.socket->closes, 1) << limit;
    }
    // A fraction of a second survives the conversion. A finite limit too large for a nanosecond
    // count is capped at the maximum, while infinity becomes 0 and so times out at once.
    EXPECT_EQ(SocketIOLite::limit(1.5), 1500ms);
    EXPECT_EQ(SocketIOLite::limit(1e300), std::chrono::nanoseconds::max());
    EXPECT_EQ(SocketIOLite::limit(std::numeric_limits<double>::infinity()), std::chrono::nanoseconds(0));
}

TEST(SocketIOLiteTest, CancellingTheCallerClosesTheSocket) {
    LiteCall call({"0{}", "40"}, 60);
    // The call has to be waiting for its answer here. With a limit of 60 seconds and a clock that
    // never moves, only the cancellation can end it.
    ASSERT_TRUE(call.queue.runUntil([&] { return call.socket->waitingReceives == 1; }));
    call.ran->handle.cancel();
    ASSERT_TRUE(call.finish());
    ASSERT_TRUE(call.ran->error);
    EXPECT_GE(call.socket->closes, 1);
    // It ends with the cancellation or the closed socket's failure, whichever came first.
    try {
        // Any other type of error escapes both handlers and fails the test.
        rethrowIfFailed(*call.ran);
    } catch (const platform::CancellationError&) {
    } catch (const SocketIOLiteError& e) {
        EXPECT_EQ(e.code, Code::closed);
    }
}

TEST(SocketIOLiteTest, ACallCancelledBeforeItBeginsOpensNothing) {
    // The script includes the acknowledgement, so without the cancellation this call would
    // succeed.
    LiteCall call({"0{}", "40", liteAck});
    call.ran->handle.cancel(); // before the queue has run the call at all
    ASSERT_TRUE(call.finish());
    EXPECT_TRUE(call.ran->error);
    EXPECT_TRUE(call.socket->opened.empty());
    EXPECT_TRUE(call.socket->sent.empty());
}
