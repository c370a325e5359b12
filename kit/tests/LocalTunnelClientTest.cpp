// The tunnel client against a scripted computer: parameters and envelopes, header rules, body codings
// (with the Base64 text measured before it is decoded), streamed bodies that are always closed, stream
// reads, writes and upgrades, and the gates the calls pass through.

#include "kit/LocalPreview/LocalTunnelClient.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/LocalPreview/LocalTunnelError.hpp"
#include "platform/Json.hpp"
#include "platform/compression/Zlib.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <deque>

namespace zentrova::kit {
namespace {

using platform::Async;
using platform::Bytes;
using platform::Json;

/// A computer that answers each tunnel call from a script and records what was sent.
class ScriptedTunnelComputer final : public LocalTunnelTransport {
public:
    // Parameters are kept parsed, so tests compare them as JSON values whatever the order of keys
    // in the text.
    struct Sent {
        std::string method;
        Json params;
    };
    /// The reply to a call; throwing is a failure of the channel.
    std::function<Json(const Sent&)> answer = [](const Sent&) { return Json{{"success", true}}; };
    /// When set, calls wait for it before answering.
    std::optional<platform::OneShotEvent> hold;
    // Calls are recorded as they arrive, before any waiting, so a held call is already listed
    // here.
    std::vector<Sent> sent;
    int inCall = 0;
    int mostInCall = 0;

    Async<Bytes> call(std::string method, std::string paramsJSON) override {
        sent.push_back({method, Json::parse(paramsJSON)});
        // A copy is needed: while this call waits on hold, another may append to `sent` and move
        // its elements.
        auto request = sent.back();
        ++inCall;
        // The peak is kept apart because inCall falls back as calls finish, and a test reads the
        // peak after everything has ended.
        mostInCall = std::max(mostInCall, inCall);
        if (hold)
            co_await hold->wait();
        --inCall;
        // A script that throws ends the call with that exception, which is how tests play a broken
        // channel.
        auto text = answer(request).dump();
        co_return Bytes(text.begin(), text.end());
    }
    std::vector<std::string> methods() const {
        std::vector<std::string> out;
        for (const auto& s : sent)
            out.push_back(s.method);
        return out;
    }
};

class LocalTunnelClientTest : public ::testing::Test {
protected:
    // Runs one client call on the test's queue until it finishes and hands back either its value
    // or its exception. The exception is caught inside the coroutine, so the test can look at it
    // afterwards as plain data.
    template <typename T>
    std::pair<std::optional<T>, std::exception_ptr> outcome(std::function<Async<T>()> operation) {
        std::optional<T> value;
        std::exception_ptr error;
        platform::runToCompletion(queue, [&]() -> Async<void> {
            try {
                value = co_await operation();
            } catch (...) {
                error = std::current_exception();
            }
        });
        return {std::move(value), error};
    }
    // No error and an error of another type both give nullopt, so a comparison with an expected
    // tunnel error fails for either.
    std::optional<LocalTunnelError> tunnelError(const std::exception_ptr& error) {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const LocalTunnelError& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
    std::int64_t inFlight() {
        // -1 cannot be a real count, so it shows up if the coroutine did not assign a value.
        std::int64_t n = -1;
        platform::runToCompletion(queue, [&]() -> Async<void> { n = co_await gate->inFlight(); });
        return n;
    }

    // Declared first because the gate and the client are built with its executor; members are
    // destroyed in reverse order, so the queue also goes last.
    platform::MainQueue queue;
    std::shared_ptr<ScriptedTunnelComputer> computer = std::make_shared<ScriptedTunnelComputer>();
    // Eight places are more than the four stream reads allowed at once, so the read limit shows up
    // on its own in the test with five reads.
    std::shared_ptr<LocalTunnelGate> gate = LocalTunnelGate::make(8, queue.executor());
    std::shared_ptr<LocalTunnelClient> client = LocalTunnelClient::make(computer, gate, queue.executor());
};

Json shareJsonFor(std::int64_t port) {
    return {{"shareId", "sh"},     {"port", port},     {"host", "127.0.0.1"}, {"title", "t"},
            {"createdAt", 1},      {"expiresAt", 2},   {"maxBytes", 3},       {"requests", 0},
            {"bytesFromPhone", 0}, {"bytesToPhone", 0}};
}

TEST_F(LocalTunnelClientTest, ManagementCallsSendOnlyWhatIsGivenAndReadTheirReplies) {
    // Each method gets the reply shape its reader needs, and the share echoes the requested port.
    // The unshare reply carries success alone, which the end of this test relies on.
    computer->answer = [](const ScriptedTunnelComputer::Sent& s) -> Json {
        Json state{{"epoch", "e"}, {"revision", 1}, {"shares", Json::array()}};
        if (s.method == "local-share-port")
            return {{"success", true}, {"share", shareJsonFor(s.params["port"])}, {"state", state}};
        if (s.method == "local-list-listening")
            return {{"success", true}, {"listeners", Json::array()}};
        if (s.method == "local-unshare-port")
            return {{"success", true}};
        Json reply = state;
        reply["success"] = true;
        return reply;
    };
    auto [grant, e1] = outcome<LocalShareGrant>([&] { return client->share(3000, std::string("")); });
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->share.port, 3000);
    // An empty title counts as not given and is left out of the parameters.
    EXPECT_EQ(computer->sent.back().params, (Json{{"port", 3000}}));
    // A lifetime of 0 is a given value and is sent; only absent options disappear.
    outcome<LocalShareGrant>([&] { return client->share(3000, "App", "s-1", 0, 1024); });
    EXPECT_EQ(
        computer->sent.back().params,
        (Json{
            {"port", 3000}, {"title", "App"}, {"sessionId", "s-1"}, {"ttlSeconds", 0}, {"maxBytes", 1024}}));

    outcome<std::vector<LocalListener>>(
        [&] { return client->listListening(std::vector<std::int64_t>{}, std::string("relative")); });
    // An empty process list and a path that is not absolute are both left out, leaving an empty
    // object.
    EXPECT_EQ(computer->sent.back().params, Json::object());
    outcome<std::vector<LocalListener>>(
        [&] { return client->listListening(std::vector<std::int64_t>{7}, std::string("/p")); });
    EXPECT_EQ(computer->sent.back().params, (Json{{"rootPids", {7}}, {"projectDir", "/p"}}));

    auto [snapshot, e2] = outcome<LocalShareSnapshot>([&] { return client->shareSnapshot(); });
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(computer->sent.back().method, "local-list-shares");

    // unshare expects the remaining shares in the reply. A bare success lacks them, so the call
    // fails as malformed even though the computer agreed.
    auto [none, e3] = outcome<LocalShareSnapshot>([&] { return client->unshare("sh"); });
    EXPECT_EQ(tunnelError(e3), LocalTunnelError::malformedResponse());
}

TEST_F(LocalTunnelClientTest, EnvelopesAndChannelFailuresBecomeTunnelErrors) {
    // A refusal without a code becomes "unknown" with an empty message, but a code of the wrong
    // type makes the whole reply malformed. The success field has to be present and a real
    // boolean.
    struct Case {
        const char* reply;
        LocalTunnelError expected;
    } cases[] = {
        {R"({"success":false})", LocalTunnelError::remote("unknown", "")},
        {R"({"success":false,"code":"share_expired","message":"gone"})",
         LocalTunnelError::remote("share_expired", "gone")},
        {R"({"success":"yes"})", LocalTunnelError::malformedResponse()},
        {R"({"ok":true})", LocalTunnelError::malformedResponse()},
        {R"(not json)", LocalTunnelError::malformedResponse()},
        {R"({"success":false,"code":7})", LocalTunnelError::malformedResponse()},
    };
    for (const auto& c : cases) {
        try {
            LocalTunnelClient::decodeReply(Bytes(c.reply, c.reply + std::strlen(c.reply)));
            ADD_FAILURE() << c.reply;
        } catch (const LocalTunnelError& e) {
            EXPECT_EQ(e, c.expected) << c.reply;
        }
    }
    // Any exception of the channel becomes a transport error whose message still contains the
    // original text.
    computer->answer = [](const ScriptedTunnelComputer::Sent&) -> Json {
        throw std::runtime_error("socket closed");
    };
    auto [none, error] = outcome<LocalShareSnapshot>([&] { return client->shareSnapshot(); });
    auto tunnel = tunnelError(error);
    ASSERT_TRUE(tunnel);
    EXPECT_EQ(tunnel->code, LocalTunnelError::Code::transport);
    EXPECT_NE(tunnel->message.find("socket closed"), std::string::npos);
}

TEST_F(LocalTunnelClientTest, CancelledTasksStillSendTheCleanUpCallsOnly) {
    // Each body runs in a task that is cancelled while it waits, and then makes its call.
    platform::ManualClock clock;
    // The test does not advance this clock, so the one-hour sleep can end only through
    // cancellation.
    platform::ManualSleeper sleeper(clock);
    auto sentBy = [&](std::function<Async<void>()> body) {
        auto task = platform::Runtime::spawn(queue.executor(), [body, &sleeper]() -> Async<void> {
            co_await sleeper.sleepUnlessCancelled(std::chrono::hours(1));
            // A cancelled task that goes on to clean up lets its awaits continue.
            co_await boost::asio::this_coro::throw_if_cancelled(false);
            // The body's own failure is swallowed, because this test looks at what was sent and
            // not at how the call ended.
            try {
                co_await body();
            } catch (...) {
            }
        });
        // The first drain brings the task to its sleep, so that cancel finds it waiting; the
        // second lets it wake and run its body to the end.
        queue.drain();
        task.cancel();
        queue.drain();
        EXPECT_TRUE(task.isFinished());
    };
    sentBy([&]() -> Async<void> { co_await client->shareSnapshot(); });
    // An ordinary call made by a cancelled task stops before it reaches the computer. The two
    // closing calls below do go out, so shares and streams are not left open there.
    EXPECT_TRUE(computer->sent.empty());
    sentBy([&]() -> Async<void> { co_await client->unshare("sh"); });
    sentBy([&]() -> Async<void> { co_await client->closeStream("st"); });
    EXPECT_EQ(computer->methods(), (std::vector<std::string>{"local-unshare-port", "local-stream-close"}));
}

TEST_F(LocalTunnelClientTest, HeaderRulesInBothDirections) {
    // Names are lowered first, so "Accept" and "accept" meet in one entry. Repeated values are
    // joined with a comma, cookies with a semicolon.
    EXPECT_EQ(
        LocalTunnelClient::headerObject({{"Accept", "a"}, {"accept", "b"}, {"Cookie", "x"}, {"cookie", "y"}}),
        (Json{{"accept", "a, b"}, {"cookie", "x; y"}}));
    // A row needs a name and a value: {"a"} and {} are dropped, and the third element of {"b",
    // "c", "d"} is ignored.
    auto list = LocalTunnelClient::headerList({{"a"}, {"b", "c", "d"}, {}});
    EXPECT_EQ(list, (std::vector<LocalHeader>{{"b", "c"}}));
}

TEST_F(LocalTunnelClientTest, BodyFieldsAreMeasuredDecodedAndInflatedWithinOneMebibyte) {
    // Leaves bodyEncoding out when none is given, which the client reads as plain Base64.
    auto field = [](std::string body, std::optional<std::string> encoding = std::nullopt) {
        Json reply{{"body", std::move(body)}};
        if (encoding)
            reply["bodyEncoding"] = *encoding;
        return reply;
    };
    const auto bodyError = [](const Json& reply) -> std::optional<LocalTunnelError> {
        try {
            LocalTunnelClient::bodyField(reply);
        } catch (const LocalTunnelError& e) {
            return e;
        }
        return std::nullopt;
    };
    // Exactly the largest body allowed, 1024 * 1024 bytes. Repeating one byte makes it compress to
    // very little, so the deflate rows test the inflated size and not the length of the text.
    const Bytes mebibyte(1048576, 'z');
    auto deflated = [](const Bytes& bytes) {
        return Base64Coding::encode(
            platform::compression::Zlib::deflate(bytes, platform::compression::Framing::raw, 1 << 22));
    };
    EXPECT_EQ(LocalTunnelClient::bodyField(field(deflated(mebibyte), "deflate-raw")), mebibyte);
    EXPECT_EQ(bodyError(field(deflated(Bytes(1048577, 'z')), "deflate-raw")),
              LocalTunnelError::malformedResponse());
    EXPECT_EQ(LocalTunnelClient::bodyField(field(Base64Coding::encode(mebibyte))), mebibyte);
    // Base64 turns each started group of 3 bytes into 4 characters, so 1048576 and 1048577 bytes
    // both give 349526 * 4 = 1398104. The extra byte passes the check on text length and has to be
    // caught after decoding.
    EXPECT_EQ(bodyError(field(Base64Coding::encode(Bytes(1048577, 'z')), "identity")),
              LocalTunnelError::malformedResponse());
    EXPECT_EQ(bodyError(field("AAAA", "gzip")), LocalTunnelError::unsupportedEncoding("gzip"));
    // An empty body needs no decoding, so its unknown coding is not an error. With content, as in
    // the row above, it is.
    EXPECT_EQ(LocalTunnelClient::bodyField(field("", "gzip")), Bytes{});
    EXPECT_EQ(LocalTunnelClient::bodyField(Json::object()), Bytes{});
    // Decoding is strict: a trailing line break makes the text invalid.
    EXPECT_EQ(bodyError(field("AQI=\n")), LocalTunnelError::malformedResponse());
    // Valid Base64 is not enough here; the bytes have to inflate as well.
    EXPECT_EQ(bodyError(field("bm90IGRlZmxhdGU=", "deflate-raw")), LocalTunnelError::malformedResponse());

    // A text longer than the Base64 of 1 MiB (1398104 characters) is refused without being decoded,
    // also when it is well-formed Base64 whose bytes would inflate to little.
    int decoded = 0;
    // Stands in for the real decoder and counts its runs, so the test can tell a refusal before
    // decoding from one after it.
    const LocalTunnelClient::Base64Decoder counting = [&decoded](std::string_view text) {
        ++decoded;
        return Base64Coding::decode(text);
    };
    // 1398105 is also no multiple of 4, but 1398108 is, so that row can be refused for its length
    // alone.
    for (std::size_t length : {1398105u, 1398108u, 4000000u})
        for (const char* coding : {"identity", "deflate-raw"}) {
            try {
                LocalTunnelClient::bodyField(field(std::string(length, 'A'), coding), counting);
                ADD_FAILURE() << length;
            } catch (const LocalTunnelError& e) {
                EXPECT_EQ(e, LocalTunnelError::malformedResponse()) << length;
            }
        }
    EXPECT_EQ(decoded, 0);
    const auto exact = Base64Coding::encode(mebibyte);
    ASSERT_EQ(exact.size(), 1398104u);
    EXPECT_EQ(LocalTunnelClient::bodyField(field(exact), counting), mebibyte);
    // The longest allowed text does reach the decoder, once, which shows that the count of 0 above
    // was not due to an unused decoder.
    EXPECT_EQ(decoded, 1);
}

TEST_F(LocalTunnelClientTest, RequestsSendTheirPartsAndReadResponses) {
    computer->answer = [](const ScriptedTunnelComputer::Sent& s) -> Json {
        if (s.method == "local-http-request")
            return {{"success", true}, {"status", 204}, {"headers", Json::array()}};
        return {{"success", true}};
    };
    auto [response, e1] = outcome<LocalHTTPResponse>([&] {
        return client->request("sh", "GET", "/", {{"Accept", "*/*"}}, Bytes{}, std::string(""));
    });
    ASSERT_TRUE(response);
    // An answer with just a status and headers gives empty text and body, no further data and no
    // stream.
    EXPECT_EQ(*response, (LocalHTTPResponse{204, "", {}, std::nullopt, {}, false, std::nullopt}));
    // The empty body is left out, while the empty publicOrigin is sent because it was given. The
    // next request gives no origin and has no such key.
    EXPECT_EQ(computer->sent.back().params, (Json{{"shareId", "sh"},
                                                  {"method", "GET"},
                                                  {"path", "/"},
                                                  {"headers", {{"accept", "*/*"}}},
                                                  {"acceptTransfer", {"deflate-raw"}},
                                                  {"publicOrigin", ""}}));
    outcome<LocalHTTPResponse>([&] { return client->request("sh", "POST", "/p", {}, Bytes{1, 2}); });
    // The two bytes 1 and 2 travel as Base64, with one padding character.
    EXPECT_EQ(computer->sent.back().params["body"], "AQI=");
    EXPECT_FALSE(computer->sent.back().params.contains("publicOrigin"));

    // `closes` marks replies that fail after naming a stream. Such a stream is open on the
    // computer and the caller never learns its ID, so the client has to close it. In the first row
    // more data is promised without a stream, which leaves nothing to close.
    struct Case {
        Json reply;
        std::optional<LocalTunnelError> error;
        bool closes;
    } cases[] = {
        {{{"success", true}, {"status", 200}, {"headers", Json::array()}, {"more", true}},
         LocalTunnelError::malformedResponse(),
         false},
        {{{"success", true}, {"status", 200}, {"headers", Json::array()}, {"body", "!!"}, {"streamId", "st"}},
         LocalTunnelError::malformedResponse(),
         true},
        {{{"success", true},
          {"status", 200},
          {"headers", Json::array()},
          {"body", "AAAA"},
          {"bodyEncoding", "br"}},
         LocalTunnelError::unsupportedEncoding("br"),
         false},
        {{{"success", true}, {"headers", Json::array()}}, LocalTunnelError::malformedResponse(), false},
        {{{"success", false}, {"code", "upstream_timeout"}},
         LocalTunnelError::remote("upstream_timeout", ""),
         false},
    };
    for (const auto& c : cases) {
        computer->sent.clear();
        computer->answer = [&](const ScriptedTunnelComputer::Sent& s) -> Json {
            // The scripted reply goes to the request alone, so that a following close gets a plain
            // success.
            return s.method == "local-http-request" ? c.reply : Json{{"success", true}};
        };
        auto [none, error] =
            outcome<LocalHTTPResponse>([&] { return client->request("sh", "GET", "/", {}); });
        EXPECT_EQ(tunnelError(error), c.error) << c.reply.dump();
        const auto methods = computer->methods();
        EXPECT_EQ(std::count(methods.begin(), methods.end(), "local-stream-close"), c.closes ? 1 : 0);
        if (c.closes) {
            EXPECT_EQ(methods.front(), "local-http-request");
        }
        // Every failing reply has to give its place in the gate back, or repeated failures would
        // in time block all calls.
        EXPECT_EQ(inFlight(), 0);
    }
}

TEST_F(LocalTunnelClientTest, CollectedBodiesStopAtTheLimitAndAlwaysCloseTheirStream) {
    // Stream reads take their replies from this queue; when it is empty, and for any other call,
    // the answer is success with done set.
    auto reads = std::make_shared<std::deque<Json>>();
    computer->answer = [reads](const ScriptedTunnelComputer::Sent& s) -> Json {
        if (s.method == "local-stream-read" && !reads->empty()) {
            auto next = reads->front();
            reads->pop_front();
            return next;
        }
        return {{"success", true}, {"done", true}};
    };
    auto chunk = [](std::size_t n, bool done = false) {
        return Json{{"success", true}, {"body", Base64Coding::encode(Bytes(n, 'b'))}, {"done", done}};
    };
    // Four bytes arrive with the response itself and count towards the limit; the rest is read
    // from stream "st".
    LocalHTTPResponse streamed{200, "", {}, std::nullopt, Bytes(4, 'a'), true, std::string("st")};
    // The limit is inclusive: 4 + 6 = 10 fits in 10, and one more byte makes 11 and fails. In the
    // last row the empty chunk without done does not end the body, giving 4 + 0 + 5 = 9.
    struct Case {
        std::vector<Json> chunks;
        std::int64_t limit;
        std::optional<std::size_t> size;
    } cases[] = {
        {{chunk(6), chunk(1)}, 10, std::nullopt},
        {{chunk(6), chunk(0, true)}, 10, 10},
        {{chunk(0), chunk(5), chunk(0, true)}, 100, 9},
    };
    for (const auto& c : cases) {
        computer->sent.clear();
        reads->assign(c.chunks.begin(), c.chunks.end());
        auto [body, error] = outcome<Bytes>([&] { return client->collectBody(streamed, c.limit); });
        if (c.size) {
            ASSERT_TRUE(body);
            EXPECT_EQ(body->size(), *c.size);
        } else {
            EXPECT_EQ(tunnelError(error), LocalTunnelError::bodyTooLarge(c.limit));
        }
        // Closing comes last both after a full read and after stopping at the limit.
        EXPECT_EQ(computer->methods().back(), "local-stream-close");
        EXPECT_EQ(computer->sent.back().params, (Json{{"streamId", "st"}}));
    }
    // The first part alone; a stream named without more is still closed.
    LocalHTTPResponse whole{200, "", {}, std::nullopt, Bytes(3, 'a'), false, std::nullopt};
    computer->sent.clear();
    // Three bytes fit a limit of 3, and without a stream there is nothing to read or close, so no
    // call is made.
    auto [first, e1] = outcome<Bytes>([&] { return client->collectBody(whole, 3); });
    EXPECT_EQ(first, Bytes(3, 'a'));
    EXPECT_TRUE(computer->sent.empty());
    whole.streamId = "left";
    // No more data means no stream to iterate, yet collectBody still closes the stream that was
    // named.
    EXPECT_FALSE(client->bodyStream(whole));
    outcome<Bytes>([&] { return client->collectBody(whole, 3); });
    EXPECT_EQ(computer->methods(), (std::vector<std::string>{"local-stream-close"}));
    whole.body.clear();
    // Even an empty body is over a limit of -1, since 0 is greater than -1.
    auto [none, negative] = outcome<Bytes>([&] { return client->collectBody(whole, -1); });
    EXPECT_EQ(tunnelError(negative), LocalTunnelError::bodyTooLarge(-1));

    // An iterator stops for good at the end.
    reads->assign({chunk(0), chunk(5), chunk(0, true)});
    // The iterator covers the streamed part alone: the response's four bytes are not repeated and
    // the empty chunk is skipped, which leaves the single part of 5.
    auto iterator = client->bodyStream(streamed)->makeAsyncIterator();
    std::vector<std::size_t> sizes;
    platform::runToCompletion(queue, [&]() -> Async<void> {
        while (auto part = co_await iterator.next())
            sizes.push_back(part->size());
    });
    // Taken after the end was seen; asking once more must give nothing and send no further read.
    const auto calls = computer->sent.size();
    platform::runToCompletion(queue, [&]() -> Async<void> { EXPECT_FALSE(co_await iterator.next()); });
    EXPECT_EQ(sizes, (std::vector<std::size_t>{5}));
    EXPECT_EQ(computer->sent.size(), calls);
}

TEST_F(LocalTunnelClientTest, ACancelledCollectionClosesItsStreamAndGivesBackItsPlaces) {
    // With hold set, the first stream read stays unanswered, so the cancellation arrives in the
    // middle of a collection.
    computer->hold.emplace();
    LocalHTTPResponse streamed{200, "", {}, std::nullopt, Bytes(4, 'a'), true, std::string("st")};
    auto ended = std::make_shared<std::exception_ptr>();
    auto task = platform::Runtime::spawn(queue.executor(), [this, streamed, ended]() -> Async<void> {
        try {
            co_await client->collectBody(streamed, 100);
        } catch (...) {
            *ended = std::current_exception();
        }
    });
    queue.drain();
    EXPECT_EQ(computer->methods(), (std::vector<std::string>{"local-stream-read"}));
    // Cleared before the cancel, so that the close sent during clean-up is answered at once and
    // does not wait as the read did.
    computer->hold.reset();
    task.cancel();
    queue.runUntil([&] { return task.isFinished(); });
    // The cancellation comes out as itself, not wrapped as a transport error.
    EXPECT_TRUE(platform::isCancellation(*ended));
    EXPECT_EQ(computer->methods(), (std::vector<std::string>{"local-stream-read", "local-stream-close"}));
    EXPECT_EQ(inFlight(), 0);
    std::int64_t reads = -1;
    // Stream reads pass a gate of their own besides the general one, and a cancelled read has to
    // leave both.
    platform::runToCompletion(
        queue, [&]() -> Async<void> { reads = co_await client->streamReadGate()->inFlight(); });
    EXPECT_EQ(reads, 0);
}

TEST_F(LocalTunnelClientTest, StreamCallsClampWaitsLimitWritesAndNeedAStreamForUpgrades) {
    computer->answer = [](const ScriptedTunnelComputer::Sent& s) -> Json {
        if (s.method == "local-upgrade-open")
            return {{"success", true},
                    {"status", 101},
                    {"headers", {{"Upgrade"}, {"Upgrade", "websocket"}}},
                    {"streamId", "ws"}};
        return {{"success", true}};
    };
    // The wait is held between 0 and 20000 ms: -5 is raised to 0, 60000 is cut to 20000, and 15000
    // passes unchanged.
    for (auto [given, sent] : {std::pair{-5, 0}, {60000, 20000}, {15000, 15000}}) {
        auto [chunk, e] = outcome<LocalStreamChunk>([&] { return client->readStream("st", given); });
        ASSERT_TRUE(chunk);
        // A reply without body or done is an empty chunk of a stream that goes on.
        EXPECT_EQ(*chunk, (LocalStreamChunk{{}, false}));
        EXPECT_EQ(computer->sent.back().params["waitMs"], sent);
        EXPECT_EQ(computer->sent.back().params["acceptTransfer"], Json::array({"deflate-raw"}));
    }
    auto [written, e1] = outcome<std::int64_t>([&] { return client->writeStream("st", Bytes(262144, 1)); });
    // The reply names no count, so the result is the number of bytes handed in.
    EXPECT_EQ(written, 262144);
    const auto calls = computer->sent.size();
    // One byte over 262144 (256 KiB) is refused before anything is sent, as the unchanged call
    // count shows, and no place in the gate stays taken.
    auto [none, tooLarge] =
        outcome<std::int64_t>([&] { return client->writeStream("st", Bytes(262145, 1)); });
    EXPECT_EQ(tunnelError(tooLarge), LocalTunnelError::bodyTooLarge(262144));
    EXPECT_EQ(computer->sent.size(), calls);
    EXPECT_EQ(inFlight(), 0);

    auto [upgrade, e2] = outcome<LocalUpgradeResponse>([&] { return client->openUpgrade("sh", "/ws", {}); });
    ASSERT_TRUE(upgrade);
    EXPECT_EQ(*upgrade, (LocalUpgradeResponse{101, "", {{"Upgrade", "websocket"}}, "ws"}));
    computer->answer = [](const ScriptedTunnelComputer::Sent&) -> Json {
        return {{"success", true}, {"status", 101}, {"headers", Json::array()}};
    };
    // Status 101 alone does not make an upgrade: without a stream ID there is nothing to read from
    // or write to.
    auto [missing, e3] = outcome<LocalUpgradeResponse>([&] { return client->openUpgrade("sh", "/ws", {}); });
    EXPECT_EQ(tunnelError(e3), LocalTunnelError::malformedResponse());
    EXPECT_EQ(inFlight(), 0);
}

TEST_F(LocalTunnelClientTest, FiveReadsAtOnceWaitForTheFourthAndAPausedGateHoldsAllButCloses) {
    computer->hold.emplace();
    std::vector<platform::TaskHandle> tasks;
    auto done = std::make_shared<int>(0);
    for (int i = 0; i < 5; ++i)
        tasks.push_back(platform::Runtime::spawn(queue.executor(), [this, done]() -> Async<void> {
            co_await client->readStream("st", 0);
            ++*done;
        }));
    queue.drain();
    // The fifth read waits inside the client and has not reached the computer, although the
    // general gate still has free places.
    EXPECT_EQ(computer->inCall, 4);
    computer->hold->set();
    queue.runUntil([&] { return *done == 5; });
    // The fifth went out only after one of the first four had ended, so the peak stayed at 4.
    EXPECT_EQ(computer->mostInCall, 4);

    // Without hold the computer answers at once, so a call that stays away from now on is held by
    // the paused gate.
    computer->hold.reset();
    platform::runToCompletion(queue, [&]() -> Async<void> { co_await gate->setPaused(true); });
    computer->sent.clear();
    auto waiting = platform::Runtime::spawn(queue.executor(), [this]() -> Async<void> {
        Bytes one(1, 1);
        co_await client->writeStream("st", std::move(one));
    });
    // Lets the write run up to the gate before the close is made; the close, made later, still
    // arrives alone.
    queue.drain();
    platform::runToCompletion(queue, [&]() -> Async<void> { co_await client->closeStream("st"); });
    EXPECT_EQ(computer->methods(), (std::vector<std::string>{"local-stream-close"}));
    // Reopening the gate releases the waiting write; it was delayed, not refused.
    platform::runToCompletion(queue, [&]() -> Async<void> { co_await gate->setPaused(false); });
    queue.runUntil([&] { return waiting.isFinished(); });
    EXPECT_EQ(computer->methods().back(), "local-stream-write");
}

} // namespace
} // namespace zentrova::kit
