/*
 * Exercises the live open, release and force-release calls against a fake transport that records
 * each method with its JSON parameters and plays back a canned answer. A test sets the answer,
 * takes a client from the harness, runs the call to its end on the harness queue, then compares
 * the recorded text and the parsed result or captured exception. The timeout test instead installs
 * a transport that sleeps, and moves manual time forward between queue drains.
 */
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "zent/ZentClient.hpp"
#include "zentlive/LiveOpen.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace zentrova::domain;
using namespace zentrova::zent;
using namespace zentrova::zentlive;
using zentrova::platform::Async;
using Bytes = std::vector<std::uint8_t>;
using zentrova::platform::Json;
using zentrova::platform::MainQueue;
using zentrova::platform::ManualClock;
using zentrova::platform::ManualSleeper;

namespace {

// The client made here keeps pointers to the clock and sleeper, and its transport captures `this`,
// so the harness must stay in place and outlive the client. `clock` is declared before `sleeper`
// because the sleeper is constructed from it.
struct LiveCallsHarness {
    MainQueue queue;
    ManualClock clock;
    ManualSleeper sleeper{clock};
    std::vector<std::pair<std::string, std::string>> sent; // method, params
    // Read when the transport runs, not when the client is made, so it may be set before or after
    // `client()`.
    std::string answer;

    ZentClient client() {
        ZentClient c;
        c.timeout = 2; // the live calls keep their own 30 s
        c.transport = [this](std::string, std::string method, std::string params) -> Async<std::string> {
            sent.emplace_back(std::move(method), std::move(params));
            co_return answer;
        };
        c.timing = {&clock, &sleeper};
        return c;
    }

    // Catches inside the coroutine, so a throwing call still completes normally and its exception
    // comes back as a value. One half of the pair is set: the result on success, the exception on
    // failure.
    template <typename R>
    std::pair<std::optional<R>, std::exception_ptr> run(std::function<Async<R>()> call) {
        std::optional<R> value;
        std::exception_ptr error;
        zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
            try {
                value = co_await call();
            } catch (...) {
                error = std::current_exception();
            }
        });
        return {std::move(value), error};
    }
};

// The 999 trailing microseconds tell truncation from rounding: the calls must send `ts`
// 1700000000123, while rounding would give 1700000000124.
const std::chrono::system_clock::time_point liveCallsNow{std::chrono::microseconds(1'700'000'000'123'999)};

std::string
liveOpenAnswer(const std::string& lease,
               const std::string& desk = R"({"id":"mac:zent","assistant":"zent","w":1920,"h":1080})") {
    // `lease` and `desk` are spliced in as raw JSON, so a case can pass a wrong type or drop a
    // field. The unknown `extra` key must not make parsing fail.
    return R"({"ok":true,"streamId":"AAAAAAAAAAAAAAAAAAAAAA","daemonPub":"pub","expiresMs":1700000030000,"desk":)" +
           desk + R"(,"lease":)" + lease + R"(,"extra":1})";
}

// `error` must be non-null, since rethrowing an empty exception_ptr is undefined. For another
// exception type the returned value is only a filler; the test has already been marked failed.
ZentClientError liveCallsClientError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ZentClientError& e) {
        return e;
    } catch (...) {
    }
    ADD_FAILURE() << "not a client error";
    return ZentClientError::malformedResponse();
}

} // namespace

TEST(LiveCallsTest, OpenSendsItsParamsSortedWithTheResumeOnlyWhenGiven) {
    LiveCallsHarness h;
    h.answer = liveOpenAnswer(R"({"holder":"agent","epoch":3,"mine":false})");
    auto client = h.client();
    // These bytes force both URL-safe characters: ff fb fb encodes to "__v7" and fb fb fb to
    // "-_v7". The 32 bytes need 43 characters without padding, 44 with it.
    Bytes pub(32, 0xfb);
    pub[0] = 0xff;
    for (std::optional<std::string> resume :
         {std::optional<std::string>(), std::optional<std::string>("tok")}) {
        auto [result, error] = h.run<LiveOpenResult>([&] {
            return liveOpen(client, "m1", "zent", LiveQualityProfile::saver, pub, "dev", resume, Bytes(16, 0),
                            liveCallsNow);
        });
        ASSERT_FALSE(error);
        EXPECT_EQ(*result, (LiveOpenResult{"AAAAAAAAAAAAAAAAAAAAAA", "pub", 1700000030000, "mac:zent", "zent",
                                           1920, 1080, LiveLeaseState::Holder::agent, 3, false}));
    }
    ASSERT_EQ(h.sent.size(), 2u);
    EXPECT_EQ(h.sent[0].first, "zent-live-open");
    const std::string pubText = liveBase64URL(pub);
    EXPECT_EQ(pubText.size(), 43u);
    // Compared as text, so key order counts as well as content. In the second call `resume` falls
    // between `quality` and `submissionId`.
    EXPECT_EQ(h.sent[0].second,
              R"({"assistant":"zent","deviceId":"dev","phonePub":")" + pubText +
                  R"(","quality":"saver","submissionId":"AAAAAAAAAAAAAAAAAAAAAA","ts":1700000000123})");
    EXPECT_EQ(
        h.sent[1].second,
        R"({"assistant":"zent","deviceId":"dev","phonePub":")" + pubText +
            R"(","quality":"saver","resume":"tok","submissionId":"AAAAAAAAAAAAAAAAAAAAAA","ts":1700000000123})");
    // Without a token the `resume` key is left out altogether, not sent as null.
    EXPECT_EQ(Json::parse(h.sent[0].second).size(), 6u);
}

TEST(LiveCallsTest, OpenAnswers) {
    struct Case {
        std::string answer;
        std::optional<LiveLeaseState::Holder> holder; // none: the call fails
        ZentClientError::Kind failure = ZentClientError::Kind::malformedResponse;
    };
    // An unrecognised holder such as "robot" reads as none and the call still succeeds. A missing
    // lease, desk or `mine`, or a width sent as a string, fails the whole answer as malformed.
    const Case cases[] = {
        {liveOpenAnswer(R"({"holder":"none","epoch":1,"mine":true})"), LiveLeaseState::Holder::none},
        {liveOpenAnswer(R"({"holder":"robot","epoch":1,"mine":true})"), LiveLeaseState::Holder::none},
        {liveOpenAnswer(R"({"holder":"human","epoch":1,"mine":true})"), LiveLeaseState::Holder::human},
        {R"({"ok":true,"streamId":"s","daemonPub":"p","expiresMs":1,"desk":{"id":"d","assistant":"a","w":1,"h":1}})",
         std::nullopt},
        {R"({"ok":true,"streamId":"s","daemonPub":"p","expiresMs":1,"lease":{"holder":"agent","epoch":1,"mine":true}})",
         std::nullopt},
        {liveOpenAnswer(R"({"holder":"agent","epoch":1,"mine":true})",
                        R"({"id":"d","assistant":"a","w":"1","h":1})"),
         std::nullopt},
        {liveOpenAnswer(R"({"holder":"agent","epoch":1})"), std::nullopt},
        {R"({"ok":false,"code":"live-busy","message":"taken"})", std::nullopt, ZentClientError::Kind::rpc},
    };
    for (const auto& c : cases) {
        LiveCallsHarness h;
        h.answer = c.answer;
        auto client = h.client();
        auto [result, error] = h.run<LiveOpenResult>([&] {
            return liveOpen(client, "m1", "zent", LiveQualityProfile::smooth, Bytes(32, 1), "dev",
                            std::nullopt, Bytes(16, 2), liveCallsNow);
        });
        if (c.holder) {
            ASSERT_TRUE(result) << c.answer;
            EXPECT_EQ(result->leaseHolder, *c.holder);
            EXPECT_NE(h.sent[0].second.find(R"("quality":"smooth")"), std::string::npos);
            continue;
        }
        ASSERT_TRUE(error) << c.answer;
        auto e = liveCallsClientError(error);
        EXPECT_EQ(e.kind, c.failure) << c.answer;
        // The error kind alone would not show that the "live-busy" text was mapped to its code.
        if (c.failure == ZentClientError::Kind::rpc) {
            EXPECT_EQ(e.failure.code, LiveRpcCode::busy);
        }
    }
}

TEST(LiveCallsTest, ReleaseCallsAndTheirAnswer) {
    LiveCallsHarness h;
    h.answer = R"({"ok":true,"deskId":"mac:zent","holder":"agent","epoch":7,"released":true})";
    auto client = h.client();
    auto [released, e1] =
        h.run<LiveReleaseResult>([&] { return liveRelease(client, "m1", "zent", "hold", "dev"); });
    ASSERT_FALSE(e1);
    EXPECT_EQ(*released, (LiveReleaseResult{"mac:zent", "agent", 7, true}));
    auto [forced, e2] = h.run<LiveReleaseResult>([&] {
        // fb ff splits into the six-bit values 62, 63 and 60, giving "-_8" with no padding.
        return liveForceRelease(client, "m1", "zent", Bytes{0xfb, 0xff}, liveCallsNow);
    });
    ASSERT_FALSE(e2);
    ASSERT_EQ(h.sent.size(), 2u);
    EXPECT_EQ(h.sent[0],
              (std::pair<std::string, std::string>{
                  "zent-live-release", R"({"assistant":"zent","deviceId":"dev","holdToken":"hold"})"}));
    EXPECT_EQ(h.sent[1], (std::pair<std::string, std::string>{
                             "zent-live-force-release",
                             R"({"assistant":"zent","submissionId":"-_8","ts":1700000000123})"}));
}

TEST(LiveCallsTest, TheLiveCallsWaitThirtySecondsWhateverTheClientTimeout) {
    LiveCallsHarness h;
    auto client = h.client();
    // Sleeps an hour of manual time, so within this test only the call's own timeout can finish
    // it.
    client.transport = [&h](std::string, std::string, std::string) -> Async<std::string> {
        co_await h.sleeper.sleep(std::chrono::hours(1));
        co_return "";
    };
    std::exception_ptr error;
    bool done = false;
    // Spawned instead of using `run`, because the test has to advance time while the call is still
    // pending.
    auto handle = zentrova::platform::Runtime::spawn(h.queue.executor(), [&]() -> Async<void> {
        try {
            (void)co_await liveOpen(client, "m1", "zent", LiveQualityProfile::smooth, Bytes(32, 1), "dev",
                                    std::nullopt, Bytes(16, 2), liveCallsNow);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    });
    // Lets the call start and register its waits before time moves; otherwise the 30 s would be
    // counted from a later moment.
    h.queue.drain();
    // Far beyond the client's own 2 s, yet one second short of the live limit, so the call must
    // still be waiting.
    h.sleeper.advance(29s);
    h.queue.drain();
    EXPECT_FALSE(done);
    h.sleeper.advance(1s);
    h.queue.drain();
    h.queue.drain();
    ASSERT_TRUE(done);
    // The expired wait surfaces as a host-offline error, not as a malformed answer.
    EXPECT_EQ(liveCallsClientError(error), ZentClientError::hostOffline("timeout"));
}
