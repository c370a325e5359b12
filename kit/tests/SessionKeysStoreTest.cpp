/*
 * Exercises storage of session keys, a map from string to string, in the keychain and in memory,
 * and the move of an older JSON file into such a store. The keychain tests run against a fake
 * backend whose records, call counts and failures can be inspected or set. The migration test uses
 * the in-memory store as destination and a temporary directory for the file. Throughout, a missing
 * item reads as an empty map, while damaged data and an unreachable store are separate errors.
 */
#include "kit/Auth/CredentialStoreError.hpp"
#include "kit/Auth/KeychainItemForm.hpp"
#include "kit/Sync/InMemorySessionKeysStore.hpp"
#include "kit/Sync/KeychainSessionKeysStore.hpp"
#include "kit/Sync/SessionKeysMigration.hpp"
#include "kit/tests/KeychainTestSupport.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace zentrova;
using namespace zentrova::kit;
using Op = platform::InMemoryKeychainBackend::Operation;
using Keys = std::map<std::string, std::string>;
using SessionKeysOutcomeKind = SessionKeysMigration::Outcome::Kind;

namespace {

constexpr const char* sessionKeysTestService = "com.zentrova.tests.sync";

// Runs the call and returns the code it threw. Other exception types pass through and fail the
// test. If nothing is thrown the failure is recorded and the run goes on, so some code must be
// returned; invalidData is one that no test here expects.
CredentialStoreError::Code sessionKeysErrorCode(const std::function<void()>& call) {
    try {
        call();
    } catch (const CredentialStoreError& e) {
        return e.code;
    }
    ADD_FAILURE() << "no CredentialStoreError";
    return CredentialStoreError::Code::invalidData;
}

void writeSessionKeysFile(const std::filesystem::path& path, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the migration opens the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

} // namespace

TEST(SessionKeysStoreTest, TheKeychainItemIsCreatedUpdatedAndDeleted) {
    kit::testing::KeychainFixture fixture;
    KeychainSessionKeysStore store(sessionKeysTestService, KeychainSessionKeysStore::defaultAccount,
                                   fixture.access());
    EXPECT_TRUE(store.loadSessionKeys().empty());
    // Deleting an item that does not exist must not throw; the repeated delete at the end checks
    // the same after a real one.
    store.deleteSessionKeys();

    store.saveSessionKeys({{"s1", "k1"}});
    EXPECT_EQ(store.loadSessionKeys(), (Keys{{"s1", "k1"}}));
    // Saving replaces the whole map, so s1 has to be passed again to be kept.
    store.saveSessionKeys({{"s1", "k1"}, {"s2", "k2"}});
    // A second store with the account spelled out reads the first one's data, which ties
    // defaultAccount to "session-keys". Changing that constant would leave items saved under the
    // old name unfound.
    EXPECT_EQ(
        KeychainSessionKeysStore(sessionKeysTestService, "session-keys", fixture.access()).loadSessionKeys(),
        (Keys{{"s1", "k1"}, {"s2", "k2"}}));
    const auto records = fixture.keychain->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].account, "session-keys");
    EXPECT_TRUE(records[0].dataProtection);
    EXPECT_EQ(records[0].accessible, platform::KeychainAccessible::afterFirstUnlockThisDeviceOnly);
    // Two saves but one add: the second must update the existing item.
    EXPECT_EQ(fixture.keychain->callCount(Op::add), 1u);

    store.deleteSessionKeys();
    store.deleteSessionKeys();
    EXPECT_TRUE(store.loadSessionKeys().empty());
    EXPECT_TRUE(fixture.keychain->records().empty());
}

TEST(SessionKeysStoreTest, KeychainFailuresAreToldApartFromAMissingItem) {
    kit::testing::KeychainFixture fixture;
    KeychainSessionKeysStore store(sessionKeysTestService, "session-keys", fixture.access());

    // Three kinds of damage: no JSON at all, JSON that is not an object, and an object with a
    // value that is not a string.
    for (const char* data : {"not json", R"(["a"])", R"({"s1":5})"}) {
        platform::KeychainRecord item;
        item.service = sessionKeysTestService;
        item.account = "session-keys";
        item.dataProtection = true;
        item.data.assign(data, data + std::strlen(data));
        // Clears the item of the previous round, as the same service and account are added again.
        // In the first round there is nothing to remove.
        fixture.keychain->remove(KeychainItemForm::baseQuery(sessionKeysTestService, "session-keys", true));
        fixture.keychain->add(item);
        EXPECT_EQ(sessionKeysErrorCode([&] { store.loadSessionKeys(); }),
                  CredentialStoreError::Code::invalidJSON)
            << data;
    }
    // The failure applies to every operation until it is set back to success, so load, save and
    // delete are all covered by one call.
    fixture.keychain->failAll(platform::KeychainStatus::notAvailable);
    EXPECT_EQ(sessionKeysErrorCode([&] { store.loadSessionKeys(); }),
              CredentialStoreError::Code::unavailable);
    EXPECT_EQ(sessionKeysErrorCode([&] { store.saveSessionKeys({}); }),
              CredentialStoreError::Code::unavailable);
    EXPECT_EQ(sessionKeysErrorCode([&] { store.deleteSessionKeys(); }),
              CredentialStoreError::Code::unavailable);
    fixture.keychain->failAll(platform::KeychainStatus::success);
    // The item from the last round is still there, so neither the failed load nor the later calls
    // removed or overwrote it.
    EXPECT_EQ(fixture.keychain->records().size(), 1u) << "a damaged item is left as it is";
}

TEST(SessionKeysStoreTest, TheInMemoryStoreFailsOnDemandAndKeepsItsMap) {
    InMemorySessionKeysStore store(Keys{{"s1", "k1"}});
    store.setFailure(std::make_exception_ptr(CredentialStoreError::unavailable(-1)));
    EXPECT_EQ(sessionKeysErrorCode([&] { store.loadSessionKeys(); }),
              CredentialStoreError::Code::unavailable);
    EXPECT_EQ(sessionKeysErrorCode([&] { store.saveSessionKeys({}); }),
              CredentialStoreError::Code::unavailable);
    EXPECT_EQ(sessionKeysErrorCode([&] { store.deleteSessionKeys(); }),
              CredentialStoreError::Code::unavailable);
    // Clearing the failure shows the map from the constructor again: the save of an empty map and
    // the delete threw before changing anything.
    store.setFailure(nullptr);
    EXPECT_EQ(store.loadSessionKeys(), (Keys{{"s1", "k1"}}));
    store.deleteSessionKeys();
    EXPECT_TRUE(store.loadSessionKeys().empty());
}

// The file may be deleted only after the store has accepted the keys; in each case that fails, it
// must still be there for another attempt.
TEST(SessionKeysStoreTest, MigrationMovesTheLegacyFileOnlyOnceItsKeysArrived) {
    zentrova::testing::TempDir dir("session-keys");
    const auto file = dir / "SessionKeys.json";
    struct Case {
        const char* name;
        // No value means that no file is written for the case, which differs from a file with
        // unreadable content.
        std::optional<std::string> legacy;
        bool failing;
        SessionKeysMigration::Outcome outcome;
        bool fileStays;
        Keys after;
    };
    // In the merged case the store's own value wins for "shared", yet the outcome counts 3, every
    // key in the file and not just the two new ones. A single value that is not a string makes the
    // whole file unreadable, so nothing is taken from it.
    const Case cases[] = {
        {"merged",
         R"({"a":"1","b":"2","shared":"legacy"})",
         false,
         {SessionKeysOutcomeKind::migrated, 3},
         false,
         Keys{{"a", "1"}, {"b", "2"}, {"shared", "store"}}},
        {"no file",
         std::nullopt,
         false,
         {SessionKeysOutcomeKind::nothingToMigrate},
         false,
         Keys{{"shared", "store"}}},
        {"not JSON",
         "{oops",
         false,
         {SessionKeysOutcomeKind::unreadableLegacyFile},
         true,
         Keys{{"shared", "store"}}},
        {"not strings",
         R"({"a":1})",
         false,
         {SessionKeysOutcomeKind::unreadableLegacyFile},
         true,
         Keys{{"shared", "store"}}},
        {"failing store",
         R"({"a":"1"})",
         true,
         {SessionKeysOutcomeKind::destinationFailed},
         true,
         Keys{{"shared", "store"}}},
    };
    for (const auto& c : cases) {
        // Some cases leave their file behind, and the "no file" case needs a clean start. Removing
        // a file that is not there is no error.
        std::filesystem::remove(file);
        if (c.legacy)
            writeSessionKeysFile(file, *c.legacy);
        InMemorySessionKeysStore destination(Keys{{"shared", "store"}});
        if (c.failing)
            destination.setFailure(std::make_exception_ptr(CredentialStoreError::unavailable(-1)));
        // A store that throws must not make migrate throw; it comes back as the destinationFailed
        // outcome.
        EXPECT_EQ(SessionKeysMigration::migrate(file, destination), c.outcome) << c.name;
        EXPECT_EQ(std::filesystem::exists(file), c.fileStays) << c.name;
        // The failure has to be lifted first, or the load below would throw in the failing case.
        destination.setFailure(nullptr);
        EXPECT_EQ(destination.loadSessionKeys(), c.after) << c.name;
    }
}
