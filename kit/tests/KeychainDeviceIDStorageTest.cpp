/*
 * Checks how a device ID lives as a single keychain item and how keychain statuses reach callers
 * as errors. Each test builds a KeychainFixture, and storages made from its access() share one
 * in-memory keychain, so a test can write through one object and inspect records or call counts
 * afterwards. DeviceIdentity sits above the storage, creating the ID on first use and replacing
 * one it cannot accept. Failures have to be armed on the backend before the call they should hit,
 * and unavailableStatus turns the thrown error into a value to compare.
 */
#include "kit/Auth/KeychainDeviceIDStorage.hpp"

#include "KeychainTestSupport.hpp"
#include "domain/Migration/KeychainServices.hpp"
#include "kit/Auth/DeviceIdentity.hpp"
#include "kit/Auth/DeviceIdentityError.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::kit;
using platform::KeychainStatus;
using Op = platform::InMemoryKeychainBackend::Operation;
using kit::testing::throwawayService;

namespace {

/// The status of the unavailable error `call` throws; nothing when it succeeds.
std::optional<std::int32_t> unavailableStatus(const std::function<void()>& call) {
    // Other exception types are not caught here; they escape to gtest and fail the test instead of
    // passing as success.
    try {
        call();
    } catch (const DeviceIdentityError& e) {
        EXPECT_EQ(e.code, DeviceIdentityError::Code::unavailable);
        return e.status;
    }
    return std::nullopt;
}

} // namespace

TEST(KeychainDeviceIDStorageTest, SavesTheIdAsOneItemUpdatedInPlace) {
    kit::testing::KeychainFixture fixture;
    KeychainDeviceIDStorage storage(throwawayService, "login-device-id", fixture.access());
    // An item that does not exist loads as nullopt, not as an unavailable error.
    EXPECT_EQ(storage.load(), std::nullopt);

    // This second storage has the same service, account and backend as `storage`, so what identity
    // writes can be read back through `storage`.
    DeviceIdentity identity(
        std::make_shared<KeychainDeviceIDStorage>(storage.service(), storage.account(), fixture.access()));
    std::string id = identity.deviceID();
    auto records = fixture.keychain->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].service, throwawayService);
    EXPECT_EQ(records[0].account, "login-device-id");
    EXPECT_FALSE(records[0].dataProtection);
    EXPECT_EQ(records[0].accessGroup, std::nullopt);
    EXPECT_EQ(records[0].accessible, platform::KeychainAccessible::afterFirstUnlockThisDeviceOnly);
    EXPECT_EQ(std::string(records[0].data.begin(), records[0].data.end()), id);
    // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters.
    EXPECT_EQ(records[0].data.size(), 36u);

    // The same identity object returns a new ID after the stored text is spoiled, so it looks at
    // the stored value again. The three writes (first ID, bad text, replacement) share one add, so
    // the later two went through update.
    storage.save("not a uuid");
    std::string replaced = identity.deviceID();
    EXPECT_NE(replaced, id);
    ASSERT_EQ(fixture.keychain->records().size(), 1u);
    EXPECT_EQ(storage.load(), replaced);
    EXPECT_EQ(fixture.keychain->callCount(Op::add), 1u);
}

TEST(KeychainDeviceIDStorageTest, KeychainStatusesBecomeErrorsOrSuccess) {
    // Both save failures happen on an empty keychain, so a save tries update first and goes on to
    // add when there is no item. A duplicate answer from add means another writer created the item
    // in between, and save ends without an error.
    struct Case {
        const char* what;
        Op operation;
        KeychainStatus status;
        bool onSave;
        std::optional<std::int32_t> expected; // none: success
    } cases[] = {
        {"read refused", Op::read, KeychainStatus::notAvailable, false, -25291},
        {"update refused", Op::update, KeychainStatus::interactionNotAllowed, true, -25308},
        {"add refused", Op::add, KeychainStatus::notAvailable, true, -25291},
        {"add lost the race", Op::add, KeychainStatus::duplicateItem, true, std::nullopt},
    };
    for (const auto& c : cases) {
        kit::testing::KeychainFixture fixture;
        KeychainDeviceIDStorage storage(throwawayService, "id", fixture.access());
        fixture.keychain->failNext(c.operation, c.status);
        auto status = c.onSave ? unavailableStatus([&] { storage.save("x"); })
                               : unavailableStatus([&] { (void)storage.load(); });
        EXPECT_EQ(status, c.expected) << c.what;
    }
}

TEST(KeychainDeviceIDStorageTest, UnusableItemDataIsUnavailable) {
    kit::testing::KeychainFixture fixture;
    platform::KeychainRecord bad;
    bad.service = throwawayService;
    bad.account = "id";
    // 0xC3 opens a two-byte sequence and needs a following byte from 0x80 to 0xBF; 0x28 is outside
    // that range.
    bad.data = {0x30, 0xC3, 0x28}; // not UTF-8
    fixture.keychain->add(bad);
    KeychainDeviceIDStorage storage(throwawayService, "id", fixture.access());
    // The read itself succeeded, so the error carries status 0 and not a failure status.
    EXPECT_EQ(unavailableStatus([&] { (void)storage.load(); }), 0);

    // A success that leaves the record untouched must not pass for an empty ID; it is reported
    // like unusable data.
    KeychainDeviceIDStorage emptyHanded(throwawayService, "id",
                                        KeychainAccess::over(domain::KeychainGuard::Gate(
                                            false, std::make_shared<kit::testing::EmptyHandedKeychain>())));
    EXPECT_EQ(unavailableStatus([&] { (void)emptyHanded.load(); }), 0);
}

TEST(KeychainDeviceIDStorageTest, ATestProcessNeverReachesTheKeychain) {
    kit::testing::KeychainFixture fixture;
    DeviceIdentity identity(
        std::make_shared<KeychainDeviceIDStorage>(throwawayService, "id", fixture.blocked()));
    // The blocked gate answers with the interactionNotAllowed number before the backend is asked,
    // which is why the read count stays at zero.
    EXPECT_EQ(unavailableStatus([&] { identity.deviceID(); }), -25308);
    EXPECT_EQ(fixture.keychain->callCount(Op::read), 0u);

    // A real service in a test process stops the process before any call.
    EXPECT_DEATH(
        {
            KeychainDeviceIDStorage real(std::string(DeviceIdentity::keychainService),
                                         std::string(DeviceIdentity::keychainAccount));
            (void)real.load();
        },
        "KEYCHAIN GUARD: refused real service 'com.zentrova.ZentrovaKit' in a test process");
}

TEST(KeychainDeviceIDStorageTest, OnlyTheCredentialsServiceRunsTheMigration) {
    kit::testing::KeychainFixture fixture;
    KeychainDeviceIDStorage other(throwawayService, "id", fixture.access());
    // Nothing has been loaded or saved yet, so the counter can move only through construction of a
    // storage.
    EXPECT_EQ(*fixture.migrations, 0);
    KeychainDeviceIDStorage credentials(std::string(domain::KeychainServices::credentials), "login-device-id",
                                        fixture.access());
    EXPECT_EQ(*fixture.migrations, 1);
}
