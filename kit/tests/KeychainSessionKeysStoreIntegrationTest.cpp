// The session keys store over the real Secret Service keychain (gnome-keyring on a private session
// bus), reached through the keychain guard as an ordinary process reaches it.

#include "kit/Auth/CredentialStoreError.hpp"
#include "kit/Sync/KeychainSessionKeysStore.hpp"
#include "kit/Sync/SessionKeysMigration.hpp"
#include "platform/keychain/SecretServiceKeychainBackend.hpp"
#include "testing/SecretServiceTestSession.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace zentrova;
using namespace zentrova::kit;

namespace {

constexpr const char* sessionKeysService = "com.zentrova.tests.sessionkeys";

// Every call makes a fresh backend, so stores built from separate calls have the real keychain in
// common and no object in memory.
KeychainAccess sessionKeysSecretService() {
    return KeychainAccess::over(
        domain::KeychainGuard::Gate(false, std::make_shared<platform::SecretServiceKeychainBackend>()));
}

} // namespace

TEST(KeychainSessionKeysStoreIntegrationTest, RoundTripsInTheSystemKeychain) {
    zentrova::testing::SecretServiceTestSession session;
    // start returns the text of a failure, empty when the session came up. The flag decides
    // whether a Secret Service is reachable; the other test passes false.
    ASSERT_EQ(session.start(true), "");

    KeychainSessionKeysStore store(sessionKeysService, "session-keys", sessionKeysSecretService());
    EXPECT_TRUE(store.loadSessionKeys().empty());
    store.saveSessionKeys({{"s1", "k1"}});
    // The second save writes over an item that already exists.
    store.saveSessionKeys({{"s1", "k1"}, {"s2", "k2"}});
    // Reading through a second store shows that the keys come from the keychain itself.
    KeychainSessionKeysStore reader(sessionKeysService, "session-keys", sessionKeysSecretService());
    EXPECT_EQ(reader.loadSessionKeys(), (std::map<std::string, std::string>{{"s1", "k1"}, {"s2", "k2"}}));

    // The legacy file moves into the keychain and is removed once its keys read back.
    zentrova::testing::TempDir dir("session-keys-keychain");
    // s1 is in both places with different values. The keychain's k1 survives and the file's "old"
    // is dropped, while the outcome counts both keys of the file although s3 alone is new.
    std::ofstream(dir / "SessionKeys.json") << R"({"s3":"k3","s1":"old"})";
    EXPECT_EQ(SessionKeysMigration::migrate(dir / "SessionKeys.json", reader),
              (SessionKeysMigration::Outcome{SessionKeysMigration::Outcome::Kind::migrated, 2}));
    EXPECT_FALSE(std::filesystem::exists(dir / "SessionKeys.json"));
    EXPECT_EQ(store.loadSessionKeys(),
              (std::map<std::string, std::string>{{"s1", "k1"}, {"s2", "k2"}, {"s3", "k3"}}));

    // The second delete finds no item and must still succeed.
    reader.deleteSessionKeys();
    reader.deleteSessionKeys();
    EXPECT_TRUE(store.loadSessionKeys().empty());
}

TEST(KeychainSessionKeysStoreIntegrationTest, NoSecretServiceIsUnavailableNotEmpty) {
    zentrova::testing::SecretServiceTestSession bare;
    ASSERT_EQ(bare.start(false), "");
    KeychainSessionKeysStore store(sessionKeysService, "session-keys", sessionKeysSecretService());
    try {
        // An empty map here would look like a keychain without keys, so the missing service has to
        // surface as an exception.
        store.loadSessionKeys();
        FAIL() << "loaded without a keychain";
    } catch (const CredentialStoreError& e) {
        EXPECT_EQ(e, CredentialStoreError::unavailable(-25291));
    }
}
