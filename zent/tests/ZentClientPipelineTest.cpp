/*
 * Follows a single ZentClient call through its stages: params become text, the transport is called
 * once, and its answer or exception becomes a result or a ZentClientError. A harness supplies a
 * scripted transport and virtual time, so a test sets the answer or the error, runs one call, then
 * inspects the recorded request and the failure. Deadlines are tested with a silent transport and
 * a clock stepped by hand. The last test checks which errors expose a safe message.
 */
#include "domain/Zent/ZentSession.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "zent/ZentClient.hpp"
#include "zent/ZentStatus.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;
using namespace zentrova::domain;
using namespace zentrova::zent;
using zentrova::platform::Async;
using zentrova::platform::Json;
using zentrova::platform::MainQueue;
using zentrova::platform::ManualClock;
using zentrova::platform::ManualSleeper;

namespace {

struct ZentSentCall {
    std::string machineID;
    std::string method;
    std::string params;
};

/// A transport that records each call and answers with the scripted bytes, or throws the scripted error.
struct ZentPipelineHarness {
    MainQueue queue;
    ManualClock clock;
    // Refers to clock, which must stay declared above it because members are initialised in
    // declaration order.
    ManualSleeper sleeper{clock};
    std::vector<ZentSentCall> sent;
    std::string answer = R"({"ok":true})";
    // Takes precedence over answer while set, and stays set for later calls until it is replaced.
    std::exception_ptr transportError;

    // The client points into this harness through the captured this and through timing, so the
    // harness must outlive it and must not move. Because the transport reads the members at call
    // time, a test can change answer or transportError after making the client.
    ZentClient client() {
        ZentClient c;
        c.transport = [this](std::string machineID, std::string method,
                             std::string params) -> Async<std::string> {
            // Recorded before an error is thrown, so failed calls are counted too.
            sent.push_back({std::move(machineID), std::move(method), std::move(params)});
            if (transportError)
                std::rethrow_exception(transportError);
            co_return answer;
        };
        c.timing = {&clock, &sleeper};
        return c;
    }

    /// The error of one call decoding R, or none when it succeeded.
    template <typename R>
    std::exception_ptr failureOf(const ZentClient& c, Json params = Json::object()) {
        std::exception_ptr error;
        // Blocks until the call has ended, which keeps the locals captured by reference alive for
        // as long as the coroutine needs them.
        zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
            try {
                (void)co_await c.call<R>("m1", "zent-session-rename", std::move(params));
            } catch (...) {
                error = std::current_exception();
            }
        });
        return error;
    }
};

// Gives the client error held by the pointer; rethrowing is the way to learn the type of an
// exception_ptr. A null pointer and a foreign exception both give nothing, so a caller that must
// tell them apart checks the pointer itself.
std::optional<ZentClientError> zentClientErrorOf(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ZentClientError& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

TEST(ZentClientPipelineTest, ParamsTextIsCompactSortedAndFallsBackToAnEmptyObject) {
    // A value that JSON cannot carry turns the whole text into {}, even when it sits one level
    // down: NaN, infinity or bytes that are not UTF-8. A top-level array does the same, since
    // params must be an object.
    const std::pair<Json, std::string> cases[] = {
        {Json::object(), "{}"},
        {Json{{"title", "T"}, {"sessionId", "s"}, {"assistant", "a"}},
         R"({"assistant":"a","sessionId":"s","title":"T"})"},
        {Json{{"updates", Json{{"schedule", "@daily"}, {"name", "n"}}}, {"id", "j"}},
         R"({"id":"j","updates":{"name":"n","schedule":"@daily"}})"},
        {Json{{"enabled", true}, {"limit", -3}, {"path", "a/b"}},
         R"({"enabled":true,"limit":-3,"path":"a/b"})"},
        {Json{{"x", std::nan("")}}, "{}"},
        {Json{{"nested", Json{{"x", std::numeric_limits<double>::infinity()}}}}, "{}"},
        {Json{{"bad", std::string("\xff\xfe")}}, "{}"},
        {Json::array({1}), "{}"},
    };
    // The failure text uses the replacing error handler because a plain dump would throw on the
    // row with broken UTF-8.
    for (const auto& [params, text] : cases)
        EXPECT_EQ(ZentClient::paramsText(params), text)
            << params.dump(-1, ' ', false, Json::error_handler_t::replace);

    // The assistant given as an argument wins over one already in the params.
    EXPECT_EQ(ZentClient::scoped("a2", Json{{"assistant", "a1"}, {"id", "j"}}),
              (Json{{"assistant", "a2"}, {"id", "j"}}));
    EXPECT_EQ(ZentClient::scoped("a", Json::object()), (Json{{"assistant", "a"}}));
}

TEST(ZentClientPipelineTest, CallSendsOnceAndDecodesEveryAnswerForm) {
    ZentPipelineHarness h;
    auto client = h.client();
    struct Case {
        std::string answer;
        std::optional<ZentClientError> expected; // none: success
    };
    const auto rpc = [](std::string code, std::string message) {
        return ZentClientError::rpc({std::move(code), std::move(message)});
    };
    // Only a boolean true counts as success: a string, the number 1 and a missing ok all become
    // rpc failures. A message that is not a string gives way to error, and a code that is not a
    // string becomes internal. An ok answer that lacks a needed field is malformed instead, as is
    // anything but an object.
    const Case cases[] = {
        {R"({"ok":true,"sessionId":"s","title":"T"})", std::nullopt},
        {"{}", rpc("internal", "")},
        {R"({"ok":false,"code":"assistant-not-found","message":"gone"})", rpc("assistant-not-found", "gone")},
        {R"({"ok":false,"error":"boom"})", rpc("internal", "boom")},
        {R"({"ok":false,"message":5,"error":"boom"})", rpc("internal", "boom")},
        {R"({"ok":false,"code":7,"message":"m"})", rpc("internal", "m")},
        {R"({"ok":"true","sessionId":"s","title":"T"})", rpc("internal", "")},
        {R"({"ok":1,"sessionId":"s","title":"T"})", rpc("internal", "")},
        {R"({"ok":true,"sessionId":"s"})", ZentClientError::malformedResponse()},
        {R"([{"ok":true}])", ZentClientError::malformedResponse()},
        {"12", ZentClientError::malformedResponse()},
        {"not json", ZentClientError::malformedResponse()},
        {"", ZentClientError::malformedResponse()},
    };
    for (const auto& [answer, expected] : cases) {
        SCOPED_TRACE(answer);
        h.answer = answer;
        h.sent.clear();
        auto error = h.failureOf<ZentSessionRenameResult>(client, Json{{"title", "T"}});
        // One request even when the answer is a failure, which rules out a silent retry. The
        // assertion also guards the indexing below.
        ASSERT_EQ(h.sent.size(), 1u);
        EXPECT_EQ(h.sent[0].machineID, "m1");
        EXPECT_EQ(h.sent[0].params, R"({"title":"T"})");
        if (!expected) {
            EXPECT_FALSE(error);
        } else {
            EXPECT_EQ(zentClientErrorOf(error), expected);
        }
    }
}

TEST(ZentClientPipelineTest, TransportErrorsAreKeptOrWrappedAsHostOffline) {
    ZentPipelineHarness h;
    auto client = h.client();
    // A client error passes through unchanged and another exception becomes hostOffline with its
    // own text. Cancellation must come out as itself, so that a stopped call is not mistaken for
    // an unreachable machine; the empty expected value marks that row.
    const std::pair<std::exception_ptr, std::optional<ZentClientError>> cases[] = {
        {std::make_exception_ptr(ZentClientError::rpc({"zent-disabled", "off"})),
         ZentClientError::rpc({"zent-disabled", "off"})},
        {std::make_exception_ptr(ZentClientError::hostOffline("no route")),
         ZentClientError::hostOffline("no route")},
        {std::make_exception_ptr(std::runtime_error("machine unavailable")),
         ZentClientError::hostOffline("machine unavailable")},
        {std::make_exception_ptr(zentrova::platform::CancellationError()), std::nullopt},
    };
    for (const auto& [thrown, expected] : cases) {
        h.transportError = thrown;
        auto error = h.failureOf<ZentSessionRenameResult>(client);
        ASSERT_TRUE(error);
        if (expected) {
            EXPECT_EQ(zentClientErrorOf(error), expected);
        } else {
            EXPECT_TRUE(zentrova::platform::isCancellation(error));
        }
    }
}

TEST(ZentClientPipelineTest, DeadlinesAndStatus) {
    ZentPipelineHarness h;
    auto client = h.client();
    // Applies when a call brings no deadline of its own, as in the first pass of the loop; the
    // second pass gives 30.
    client.timeout = 12;
    // A transport that never answers: the call ends at its own deadline, or the client's timeout.
    client.transport = [&h](std::string, std::string method, std::string) -> Async<std::string> {
        h.sent.push_back({"", method, ""});
        co_await h.sleeper.sleep(std::chrono::hours(1));
        co_return "";
    };
    // Both passes share one clock: the second call starts at 12 seconds and must end at 42, so a
    // deadline counts from the start of its call.
    for (std::optional<double> deadline : {std::optional<double>(), std::optional<double>(30)}) {
        std::exception_ptr error;
        bool done = false;
        auto handle = zentrova::platform::Runtime::spawn(h.queue.executor(), [&]() -> Async<void> {
            try {
                (void)co_await client.call<ZentSessionRenameResult>("m1", "zent-x", Json::object(), deadline);
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
        });
        h.queue.drain();
        const auto waits = std::chrono::seconds(static_cast<int>(deadline.value_or(12)));
        // Stopping one second short, at 11 or 29, shows that the call does not end early; the last
        // second then shows that it does not end late.
        h.sleeper.advance(waits - 1s);
        h.queue.drain();
        EXPECT_FALSE(done);
        h.sleeper.advance(1s);
        h.queue.drain();
        h.queue.drain();
        ASSERT_TRUE(done);
        EXPECT_EQ(zentClientErrorOf(error), ZentClientError::hostOffline("timeout"));
    }

    // A new harness, because the first one still has unanswered transports waiting on its clock.
    ZentPipelineHarness s;
    auto statusClient = s.client();
    s.answer =
        R"({"ok":true,"state":"running","enabled":true,"hermes":{"requiredVersion":"1"},"display":{"supported":false}})";
    std::optional<ZentStatus> status;
    std::exception_ptr statusError;
    zentrova::platform::runToCompletion(s.queue, [&]() -> Async<void> {
        try {
            status = co_await statusClient.status("m9");
        } catch (...) {
            statusError = std::current_exception();
        }
    });
    ASSERT_EQ(s.sent.size(), 1u);
    // status takes only a machine ID, so its params are an empty object.
    EXPECT_EQ(s.sent[0].machineID, "m9");
    EXPECT_EQ(s.sent[0].method, "zent-status");
    EXPECT_EQ(s.sent[0].params, "{}");
}

TEST(ZentClientPipelineTest, SafeMessageOnlyForRequestFailedWithText) {
    // The code must be exactly request-failed, in this letter case, and the text must not be
    // empty. Otherwise no message is given, even when the failure carries one.
    EXPECT_EQ(ZentClientError::rpc({"request-failed", "disk full"}).safeMessage(), "disk full");
    EXPECT_EQ(ZentClientError::rpc({"request-failed", ""}).safeMessage(), std::nullopt);
    EXPECT_EQ(ZentClientError::rpc({"internal", "disk full"}).safeMessage(), std::nullopt);
    EXPECT_EQ(ZentClientError::rpc({"Request-Failed", "x"}).safeMessage(), std::nullopt);
    EXPECT_EQ(ZentClientError::hostOffline("timeout").safeMessage(), std::nullopt);
    EXPECT_EQ(ZentClientError::malformedResponse().safeMessage(), std::nullopt);
    EXPECT_EQ(ZentClientError::hostOffline("timeout"), ZentClientError::hostOffline("timeout"));
    // Equality covers the message as well as the code, which the tables above rely on.
    EXPECT_NE(ZentClientError::rpc({"a", "m"}), ZentClientError::rpc({"a", "n"}));
}
