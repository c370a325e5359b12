/*
 * Checks how GET requests are tuned by route and which failures earn another attempt. The first
 * test runs a table of paths and queries through both the profile chooser and the inbox check; the
 * second wraps errors as exception pointers and puts them to the retry rule. The tests share no
 * state, so either can run alone.
 */
#include "kit/API/PeltoRequestProfile.hpp"

#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Async.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::URLError;
using namespace std::chrono_literals;

TEST(PeltoRequestProfileTest, ChoosesTheProfileOfARoute) {
    struct Case {
        std::string path;
        std::vector<QueryItem> query;
        PeltoRequestProfile expected;
        bool inbox;
    };
    const PeltoRequestProfile kv{12s, 30s, false, true, 3};
    const PeltoRequestProfile other{20s, 45s, false, true, 2};
    // Near misses pin the matching: inbox needs its dot, so inboxabc gets the plain kv profile,
    // and /v1/kvx or a trailing slash after sessions falls back to the other profile. A prefix
    // without a value counts as no inbox prefix.
    const std::vector<Case> cases = {
        {"/v1/kv/inbox.abc", {}, {6s, 6s, false, true, 1}, true},
        {"/v1/kv/inboxabc", {}, kv, false},
        {"/v1/kv", {{"prefix", "inbox.s1"}}, {15s, 15s, false, true, 1}, true},
        {"/v1/kv", {{"prefix", "zentrova."}}, kv, false},
        {"/v1/kv", {{"prefix", std::nullopt}}, kv, false},
        {"/v1/kvx", {}, other, false},
        {"/v2/sessions", {}, {30s, 75s, true, true, 3}, false},
        {"/v2/sessions/active", {}, {30s, 75s, true, true, 3}, false},
        {"/v2/sessions/", {}, other, false},
        {"/v3/sessions/s1/messages", {}, {20s, 45s, false, false, 2}, false},
        {"/v1/machines", {}, other, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PeltoRequestProfile::forGET(c.path, c.query), c.expected) << c.path;
        EXPECT_EQ(PeltoRequestProfile::isInboxLookup(c.path, c.query), c.inbox) << c.path;
    }
}

TEST(PeltoRequestProfileTest, RetriesOnlyTransientFailures) {
    // Taking the error by value keeps its concrete type in the exception pointer, and the rule
    // depends on that type.
    auto retryable = [](auto error) {
        return PeltoRequestProfile::isRetryable(std::make_exception_ptr(error));
    };
    for (auto code : {URLError::Code::timedOut, URLError::Code::networkConnectionLost,
                      URLError::Code::cannotConnectToHost, URLError::Code::secureConnectionFailed}) {
        EXPECT_TRUE(retryable(URLError(code)));
        // The same code must count when it arrives as an integer inside an API error.
        EXPECT_TRUE(retryable(PeltoAPIError::network(static_cast<int>(code))));
    }
    for (auto code :
         {URLError::Code::notConnectedToInternet, URLError::Code::cannotFindHost, URLError::Code::cancelled})
        EXPECT_FALSE(retryable(PeltoAPIError::network(static_cast<int>(code))));
    for (int status : {502, 503, 504})
        EXPECT_TRUE(retryable(PeltoAPIError::http(status)));
    for (int status : {500, 429, 408, 404})
        EXPECT_FALSE(retryable(PeltoAPIError::http(status)));
    EXPECT_FALSE(retryable(PeltoAPIError(PeltoAPIError::Code::unauthorized)));
    EXPECT_FALSE(retryable(PeltoAPIError::decoding("x")));
    EXPECT_FALSE(retryable(zentrova::platform::CancellationError()));
    EXPECT_FALSE(retryable(std::runtime_error("other")));
}
