/*
 * Checks when a failed response counts as a revoked device, what the notice then says and which
 * credentials it applies to. The tests hand a status, a body and the request that was sent to
 * report(), then read what an observer on the shared default centre has collected. The observer
 * must exist before the report is made. Matching is also tested alone, on a notice built by hand,
 * and once more on a posted one.
 */
#include "kit/Credentials/DeviceRevocation.hpp"

#include "kit/Credentials/DeviceRevocationMatch.hpp"
#include "platform/NotificationCenter.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::kit;
using platform::Url;

namespace {

/// Collects the notices posted on the default centre while it lives.
class DeviceNotices {
public:
    // The observer captures this, so the object must stay where it was built. received is declared
    // before token_, so the vector exists before the observer is added and outlives the token.
    DeviceNotices()
        : token_(platform::NotificationCenter::defaultCenter().addObserver(
              std::string(DeviceRevocation::notification), [this](const platform::Notification& n) {
                  // The cast throws unless the payload is exactly a DeviceRevocation.
                  received.push_back(std::any_cast<DeviceRevocation>(n.payload));
              })) {}
    std::vector<DeviceRevocation> received;

private:
    platform::NotificationCenter::Token token_;
};

// Without an authorization the header is absent, not empty. The URL must parse, because the result
// is used unchecked.
platform::HttpRequest request(const std::string& url, std::optional<std::string> authorization) {
    platform::HttpRequest r(*Url::parse(url));
    if (authorization)
        r.headers.set("Authorization", *authorization);
    return r;
}

} // namespace

TEST(DeviceRevocationTest, ARevoked401WithABearerTokenPostsOneNotice) {
    DeviceNotices notices;
    // With no server URL given, the notice names the request's origin: the port 8443 stays, while
    // path, query and fragment go.
    auto sent = request("https://relay.example:8443/v2/sessions?limit=5#x", "Bearer tok-123");
    EXPECT_TRUE(
        DeviceRevocation::report(401, R"({"error":"device_revoked","detail":1})", sent, std::nullopt));
    ASSERT_EQ(notices.received.size(), 1u);
    EXPECT_EQ(notices.received[0].token, "tok-123");
    EXPECT_EQ(notices.received[0].serverURL.string(), "https://relay.example:8443");

    // A server URL given by the caller is reported as it is.
    auto server = *Url::parse("https://relay.example/base/");
    EXPECT_TRUE(DeviceRevocation::report(401, R"({"error":"device_revoked"})", sent, server));
    ASSERT_EQ(notices.received.size(), 2u);
    EXPECT_EQ(notices.received[1].serverURL, server);
}

TEST(DeviceRevocationTest, AnythingElsePostsNothing) {
    const std::string revoked = R"({"error":"device_revoked"})";
    // Each row departs from the accepted case in one thing only, so a row that posts shows which
    // condition was lost.
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::optional<std::string> authorization;
    } cases[] = {
        {"403", 403, revoked, "Bearer tok"},
        {"another code", 401, R"({"error":"unauthorized"})", "Bearer tok"},
        {"error null", 401, R"({"error":null})", "Bearer tok"},
        {"error not text", 401, R"({"error":7})", "Bearer tok"},
        {"empty body", 401, "", "Bearer tok"},
        {"not JSON", 401, "device_revoked", "Bearer tok"},
        {"not an object", 401, R"(["device_revoked"])", "Bearer tok"},
        {"lower-case prefix", 401, revoked, "bearer tok"},
        {"no space", 401, revoked, "Bearertok"},
        {"empty token", 401, revoked, "Bearer "},
        {"no header", 401, revoked, std::nullopt},
    };
    // One collector serves all the rows, because none of them may post. It is looked at once, at
    // the end.
    DeviceNotices notices;
    for (const auto& c : cases)
        EXPECT_FALSE(DeviceRevocation::report(c.status, c.body,
                                              request("https://r.example/x", c.authorization), std::nullopt))
            << c.what;
    // This overload takes the error code and the token directly. The code is compared with its
    // case, and an empty token is refused here too.
    auto server = *Url::parse("https://r.example");
    EXPECT_FALSE(DeviceRevocation::report("Device_Revoked", "tok", server));
    EXPECT_FALSE(DeviceRevocation::report("device_revoked", "", server));
    EXPECT_TRUE(notices.received.empty());
}

TEST(DeviceRevocationTest, MatchesTheSameTokenOnTheSameOrigin) {
    DeviceRevocation notice{"tok", *Url::parse("https://relay.example:8443")};
    // The token must be equal to the character, and scheme, user, host and port must all agree;
    // path, query and fragment do not count. Without a port, https means 443, which is not 8443.
    // The host is compared with its case.
    struct Case {
        std::string token;
        std::string server;
        bool matches;
    } cases[] = {
        {"tok", "https://relay.example:8443", true},
        {"tok", "https://relay.example:8443/", true},
        {"tok", "https://relay.example:8443/v2/sessions?x=1#f", true},
        {"tok ", "https://relay.example:8443", false},
        {"Tok", "https://relay.example:8443", false},
        {"tok", "https://relay.example", false},
        {"tok", "http://relay.example:8443", false},
        {"tok", "https://RELAY.example:8443", false},
        {"tok", "https://user@relay.example:8443", false},
    };
    for (const auto& c : cases) {
        Credentials credentials{c.token, "secret", *Url::parse(c.server), std::nullopt, std::nullopt};
        EXPECT_EQ(DeviceRevocationMatch::matches(notice, credentials), c.matches)
            << c.token << " " << c.server;
    }
    // The text gives away neither the token nor the server, so a notice can be logged.
    EXPECT_EQ(DeviceRevocationMatch::description(notice), "DeviceRevocation(<redacted>)");
    EXPECT_EQ(notice.description(), "DeviceRevocation(<redacted>)");
    EXPECT_TRUE(notice.matches(Credentials{"tok", "s", *Url::parse("https://relay.example:8443/x"), {}, {}}));
}

// The user is part of the origin, as the user@ row above shows. Were it dropped from the notice,
// credentials whose server URL names that user would no longer match.
TEST(DeviceRevocationTest, TheReportedOriginKeepsTheRequestsUser) {
    DeviceNotices notices;
    auto sent = request("https://ops:pw@relay.example:8443/v2/sessions", "Bearer tok");
    ASSERT_TRUE(DeviceRevocation::report(401, R"({"error":"device_revoked"})", sent, std::nullopt));
    ASSERT_EQ(notices.received.size(), 1u);
    EXPECT_EQ(notices.received[0].serverURL, DeviceRevocationMatch::origin(sent.url));
    EXPECT_EQ(notices.received[0].serverURL.user, "ops");
    EXPECT_TRUE(notices.received[0].matches(Credentials{
        "tok", "s", *Url::parse("https://ops:pw@relay.example:8443"), std::nullopt, std::nullopt}));
}
