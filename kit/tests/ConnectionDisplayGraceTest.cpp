// Short connection drops stay hidden for a grace period, longer after a return to the foreground;
// connection failures sort into their categories.

#include "kit/Sync/ConnectionDisplayGrace.hpp"

#include "kit/Sync/ConnectionFailureCategory.hpp"
#include "kit/Wire/PairingCodeError.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "kit/Wire/ServerConnectivityError.hpp"
#include "platform/Json.hpp"
#include "platform/http/URLError.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using GraceState = SyncConnectionState;
using Category = ConnectionFailureCategory;

/// Virtual time: milliseconds from an arbitrary origin.
ConnectionDisplayGrace::Date graceAt(std::int64_t ms) {
    // The offset keeps negative inputs after the default-constructed date: graceAt(-1) is
    // 9,999,999 ms past it, not before it.
    return ConnectionDisplayGrace::Date{} + std::chrono::milliseconds(10'000'000 + ms);
}

// Walks one drop through its whole life, with each step building on the state the previous one
// left. Raw states go in through ingest, while evaluate only lets time pass.
TEST(ConnectionDisplayGraceTest, ADropShowsOnlyAfterNineSeconds) {
    ConnectionDisplayGrace grace;
    EXPECT_EQ(grace.displayed(), GraceState::connecting());
    EXPECT_EQ(grace.ingest(GraceState::offline("x"), graceAt(-1)), GraceState::offline("x"))
        << "no grace when not connected";
    EXPECT_EQ(grace.ingest(GraceState::connected(), graceAt(-1)), GraceState::connected());
    // This starts the drop at 0, yet the display stays on connected until the flip at 9000.
    EXPECT_EQ(grace.ingest(GraceState::connecting(), graceAt(0)), GraceState::connected());
    // A later bad state replaces what will be shown but not the start of the drop: the flip stays
    // at 0 + 9000 and does not move to 4000 + 9000 = 13000.
    EXPECT_EQ(grace.ingest(GraceState::offline("lost"), graceAt(4000)), GraceState::connected());
    EXPECT_EQ(grace.flipDate(), graceAt(9000)) << "the first contradicting state starts the drop";
    EXPECT_EQ(grace.evaluate(graceAt(8900)), GraceState::connected());
    // The limit is inclusive: connected still shows at 8900, the drop shows at exactly 9000.
    EXPECT_EQ(grace.evaluate(graceAt(9000)), GraceState::offline("lost")) << "the latest raw state shows";
    EXPECT_FALSE(grace.flipDate());
    // Once the drop is visible there is no connected display left to protect, so a new raw state
    // shows at once.
    EXPECT_EQ(grace.ingest(GraceState::connecting(), graceAt(9500)), GraceState::connecting());
}

TEST(ConnectionDisplayGraceTest, AReconnectCancelsTheDrop) {
    ConnectionDisplayGrace grace;
    grace.ingest(GraceState::connected(), graceAt(-1));
    grace.ingest(GraceState::offline("x"), graceAt(0));
    // The reconnect at 5000 comes before the flip due at 9000, so the drop is never shown.
    EXPECT_EQ(grace.ingest(GraceState::connected(), graceAt(5000)), GraceState::connected());
    EXPECT_FALSE(grace.flipDate());
    // Long past the old flip time, a leftover drop would turn the display to offline here.
    EXPECT_EQ(grace.evaluate(graceAt(60000)), GraceState::connected());
    grace.ingest(GraceState::offline("y"), graceAt(61000));
    // Counted from the new drop alone: 61000 + 9000 = 70000.
    EXPECT_EQ(grace.flipDate(), graceAt(70000)) << "a new drop starts afresh";
}

TEST(ConnectionDisplayGraceTest, TheForegroundStretchesEarlyDrops) {
    struct Case {
        std::int64_t foregroundMs;
        std::int64_t dropMs;
        std::int64_t flipMs;
    };
    // The flip is the later of drop + 9000 and foreground + 12000. A drop at 2000 gives 11000
    // against 12000, so 12000; a drop at 5000 gives 14000. In the last row the drop at 1000
    // precedes the foreground at 3000, so only 1000 + 9000 = 10000 counts.
    const std::vector<Case> cases{
        {0, 2000, 12000}, {0, 5000, 14000}, {0, 12000, 21000}, {0, 0, 12000}, {3000, 1000, 10000},
    };
    for (const auto& c : cases) {
        ConnectionDisplayGrace grace;
        grace.ingest(GraceState::connected(), graceAt(-10));
        grace.noteForeground(graceAt(c.foregroundMs));
        grace.ingest(GraceState::offline("x"), graceAt(c.dropMs));
        EXPECT_EQ(grace.flipDate(), graceAt(c.flipMs)) << c.foregroundMs << " " << c.dropMs;
        // One millisecond before and the flip itself pin the boundary exactly.
        EXPECT_EQ(grace.evaluate(graceAt(c.flipMs - 1)), GraceState::connected());
        EXPECT_EQ(grace.evaluate(graceAt(c.flipMs)), GraceState::offline("x"));
    }
}

TEST(ConnectionDisplayGraceTest, ReasonTextsSortByTheirFirstMatchingPhrase) {
    // Where two phrases fit, the earlier check wins: "SSL handshake timed out" is a TLS failure,
    // not a timeout. Case is ignored for ordinary phrases such as "OFFLINE", but the lower-case
    // "device_revoked by owner" does not count as a revocation. Empty and unrecognised texts fall
    // back to serverUnavailable.
    const std::vector<std::pair<std::string, Category>> cases{
        {"Device went OFFLINE", Category::noNetwork},
        {"no-network", Category::noNetwork},
        {"DNS lookup", Category::dnsFailure},
        {"Name or service not known", Category::dnsFailure},
        {"SSL handshake timed out", Category::tlsFailure},
        {"bad certificate", Category::tlsFailure},
        {"request TimedOut", Category::timeout},
        {"Cancelled by peer", Category::cancelled},
        {"DEVICE_REVOKED", Category::authenticationRequired},
        {"device_revoked by owner", Category::serverUnavailable},
        {"Invalid authentication token", Category::authenticationRequired},
        {"Please update your CLI", Category::versionIncompatible},
        {"unsupported agent type", Category::versionIncompatible},
        {"", Category::serverUnavailable},
        {"boom", Category::serverUnavailable},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ConnectionFailureCategories::classify(std::string_view(text)), expected) << text;
}

TEST(ConnectionDisplayGraceTest, ErrorsSortByTheirKindAndCode) {
    using URL = platform::URLError::Code;
    // The network factories take a plain number, so the enumerator has to be cast first.
    auto code = [](URL c) { return static_cast<int>(c); };
    struct Case {
        std::string name;
        std::function<void()> raise;
        Category expected;
    };
    // The kind of error decides how much of it is read. A 500 reply is searched for the update
    // hint, yet its text "timeout" does not make it a timeout. The number in badStatus is not
    // looked up as a network code, and a plain runtime_error stays serverUnavailable whatever its
    // message says.
    const std::vector<Case> cases{
        {"api offline", [&] { throw PeltoAPIError::network(code(URL::notConnectedToInternet)); },
         Category::noNetwork},
        {"api dns", [&] { throw PeltoAPIError::network(code(URL::dnsLookupFailed)); }, Category::dnsFailure},
        {"api client cert", [] { throw PeltoAPIError::network(-1206); }, Category::tlsFailure},
        {"api refused", [&] { throw PeltoAPIError::network(code(URL::cannotConnectToHost)); },
         Category::serverUnavailable},
        {"426", [] { throw PeltoAPIError::http(426); }, Category::versionIncompatible},
        {"401", [] { throw PeltoAPIError::http(401, "whatever"); }, Category::authenticationRequired},
        {"500 update", [] { throw PeltoAPIError::http(500, "Please UPDATE YOUR CLI"); },
         Category::versionIncompatible},
        {"500 timeout text", [] { throw PeltoAPIError::http(500, "timeout"); }, Category::serverUnavailable},
        {"500 no body", [] { throw PeltoAPIError::http(500); }, Category::serverUnavailable},
        {"unauthorized", [] { throw PeltoAPIError(PeltoAPIError::Code::unauthorized); },
         Category::authenticationRequired},
        {"decoding", [] { throw PeltoAPIError::decoding("bad"); }, Category::serverUnavailable},
        {"url timeout", [] { throw platform::URLError(URL::timedOut); }, Category::timeout},
        {"url cancelled", [] { throw platform::URLError(URL::cancelled); }, Category::cancelled},
        {"url roaming", [] { throw platform::URLError(URL::internationalRoamingOff); }, Category::noNetwork},
        {"url bad cert date", [] { throw platform::URLError(URL::serverCertificateHasBadDate); },
         Category::tlsFailure},
        {"check unreachable",
         [&] { throw ServerConnectivityError::unreachable(code(URL::resourceUnavailable)); },
         Category::timeout},
        {"check bad status", [] { throw ServerConnectivityError::badStatus(-1001); },
         Category::serverUnavailable},
        {"pairing network", [&] { throw PairingCodeError::network(code(URL::networkConnectionLost)); },
         Category::noNetwork},
        {"pairing expired", [] { throw PairingCodeError(PairingCodeError::Code::expired); },
         Category::serverUnavailable},
        {"other", [] { throw std::runtime_error("timed out"); }, Category::serverUnavailable},
    };
    // Each error is thrown and caught as std::exception, so classify gets only a base reference
    // and has to find the concrete type itself.
    for (const auto& c : cases) {
        try {
            c.raise();
            // Reached only when raise returns normally; without it, a row that throws nothing
            // would pass unnoticed.
            ADD_FAILURE() << c.name;
        } catch (const std::exception& error) {
            EXPECT_EQ(ConnectionFailureCategories::classify(error), c.expected) << c.name;
        }
    }
}

TEST(ConnectionDisplayGraceTest, CategoriesRoundTripTheirRawValues) {
    // Collecting the strings in the order of allCases pins both the spelling and the sequence.
    std::vector<std::string> raws;
    for (auto category : ConnectionFailureCategories::allCases) {
        const auto json = ConnectionFailureCategories::encode(category);
        raws.push_back(json.get<std::string>());
        EXPECT_EQ(ConnectionFailureCategories::decode(json), category);
    }
    // The raw values cannot be derived from the enumerator names: authenticationRequired is
    // written as "auth-required" and noNetwork as "no-network". Renaming an enumerator must leave
    // these strings as they are.
    EXPECT_EQ(raws,
              (std::vector<std::string>{"no-network", "server-unreachable", "dns-failure", "tls-failure",
                                        "timeout", "cancelled", "auth-required", "version-incompatible"}));
    // Decoding is strict, with no fallback to serverUnavailable: a wrong capital letter throws,
    // and so does a number.
    EXPECT_THROW(ConnectionFailureCategories::decode(platform::Json("Timeout")), platform::JsonError);
    EXPECT_THROW(ConnectionFailureCategories::decode(platform::Json(3)), platform::JsonError);
}

} // namespace
} // namespace zentrova::kit
