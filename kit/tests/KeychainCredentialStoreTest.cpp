/*
 * Tests the credential store against an in-memory keychain that records its items, counts calls
 * and can be told to fail. Credentials travel as one JSON item per service and account: save
 * updates that item or adds it, load parses it strictly, and remove deletes it. Failures surface
 * as CredentialStoreError, where unavailable carries the keychain status and invalidJSON a text.
 * The tests look both at what the store returns and at the records left behind, and most build a
 * new fixture so that items and counts start from nothing.
 */
#include "kit/Auth/KeychainCredentialStore.hpp"

#include "KeychainTestSupport.hpp"
#include "domain/Migration/KeychainServices.hpp"
#include "kit/Auth/CredentialStoreError.hpp"
#include "kit/Auth/CredentialsJSON.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::kit;
using platform::KeychainStatus;
using Op = platform::InMemoryKeychainBackend::Operation;
using kit::testing::throwawayService;

namespace {

Credentials login(std::string token = "tok-1") {
    // The explicit length 11 covers four raw bytes and the seven characters of " secret"; without
    // it the leading zero byte would leave an empty string.
    return Credentials{std::move(token), std::string("\x00\x01\xfe\xff secret", 11),
                       *platform::Url::parse("https://relay.example:8443/api"), "email",
                       "0190f2a4-7b1c-7d3e-8f40-a1b2c3d4e5f6"};
}

// The ASSERT returns from this helper only, which keeps an empty optional from being dereferenced
// while the calling test goes on.
void expectSame(const std::optional<Credentials>& a, const Credentials& b) {
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->token, b.token);
    EXPECT_EQ(a->secret, b.secret);
    EXPECT_EQ(a->serverURL, b.serverURL);
    EXPECT_EQ(a->loginMethod, b.loginMethod);
    EXPECT_EQ(a->deviceID, b.deviceID);
}

// Returns nullopt when the call succeeds. An exception of another type is not caught and fails the
// test.
std::optional<CredentialStoreError> errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const CredentialStoreError& e) {
        return e;
    }
    return std::nullopt;
}

// Builds an item that bypasses save, so its data can be text that save would not write. Service,
// account and the data protection flag match what the store itself writes, so that load finds it.
platform::KeychainRecord storedItem(const std::string& json) {
    platform::KeychainRecord item;
    item.service = throwawayService;
    item.account = "login";
    item.dataProtection = true;
    item.data.assign(json.begin(), json.end());
    return item;
}

} // namespace

TEST(KeychainCredentialStoreTest, SaveLoadReplaceAndDeleteOneItem) {
    kit::testing::KeychainFixture fixture;
    KeychainCredentialStore store(throwawayService, "login", fixture.access());
    EXPECT_EQ(store.load(), std::nullopt);
    store.remove(); // nothing to remove is fine

    store.save(login());
    expectSame(store.load(), login());
    auto records = fixture.keychain->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].service, throwawayService);
    EXPECT_EQ(records[0].account, "login");
    EXPECT_EQ(records[0].accessGroup, std::nullopt);
    EXPECT_TRUE(records[0].dataProtection);
    EXPECT_EQ(records[0].accessible, platform::KeychainAccessible::afterFirstUnlockThisDeviceOnly);

    // The second save goes through the update step and replaces the one item.
    store.save(login("tok-2"));
    expectSame(store.load(), login("tok-2"));
    EXPECT_EQ(fixture.keychain->records().size(), 1u);
    EXPECT_EQ(fixture.keychain->callCount(Op::add), 1u);
    // A save tries update first and adds only when there is no item. The first save therefore
    // costs one update and one add, the second a single update: two updates and one add in all.
    EXPECT_EQ(fixture.keychain->callCount(Op::update), 2u);

    // A second store on the same names sees the same item.
    expectSame(KeychainCredentialStore(throwawayService, "login", fixture.access()).load(), login("tok-2"));
    store.remove();
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_TRUE(fixture.keychain->records().empty());
    store.remove();
}

TEST(KeychainCredentialStoreTest, StoredJsonForm) {
    kit::testing::KeychainFixture fixture;
    KeychainCredentialStore store(throwawayService, "login", fixture.access());
    Credentials bare{"tok", "\x01\x02\x03", *platform::Url::parse("http://127.0.0.1:3005"), std::nullopt,
                     std::nullopt};
    store.save(bare);
    auto data = fixture.keychain->records().at(0).data;
    auto json = platform::json::parse(std::string(data.begin(), data.end()));
    // Comparing parsed JSON leaves key order out of the test. The unset login method and device id
    // must be missing altogether, not written as null, and the bytes 01 02 03 become AQID.
    EXPECT_EQ(json, platform::json::parse(
                        R"({"token":"tok","secret":"AQID","serverURL":"http://127.0.0.1:3005"})"));

    store.save(login());
    data = fixture.keychain->records().at(0).data;
    json = platform::json::parse(std::string(data.begin(), data.end()));
    // Standard Base64 with padding: 00 01 fe gives AAH+ and ff 20 73 gives /yBz, which shows the +
    // and / of that alphabet. Eleven bytes make 16 characters, the last one a padding sign.
    EXPECT_EQ(json.at("secret"), "AAH+/yBzZWNyZXQ=");
    EXPECT_EQ(json.at("loginMethod"), "email");
    EXPECT_EQ(json.at("deviceID"), "0190f2a4-7b1c-7d3e-8f40-a1b2c3d4e5f6");
}

TEST(KeychainCredentialStoreTest, StoredJsonIsReadStrictlyAndADamagedItemIsKept) {
    const std::string url = R"("serverURL":"https://r.example")";
    // Each row is the raw text of a stored item, and loads tells whether it must be accepted.
    // Missing, null and unknown optional keys are fine, while a wrong type is an error even for an
    // optional key such as loginMethod.
    struct Case {
        const char* what;
        std::string json;
        bool loads;
    } cases[] = {
        {"optional keys missing", R"({"token":"t","secret":"AQID",)" + url + "}", true},
        {"optional keys null",
         R"({"token":"t","secret":"AQID","loginMethod":null,"deviceID":null,)" + url + "}", true},
        {"unknown keys ignored", R"({"token":"t","secret":"AQID","extra":[1],)" + url + "}", true},
        {"secret missing", R"({"token":"t",)" + url + "}", false},
        {"secret not Base64", R"({"token":"t","secret":"***",)" + url + "}", false},
        {"token a number", R"({"token":5,"secret":"AQID",)" + url + "}", false},
        {"login method a number", R"({"token":"t","secret":"AQID","loginMethod":1,)" + url + "}", false},
        {"server URL not a URL", R"({"token":"t","secret":"AQID","serverURL":"not a url"})", false},
        {"server URL missing", R"({"token":"t","secret":"AQID"})", false},
        {"not JSON", "{token", false},
        {"not an object", "[1]", false},
        {"empty item", "", false},
    };
    for (const auto& c : cases) {
        kit::testing::KeychainFixture fixture;
        fixture.keychain->add(storedItem(c.json));
        KeychainCredentialStore store(throwawayService, "login", fixture.access());
        std::optional<Credentials> loaded;
        // loaded is assigned only if load() returns, so after an exception it stays empty and
        // error holds the reason.
        auto error = errorOf([&] { loaded = store.load(); });
        if (c.loads) {
            EXPECT_EQ(error, std::nullopt) << c.what << ": " << (error ? error->what() : "");
            ASSERT_TRUE(loaded) << c.what;
            EXPECT_EQ(loaded->secret, "\x01\x02\x03") << c.what;
            EXPECT_EQ(loaded->loginMethod, std::nullopt) << c.what;
            EXPECT_EQ(loaded->deviceID, std::nullopt) << c.what;
        } else {
            ASSERT_TRUE(error) << c.what;
            EXPECT_EQ(error->code, CredentialStoreError::Code::invalidJSON) << c.what;
            EXPECT_FALSE(error->text.empty()) << c.what;
            // The damaged item stays until a save replaces it.
            EXPECT_EQ(fixture.keychain->records().size(), 1u) << c.what;
            // Saving does not depend on the old content being readable, so logging in again is
            // enough to recover from a damaged item, and it leaves one item, not two.
            store.save(login());
            expectSame(store.load(), login());
            EXPECT_EQ(fixture.keychain->records().size(), 1u) << c.what;
        }
    }
}

TEST(KeychainCredentialStoreTest, RefusedKeychainCallsAreUnavailableAndWriteNothing) {
    // Each row scripts a failure for one keychain operation and names the status the store must
    // report. In the add row the update runs unscripted, finds no item and leads on to the add,
    // whose duplicate status comes out as -25299 without a retry. A refused update is not taken
    // for a missing item, so no add follows it.
    struct Case {
        const char* what;
        std::vector<std::pair<Op, KeychainStatus>> script;
        std::function<void(KeychainCredentialStore&)> call;
        std::int32_t status;
    } cases[] = {
        {"read refused", {{Op::read, KeychainStatus::notAvailable}}, [](auto& s) { (void)s.load(); }, -25291},
        {"update refused",
         {{Op::update, KeychainStatus::notAvailable}},
         [](auto& s) { s.save(login()); },
         -25291},
        {"add lost a race",
         {{Op::add, KeychainStatus::duplicateItem}},
         [](auto& s) { s.save(login()); },
         -25299},
        {"delete refused",
         {{Op::remove, KeychainStatus::interactionNotAllowed}},
         [](auto& s) { s.remove(); },
         -25308},
    };
    for (const auto& c : cases) {
        kit::testing::KeychainFixture fixture;
        KeychainCredentialStore store(throwawayService, "login", fixture.access());
        for (const auto& [operation, status] : c.script)
            fixture.keychain->failNext(operation, status);
        // The status reaches the caller unchanged inside the error, and the keychain, empty at the
        // start, must still be empty afterwards.
        EXPECT_EQ(errorOf([&] { c.call(store); }), CredentialStoreError::unavailable(c.status)) << c.what;
        EXPECT_TRUE(fixture.keychain->records().empty()) << c.what;
    }

    // No keychain at all: every call fails the same way and nothing is kept anywhere.
    kit::testing::KeychainFixture gone;
    gone.keychain->failAll(KeychainStatus::notAvailable);
    KeychainCredentialStore store(throwawayService, "login", gone.access());
    EXPECT_EQ(errorOf([&] { store.save(login()); }), CredentialStoreError::unavailable(-25291));
    EXPECT_EQ(errorOf([&] { (void)store.load(); }), CredentialStoreError::unavailable(-25291));
    EXPECT_EQ(errorOf([&] { store.remove(); }), CredentialStoreError::unavailable(-25291));
    gone.keychain->failAll(KeychainStatus::success);
    EXPECT_TRUE(gone.keychain->records().empty());

    // A test process never reaches the keychain.
    kit::testing::KeychainFixture guarded;
    KeychainCredentialStore blocked(throwawayService, "login", guarded.blocked());
    EXPECT_EQ(errorOf([&] { blocked.save(login()); }), CredentialStoreError::unavailable(-25308));
    // The refusal comes from the gate, before the backend is asked. Update and add are the two
    // operations a save can use, so zero calls to both means that nothing got through.
    EXPECT_EQ(guarded.keychain->callCount(Op::update) + guarded.keychain->callCount(Op::add), 0u);

    // A success that hands over no item.
    KeychainCredentialStore emptyHanded(throwawayService, "login",
                                        KeychainAccess::over(domain::KeychainGuard::Gate(
                                            false, std::make_shared<kit::testing::EmptyHandedKeychain>())));
    // Status 0 means success, yet there is no item to parse. The store reports this as an error
    // and does not return nullopt, which would look like being logged out.
    EXPECT_EQ(errorOf([&] { (void)emptyHanded.load(); }), CredentialStoreError::unavailable(0));
}

// The migration runs while the store is being constructed: the count is read straight afterwards,
// with no load or save in between. Another service name leaves it at 0.
TEST(KeychainCredentialStoreTest, OnlyTheCredentialsServiceRunsTheMigration) {
    kit::testing::KeychainFixture fixture;
    KeychainCredentialStore other(throwawayService, "login", fixture.access());
    EXPECT_EQ(*fixture.migrations, 0);
    KeychainCredentialStore credentials(std::string(domain::KeychainServices::credentials), "login",
                                        fixture.access());
    EXPECT_EQ(*fixture.migrations, 1);
}

// The tests above compare whole errors, so equality has to cover both the case and its payload.
// unavailable(1) and invalidData(1) share a number and must still differ.
TEST(KeychainCredentialStoreTest, ErrorsCompareByCaseAndPayload) {
    EXPECT_EQ(CredentialStoreError::unavailable(-25300), CredentialStoreError::unavailable(-25300));
    EXPECT_NE(CredentialStoreError::unavailable(-25300), CredentialStoreError::unavailable(0));
    EXPECT_NE(CredentialStoreError::unavailable(1), CredentialStoreError::invalidData(1));
    EXPECT_EQ(CredentialStoreError::invalidJSON("a"), CredentialStoreError::invalidJSON("a"));
    EXPECT_NE(CredentialStoreError::invalidJSON("a"), CredentialStoreError::invalidJSON("b"));
}
