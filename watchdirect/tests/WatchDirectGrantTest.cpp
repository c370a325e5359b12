/*
 * Covers the grant from issue to storage and transfer: which sessions it takes up, when it is
 * valid, how two grants compare, and how it survives being written as JSON and carried in a phone
 * message. Most tests start from sampleGrant and vary it. Reading has two manners: decode throws
 * on a document it can't read, while fromUserInfo answers none. The last test stands apart and
 * checks the on/off setting kept in a defaults store.
 */
#include "watchdirect/WatchDirectGrant.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace zentrova;
using namespace zentrova::watchdirect;
using namespace std::chrono_literals;
using platform::Bytes;

namespace {

WatchTime grantClock(std::int64_t seconds) {
    return WatchTime(std::chrono::seconds(seconds));
}

// The parse result is dereferenced unchecked, so pass only text that parses as a URL.
platform::Url grantServer(const char* text = "https://relay.example/api") {
    return *platform::Url::parse(text);
}

// A key of one repeated byte: the fill tells keys apart, and a size other than 32 makes one that
// issue leaves out.
Bytes grantKey(std::uint8_t fill, std::size_t size = 32) {
    return Bytes(size, fill);
}

// The printing test relies on these values: it searches the output for this token and for the
// Base64 of a key filled with 1, and expects the id s1 to appear.
WatchDirectGrant sampleGrant(const char* server = "https://relay.example/api") {
    return WatchDirectGrant::issue("acct-1", grantServer(server), "tok-secret",
                                   {{"s1", grantKey(1)}, {"s2", grantKey(2)}}, {}, grantClock(1'777'624'200));
}

} // namespace

TEST(WatchDirectGrantTest, IssuePutsPreferredSessionsFirstOnceEachAndKeepsTwelve) {
    const auto now = grantClock(1'777'624'200);
    // The preferred list puts b first; x has no key and is skipped, and the second b adds nothing.
    // The remaining sessions follow in id order, which gives b, a, c.
    const auto ordered = WatchDirectGrant::issue("a", grantServer(), "t",
                                                 {{"a", grantKey(1)}, {"b", grantKey(2)}, {"c", grantKey(3)}},
                                                 {"b", "x", "b"}, now);
    std::vector<std::string> ids;
    for (const auto& s : ordered.sessions)
        ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(ordered.issuedAt, now);
    // 604,800 seconds are seven days.
    EXPECT_EQ(ordered.expiresAt - ordered.issuedAt, 604'800s);
    EXPECT_EQ(ordered.version, 1);
    EXPECT_FALSE(ordered.revoked);

    std::map<std::string, Bytes> many;
    // Fills fifteen ids, a to o, from the back. The map sorts them by id anyway, so the order of
    // insertion can't reach the result.
    for (int i = 14; i >= 0; --i)
        many[std::string(1, static_cast<char>('a' + i))] = grantKey(static_cast<std::uint8_t>(i));
    many["short"] = grantKey(9, 31);
    many["long"] = grantKey(9, 33);
    // The two preferred sessions have keys of 31 and 33 bytes. They are left out and take up none
    // of the twelve places, so a to l get in and m, n and o fall off the end.
    const auto capped = WatchDirectGrant::issue("a", grantServer(), "t", many, {"short", "long"}, now);
    ASSERT_EQ(capped.sessions.size(), 12u);
    EXPECT_EQ(capped.sessions.front().id, "a");
    EXPECT_EQ(capped.sessions.back().id, "l");
}

TEST(WatchDirectGrantTest, ValidityFollowsTheRules) {
    const auto grant = sampleGrant();
    // Changes a copy, so each case differs from the valid grant in that one field and the cases
    // don't affect one another.
    auto with = [&](auto change) {
        WatchDirectGrant copy = grant;
        change(copy);
        return copy;
    };
    struct Case {
        const char* name;
        WatchDirectGrant grant;
        WatchTime at;
        bool valid;
    };
    // Times are checked on both sides of each limit: 60 s before issue still passes and 61 s
    // doesn't, while expiry itself is already too late. A grant without sessions is valid. Plain
    // http passes for the two loopback hosts, where the token stays on the machine.
    const std::vector<Case> cases{
        {"60 s before issue", grant, grant.issuedAt - 60s, true},
        {"61 s before issue", grant, grant.issuedAt - 61s, false},
        {"just before expiry", grant, grant.expiresAt - 1s, true},
        {"at expiry", grant, grant.expiresAt, false},
        {"version 2", with([](auto& g) { g.version = 2; }), grant.issuedAt, false},
        {"empty token", with([](auto& g) { g.token.clear(); }), grant.issuedAt, false},
        {"no server", with([](auto& g) { g.serverURL.reset(); }), grant.issuedAt, false},
        {"no sessions", with([](auto& g) { g.sessions.clear(); }), grant.issuedAt, true},
        {"revocation", WatchDirectGrant::revocation("acct-1", grant.issuedAt), grant.issuedAt, false},
        // The token must not cross a network in the clear.
        {"plain http to a host", sampleGrant("http://relay.example"), grant.issuedAt, false},
        {"ws to a host", sampleGrant("ws://relay.example"), grant.issuedAt, false},
        {"http to 127.0.0.1", sampleGrant("http://127.0.0.1:8080"), grant.issuedAt, true},
        {"http to localhost", sampleGrant("http://localhost:8080/"), grant.issuedAt, true},
        {"another scheme", sampleGrant("ftp://relay.example"), grant.issuedAt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.grant.isValid(c.at), c.valid) << c.name;
}

TEST(WatchDirectGrantTest, SameAccessIgnoresDatesAndOrderButNotKeys) {
    const auto grant = sampleGrant();
    WatchDirectGrant later = grant;
    later.issuedAt += 1h;
    later.expiresAt += 1h;
    // Version, dates and session order count for equality but not for sameAccess, which is why the
    // two comparisons below disagree.
    later.version = 2;
    std::reverse(later.sessions.begin(), later.sessions.end());
    EXPECT_TRUE(grant.sameAccess(later));
    EXPECT_NE(grant, later);

    WatchDirectGrant otherKey = grant;
    otherKey.sessions[0].key = grantKey(9);
    EXPECT_FALSE(grant.sameAccess(otherKey));
    WatchDirectGrant fewer = grant;
    fewer.sessions.pop_back();
    EXPECT_FALSE(grant.sameAccess(fewer));
    // Asked in both directions, because a check that only looks for its own sessions in the other
    // grant would accept the smaller one here.
    EXPECT_FALSE(fewer.sameAccess(grant));
    WatchDirectGrant otherToken = grant;
    otherToken.token = "other";
    EXPECT_FALSE(grant.sameAccess(otherToken));
    EXPECT_EQ(grant.key("s2"), grantKey(2));
    EXPECT_EQ(grant.key("s9"), std::nullopt);
}

TEST(WatchDirectGrantTest, DocumentReadsAsWrittenAndAsThePhoneWritesIt) {
    const auto grant = sampleGrant();
    EXPECT_EQ(WatchDirectGrant::decode(grant.encoded()), grant);
    const auto revocation = WatchDirectGrant::revocation("acct-1", grantClock(100));
    const auto readBack = WatchDirectGrant::decode(revocation.encoded());
    // A revocation has no server, and the document must bring that back as absent rather than fail
    // on it.
    EXPECT_EQ(readBack, revocation);
    EXPECT_FALSE(readBack.serverURL.has_value());

    // A document as the phone writes it: fractional dates, a 31-byte key, unknown members.
    const auto phone = WatchDirectGrant::decode(
        R"({"version":1,"revoked":false,"scope":"acct","serverURL":"https:\/\/relay.example","token":"t",)"
        R"("sessions":[{"id":"s1","key":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=="}],)"
        R"("issuedAt":1777624200.5,"expiresAt":1778229000.5,"extra":true})");
    // The phone's document escapes its slashes as \/, which JSON reads as plain slashes.
    EXPECT_EQ(phone.serverURL, grantServer("https://relay.example"));
    ASSERT_EQ(phone.sessions.size(), 1u);
    // The 32-byte rule belongs to issue; decode does not drop the session.
    EXPECT_EQ(phone.sessions[0].key.size(), 31u); // kept as stored
    // The fraction survives: .5 becomes 500 ms instead of being cut to whole seconds.
    EXPECT_EQ(phone.issuedAt, grantClock(1'777'624'200) + 500ms);
}

TEST(WatchDirectGrantTest, DocumentsThatDoNotRead) {
    const std::string good = sampleGrant().encoded();
    // Parses the good document afresh on each call, so one case's missing member doesn't carry
    // over into the next.
    auto without = [&](const char* key) {
        auto document = platform::json::parse(good);
        document.erase(key);
        return platform::json::writeCompact(document);
    };
    auto replacing = [&](const char* key, platform::Json value) {
        auto document = platform::json::parse(good);
        document[key] = std::move(value);
        return platform::json::writeCompact(document);
    };
    // Types are taken strictly: 1.5 is not rounded to a version and 0 is not read as false. The
    // two dates lie outside the clock's range: -1e19 seconds is already below the lowest 64-bit
    // integer, about -9.2e18, and converting such a double would be undefined.
    const std::vector<std::pair<const char*, std::string>> cases{
        {"no sessions", without("sessions")},
        {"no token", without("token")},
        {"no version", without("version")},
        {"version as text", replacing("version", "1")},
        {"fractional version", replacing("version", 1.5)},
        {"revoked as number", replacing("revoked", 0)},
        {"date as text", replacing("issuedAt", "2026-01-01T00:00:00Z")},
        {"date past the clock", replacing("expiresAt", 1e300)},
        {"date before the clock", replacing("issuedAt", -1e19)},
        {"key not Base64", replacing("sessions", platform::Json::array({{{"id", "s"}, {"key", "***"}}}))},
        {"session not an object", replacing("sessions", platform::Json::array({"s"}))},
        {"server not a URL", replacing("serverURL", "relay")},
        {"not JSON", "{"},
        {"an array", "[]"},
    };
    // Bad JSON, a bad key and a bad URL surface as the same exception type, so a caller of decode
    // needs one handler.
    for (const auto& [name, document] : cases)
        EXPECT_THROW(WatchDirectGrant::decode(document), platform::JsonError) << name;
}

TEST(WatchDirectGrantTest, MessageCarriesTheDocumentAsData) {
    const auto grant = sampleGrant();
    const auto message = grant.userInfo();
    ASSERT_EQ(message.size(), 1u);
    ASSERT_NE(message.at("watch.direct.grant").asData(), nullptr);
    EXPECT_EQ(WatchDirectGrant::fromUserInfo(message), grant);

    const std::string document = grant.encoded();
    // The right document under the right name is still refused when it arrives as text instead of
    // data.
    EXPECT_EQ(WatchDirectGrant::fromUserInfo({{"watch.direct.grant", platform::DefaultsValue(document)}}),
              std::nullopt);
    EXPECT_EQ(WatchDirectGrant::fromUserInfo({{"other", platform::DefaultsValue(platform::DefaultsValue::Data(
                                                            document.begin(), document.end()))}}),
              std::nullopt);
    // decode throws for this lone brace, as the previous test shows; from a message it reads as no
    // grant.
    EXPECT_EQ(WatchDirectGrant::fromUserInfo(
                  {{"watch.direct.grant", platform::DefaultsValue(platform::DefaultsValue::Data{'{'})}}),
              std::nullopt);
}

TEST(WatchDirectGrantTest, PrintsWithoutTokenOrKeys) {
    std::ostringstream out;
    out << sampleGrant();
    EXPECT_EQ(out.str().find("tok-secret"), std::string::npos);
    EXPECT_EQ(out.str().find("AQEB"), std::string::npos); // the Base64 of the key bytes
    EXPECT_NE(out.str().find("<redacted>"), std::string::npos);
    // Session ids stay readable in the output; the token and the keys are what is held back.
    EXPECT_NE(out.str().find("s1"), std::string::npos);
}

TEST(WatchDirectGrantTest, SettingIsOnUnlessTurnedOff) {
    platform::InMemoryDefaultsStore defaults;
    EXPECT_TRUE(WatchDirectSetting::isEnabled(defaults));
    // A value that is not a boolean leaves the setting on, even one that reads like a refusal. A
    // stored false is what turns it off.
    defaults.set(WatchDirectSetting::defaultsKey, "no");
    EXPECT_TRUE(WatchDirectSetting::isEnabled(defaults));
    WatchDirectSetting::setEnabled(false, defaults);
    EXPECT_FALSE(WatchDirectSetting::isEnabled(defaults));
    // Spells the key out instead of using defaultsKey, so renaming the constant fails here. A new
    // name would lose the choice a wearer has already saved.
    EXPECT_EQ(defaults.value("zentrova.watch.direct.enabled.v1"), platform::DefaultsValue(false));
    WatchDirectSetting::setEnabled(true, defaults);
    EXPECT_TRUE(WatchDirectSetting::isEnabled(defaults));
}
