/*
 * Checks the account value types at their edges: decoding JSON answers, comparing records and
 * errors, printing them, mapping wire names and matching a deletion notice to credentials. The
 * larger decoding tests begin with an answer that is accepted, copy it, spoil one member and
 * expect an AccountError with invalidResponse, so a failure points at that member. A small helper
 * turns the thrown error into its code, and no mutable state is shared between the tests. Only the
 * last test touches process-wide state, through the default notification center.
 */
#include "kit/Auth/AccountCapabilities.hpp"
#include "kit/Auth/AccountDeletionResult.hpp"
#include "kit/Auth/AccountDevice.hpp"
#include "kit/Auth/AccountError.hpp"
#include "kit/Auth/AccountProfile.hpp"
#include "kit/Auth/EmailCodePurpose.hpp"
#include "kit/Auth/LoginMethod.hpp"
#include "kit/Auth/LoginResult.hpp"
#include "kit/Auth/MigrateResult.hpp"
#include "kit/Credentials/AccountDeletionConfirmation.hpp"
#include "kit/Credentials/Credentials.hpp"
#include "platform/Json.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/http/URLError.hpp"
#include "testing/ThrownCode.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace std::chrono_literals;
using zentrova::platform::Json;
using zentrova::platform::Url;
using zentrova::platform::URLError;
using zentrova::testing::thrownCode;
using Code = AccountError::Code;

namespace {

// 32 bytes are ten groups of three plus two left over, so the text has 44 characters and ends in a
// single '='.
const std::string recordsSecret32 =
    "MDDcKsN6Kil3VIPdG8YaDmPcChS7JYT8WPafYoEsLMD="; // "0123456789abcdef" twice

// Gives the code of the AccountError that the read throws. An empty optional compares unequal to
// any code, so a decode that wrongly succeeds fails the expectation instead of slipping through.
std::optional<Code> readFails(const std::function<void()>& read) {
    return thrownCode<AccountError>(read);
}

} // namespace

TEST(AccountRecordsTest, LoginAnswerNeedsEveryMemberAndA32ByteSecret) {
    Json answer{
        {"accountId", "acct-1"}, {"deviceId", "dev-1"}, {"token", "tok"}, {"secret", recordsSecret32}};
    auto result = LoginResult::decode(answer);
    // The secret is compared as raw bytes: decoding has already undone the Base64, while the other
    // three members pass through as text.
    EXPECT_EQ(result, (LoginResult{"acct-1", "dev-1", "tok", "0123456789abcdef0123456789abcdef"}));

    struct Case {
        const char* what;
        std::string key;
        // Null is a marker for the loop below: it removes the key from the answer and is not sent
        // as a JSON null.
        Json value;
    };
    // The 31-, 32- and 33-byte secrets all encode to 44 characters, so a check on the text length
    // could not tell them apart; the decoded size has to be tested. The missing padding and the
    // line break would still give 32 bytes in a lenient decoder, so those rows pin down strict
    // decoding.
    const Case cases[] = {
        {"31-byte secret", "secret", "MDSoVnK2Kkl9CZJuH9AhZcXhRiD7QIJ4CBelFoHiJP=="},
        {"33-byte secret", "secret", "MDNiTlJ4Dml5RQEeA8BdEgTnLfD8PJB1WZcuAzAkGQAd"},
        {"padding left out", "secret", "MDDcKsN6Kil3VIPdG8YaDmPcChS7JYT8WPafYoEsLMD"},
        {"not Base64", "secret", "!!!!MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNk"},
        {"a line break inside", "secret", "MDVwSqX3Smd4QFVy\nR4UkKvOzCfO5EHW1BKtgQvIoDXV="},
        {"token of another kind", "token", 7},
        {"device id missing", "deviceId", nullptr},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row keeps one spoiled member from hiding the effect of the next.
        auto bad = answer;
        if (c.value.is_null())
            bad.erase(c.key);
        else
            bad[c.key] = c.value;
        EXPECT_EQ(readFails([&] { LoginResult::decode(bad); }), Code::invalidResponse) << c.what;
    }
    // An answer that is not an object must give the same error code, not an exception of the JSON
    // library.
    EXPECT_EQ(readFails([] { LoginResult::decode(Json::array()); }), Code::invalidResponse);
}

TEST(AccountRecordsTest, ProfileDeletionMustBeScheduledWithATime) {
    // These three flags are the smallest accepted profile; the address, the device id and the
    // deletion may be absent.
    Json base{{"hasPassword", true}, {"appleLinked", false}, {"migrated", false}};
    auto plain = AccountProfile::decode(base);
    EXPECT_FALSE(plain.deletionScheduled());
    EXPECT_FALSE(plain.emailMasked);

    auto full = base;
    full["email_masked"] = "a***@b.io";
    full["deviceId"] = "dev-1";
    full["deletion"] = {{"scheduled", true}, {"deleteAfterMs", 1700000000000}};
    auto scheduled = AccountProfile::decode(full);
    EXPECT_TRUE(scheduled.deletionScheduled());
    EXPECT_EQ(scheduled.deleteAfterMs, 1700000000000);
    EXPECT_EQ(scheduled.emailMasked, "a***@b.io");
    EXPECT_EQ(scheduled.deviceId, "dev-1");

    // An explicit null counts as no deletion, just like a missing member.
    auto nullDeletion = base;
    nullDeletion["deletion"] = nullptr;
    EXPECT_FALSE(AccountProfile::decode(nullDeletion).deletionScheduled());

    // The flag and the time must agree: true needs a positive whole number of milliseconds, and
    // false must not come with a time. Zero, -5 and 1.5 each fail with the flag set, as does
    // leaving the time out.
    const Json inconsistent[] = {
        {{"scheduled", true}, {"deleteAfterMs", 0}},
        {{"scheduled", true}, {"deleteAfterMs", -5}},
        {{"scheduled", false}, {"deleteAfterMs", 1700000000000}},
        {{"scheduled", true}},
        {{"scheduled", true}, {"deleteAfterMs", 1.5}},
    };
    for (const auto& deletion : inconsistent) {
        auto bad = base;
        bad["deletion"] = deletion;
        EXPECT_EQ(readFails([&] { AccountProfile::decode(bad); }), Code::invalidResponse) << deletion.dump();
    }
    // A missing flag is an error and is not read as false.
    auto noFlag = base;
    noFlag.erase("migrated");
    EXPECT_EQ(readFails([&] { AccountProfile::decode(noFlag); }), Code::invalidResponse);
}

TEST(AccountRecordsTest, DevicesAreReadWholeOrNotAtAll) {
    Json answer{
        {"devices",
         {{{"id", "a"}, {"kind", "phone"}, {"name", "Phone"}, {"lastSeenMs", 1500}, {"current", true}},
          {{"id", "b"}, {"appVersion", "2.0"}, {"lastSeenMs", 1700000000123.0}},
          {{"id", "c"}, {"current", false}}}}};
    auto devices = AccountDevice::decodeList(answer);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0], (AccountDevice{"a", "phone", "Phone", std::nullopt, 1.5, true}));
    EXPECT_EQ(devices[1].lastSeenAt, 1700000000.123);
    EXPECT_FALSE(devices[1].current) << "no \"current\" is not the current device";
    EXPECT_FALSE(devices[2].lastSeenAt);

    // The three good entries are still in the list, so this shows that decoding does not skip a
    // bad entry and return the rest.
    answer["devices"].push_back({{"kind", "phone"}});
    EXPECT_EQ(readFails([&] { AccountDevice::decodeList(answer); }), Code::invalidResponse)
        << "one entry without an id spoils the answer";
    EXPECT_EQ(readFails([] { AccountDevice::decodeList(Json::object()); }), Code::invalidResponse);
}

TEST(AccountRecordsTest, SmallAnswersAndTheirRequiredMembers) {
    EXPECT_EQ(AccountCapabilities::decode({{"login", true}, {"migrate", false}, {"deleteCooling", true}}),
              (AccountCapabilities{true, false, true}));
    // Each capability must be stated; one left out is not taken as false.
    EXPECT_EQ(readFails([] {
                  AccountCapabilities::decode({{"login", true}, {"migrate", false}});
              }),
              Code::invalidResponse);
    EXPECT_EQ(AccountDeletionResult::decode({{"deleted", false}, {"scheduled", true}, {"deleteAfterMs", 9}}),
              (AccountDeletionResult{false, true, 9}));
    // Here only "deleted" is required: a missing "scheduled" reads as false and a missing time
    // stays empty.
    EXPECT_EQ(AccountDeletionResult::decode({{"deleted", true}}),
              (AccountDeletionResult{true, false, std::nullopt}));
    EXPECT_EQ(readFails([] { AccountDeletionResult::decode({{"scheduled", true}}); }), Code::invalidResponse);
    EXPECT_EQ(MigrateResult::decode({{"migrated", true}, {"token", "t"}, {"deviceId", "d"}}),
              (MigrateResult{true, "t", "d"}));
    // The string "yes" is not converted to a boolean.
    EXPECT_EQ(readFails([] {
                  MigrateResult::decode({{"migrated", "yes"}, {"token", "t"}, {"deviceId", "d"}});
              }),
              Code::invalidResponse);
}

TEST(AccountRecordsTest, TextFormsHideTokensAndSecrets) {
    // The token and secret hold recognisable text, so a leak into the description would break the
    // exact comparison.
    LoginResult login{"acct-1", "dev-1", "tok-SECRET", std::string(32, 'S')};
    EXPECT_EQ(login.description(),
              "LoginResult(accountId: acct-1, deviceId: dev-1, token: <redacted>, secret: <redacted>)");
    EXPECT_EQ((MigrateResult{true, "tok-SECRET", "dev-9"}).description(),
              "MigrateResult(migrated: true, deviceId: dev-9, token: <redacted>)");
    EXPECT_EQ((MigrateResult{false, "tok-SECRET", "dev-9"}).description(),
              "MigrateResult(migrated: false, deviceId: dev-9, token: <redacted>)");
}

TEST(AccountRecordsTest, ErrorsAreEqualByCaseAndPayload) {
    // The network case carries the URL error's number as a plain int, hence the cast.
    const auto timedOut = static_cast<int>(URLError::Code::timedOut);
    EXPECT_EQ(AccountError::network(timedOut), AccountError::network(timedOut));
    EXPECT_NE(AccountError::network(timedOut),
              AccountError::network(static_cast<int>(URLError::Code::notConnectedToInternet)));
    EXPECT_EQ(AccountError::rateLimited(30s), AccountError::rateLimited(30s));
    // A rate limit without a waiting time is a different error from one with a time, so the
    // optional takes part in equality.
    EXPECT_NE(AccountError::rateLimited(30s), AccountError::rateLimited(std::nullopt));
    EXPECT_EQ(AccountError::unknown(500, std::nullopt), AccountError::unknown(500, std::nullopt));
    EXPECT_NE(AccountError::unknown(500, std::nullopt), AccountError::unknown(500, std::string("x")));
    EXPECT_NE(AccountError(Code::notFound), AccountError(Code::unavailable));
}

// The wire word can differ from the enumerator: "register" is registration and "email" is
// emailPassword. Matching is case-sensitive, and an unknown word gives an empty optional, not a
// default.
TEST(AccountRecordsTest, WireNamesOfPurposesAndLoginMethods) {
    EXPECT_EQ(emailCodePurposeNames.parse("register"), EmailCodePurpose::registration);
    EXPECT_EQ(emailCodePurposeNames.parse("reset"), EmailCodePurpose::reset);
    EXPECT_EQ(emailCodePurposeNames.parse("migrate"), EmailCodePurpose::migrate);
    EXPECT_FALSE(emailCodePurposeNames.parse("Register"));
    EXPECT_EQ(loginMethodNames.parse("scan"), LoginMethod::scan);
    EXPECT_EQ(loginMethodNames.parse("email"), LoginMethod::emailPassword);
    EXPECT_FALSE(loginMethodNames.parse("Email"));
    EXPECT_FALSE(loginMethodNames.parse(""));
}

TEST(AccountRecordsTest, DeletionConfirmationMatchesOnlyItsServerAndToken) {
    const auto server = *Url::parse("https://relay.example");
    AccountDeletionConfirmation confirmation(server, "tok-1");
    // The secret and login method are fixed, so only the server and the token vary between the
    // three checks.
    auto held = [](const char* url, const char* token) {
        return Credentials{token, std::string(32, 's'), *Url::parse(url), std::string("email"), std::nullopt};
    };
    EXPECT_TRUE(confirmation.matches(held("https://relay.example", "tok-1")));
    EXPECT_FALSE(confirmation.matches(held("https://other.example", "tok-1")));
    EXPECT_FALSE(confirmation.matches(held("https://relay.example", "tok-2")));

    std::vector<AccountDeletionConfirmation> posted;
    auto observer = zentrova::platform::NotificationCenter::defaultCenter().addObserver(
        std::string(AccountDeletionConfirmation::notificationName),
        [&](const zentrova::platform::Notification& n) {
            // The payload must hold exactly this type; any_cast throws for another one.
            posted.push_back(std::any_cast<AccountDeletionConfirmation>(n.payload));
        });
    confirmation.post();
    // Stops the test here if nothing arrived, because the next line reads the first element.
    ASSERT_EQ(posted.size(), 1u) << "delivered on the posting thread before post returns";
    EXPECT_EQ(posted[0], confirmation);
}
