/*
 * Checks how requests are sorted into routes and how they are then tallied. Classification is a
 * static step that needs only a method and a URL, and it yields a route plus a session id for
 * message requests. Recording depends on the enabled state of one counter object, whose entries
 * feed the counts and byte totals.
 */
#include "kit/API/NetworkCounters.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using Route = NetworkCounters::Route;
using zentrova::platform::Url;

TEST(NetworkCountersTest, ClassifiesRequestsIntoRoutes) {
    struct Case {
        std::string method;
        std::string url;
        Route route;
        std::optional<std::string> sessionID;
    };
    // The method separates reading messages from sending them on the same path, and the query
    // separates a lookup by ids from a plain list. A further segment after "messages" makes the
    // route other and drops the session id.
    const std::vector<Case> cases = {
        {"GET", "http://h/v3/sessions/abc/messages", Route::messages, "abc"},
        {"POST", "http://h/v3/sessions/abc/messages", Route::messagesSend, "abc"},
        {"GET", "http://h/v3/sessions/abc/messages/extra", Route::other, std::nullopt},
        {"GET", "http://h/v2/sessions?ids=a,b", Route::sessionsByIDs, std::nullopt},
        {"GET", "http://h/v2/sessions?limit=5", Route::sessionList, std::nullopt},
        {"GET", "http://h/v2/sessions/active", Route::sessionsActive, std::nullopt},
        {"GET", "http://h/v1/kv/some.key", Route::kv, std::nullopt},
        {"POST", "http://h/v1/kx/ack", Route::ack, std::nullopt},
        {"GET", "http://h/v1/machines", Route::other, std::nullopt},
        {"GET", "http://h/", Route::other, std::nullopt},
    };
    for (const auto& c : cases) {
        // The parse result is dereferenced unchecked, so every URL in the table must be valid.
        auto [route, sessionID] = NetworkCounters::classify(c.method, *Url::parse(c.url));
        EXPECT_EQ(route, c.route) << c.url;
        EXPECT_EQ(sessionID, c.sessionID) << c.url;
    }
    EXPECT_EQ(NetworkCounters::routeNames.parse("sessions-ids"), Route::sessionsByIDs);
    EXPECT_EQ(NetworkCounters::routeNames.parse("nope"), std::nullopt);
}

TEST(NetworkCountersTest, CountsOnlyWhileEnabled) {
    NetworkCounters counters;
    auto url = [](const char* text) { return *Url::parse(text); };
    // Recorded before enabling, so it must leave no entry and stay out of the totals below.
    counters.record("GET", url("http://h/v1/kv/a"), 200, 10);
    EXPECT_TRUE(counters.entries().empty());

    counters.setEnabled(true);
    counters.record("GET", url("http://h/v3/sessions/s1/messages?after=3"), 200, 100);
    counters.record("GET", url("http://h/v3/sessions/s2/messages"), 200, 50);
    // An empty method is stored as GET, and a 404 response still adds its bytes.
    counters.record("", url("http://h/v1/kv/a"), 404, 7);
    EXPECT_EQ(counters.count(Route::messages), 2);
    EXPECT_EQ(counters.count(Route::messages, "s1"), 1);
    // 100 + 50 + 7 bytes over all routes; passing a route narrows the sum to the 7 of the kv
    // request.
    EXPECT_EQ(counters.bytes(), 157);
    EXPECT_EQ(counters.bytes(Route::kv), 7);
    EXPECT_EQ(counters.entries()[0].query, "after=3");
    EXPECT_EQ(counters.entries()[2].method, "GET");

    // Switching off and on again starts from an empty list, so totals must be read before that
    // cycle.
    counters.setEnabled(false);
    counters.setEnabled(true);
    EXPECT_TRUE(counters.entries().empty());
}
