// The credential store and the device id over the real Secret Service keychain (gnome-keyring on a
// private session bus), reached through the keychain guard as an ordinary process reaches it.

#include "kit/Auth/CredentialStoreError.hpp"
#include "kit/Auth/DeviceIdentity.hpp"
#include "kit/Auth/DeviceIdentityError.hpp"
#include "kit/Auth/KeychainCredentialStore.hpp"
#include "kit/Auth/KeychainDeviceIDStorage.hpp"
#include "platform/keychain/SecretServiceKeychainBackend.hpp"
#include "testing/SecretServiceTestSession.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::kit;

namespace {

constexpr const char* keychainService = "com.zentrova.tests.credentials";

// Each call makes its own backend, which lets a test read back through a connection that did not
// do the writing. With false the gate passes calls on to that backend.
KeychainAccess secretService() {
    return KeychainAccess::over(
        domain::KeychainGuard::Gate(false, std::make_shared<platform::SecretServiceKeychainBackend>()));
}

} // namespace

TEST(KeychainCredentialStoreIntegrationTest, SaveLoadUpdateAndDeleteInTheSystemKeychain) {
    // Declared first so that it is destroyed last and outlives the stores that talk to its
    // keychain.
    zentrova::testing::SecretServiceTestSession session;
    ASSERT_EQ(session.start(true), "");

    KeychainCredentialStore store(keychainService, "login", secretService());
    EXPECT_EQ(store.load(), std::nullopt);
    // The length 9 is given because the secret starts with a zero byte, at which a plain C string
    // would end. It shows that binary secrets survive the keychain.
    Credentials first{"tok-1", std::string("\x00\xff secret", 9), *platform::Url::parse("https://r.example"),
                      "scan", std::nullopt};
    store.save(first);
    store.save(Credentials{"tok-2", first.secret, first.serverURL, "email", "id-2"});

    // A store over a fresh connection reads what the first one wrote.
    KeychainCredentialStore reader(keychainService, "login", secretService());
    auto loaded = reader.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->token, "tok-2");
    EXPECT_EQ(loaded->secret, first.secret);
    EXPECT_EQ(loaded->loginMethod, "email");
    EXPECT_EQ(loaded->deviceID, "id-2");

    DeviceIdentity identity(
        std::make_shared<KeychainDeviceIDStorage>(keychainService, "login-device-id", secretService()));
    // The first call makes and stores an id. A new DeviceIdentity over another connection must
    // return the same one, so it has to come from the keychain and not from memory.
    std::string id = identity.deviceID();
    EXPECT_EQ(DeviceIdentity(std::make_shared<KeychainDeviceIDStorage>(keychainService, "login-device-id",
                                                                       secretService()))
                  .deviceID(),
              id);

    reader.remove();
    EXPECT_EQ(store.load(), std::nullopt);
    // Removing an item that is already gone does not throw. The device id lives under an account
    // of its own, so neither removal touches it.
    reader.remove();
    EXPECT_EQ(identity.deviceID(), id) << "deleting the credentials leaves the device id";
}

TEST(KeychainCredentialStoreIntegrationTest, NoSecretServiceIsUnavailable) {
    zentrova::testing::SecretServiceTestSession bare;
    ASSERT_EQ(bare.start(false), "");
    KeychainCredentialStore store(keychainService, "login", secretService());
    try {
        store.save(Credentials{"tok", "secret", *platform::Url::parse("https://r.example"), std::nullopt,
                               std::nullopt});
        // Without this line a save that silently did nothing would pass the test.
        FAIL() << "saved without a keychain";
    } catch (const CredentialStoreError& e) {
        EXPECT_EQ(e, CredentialStoreError::unavailable(-25291));
    }
    try {
        (void)DeviceIdentity(
            std::make_shared<KeychainDeviceIDStorage>(keychainService, "login-device-id", secretService()))
            .deviceID();
        // An id that cannot be stored must not be handed out, since the next start would make a
        // different one.
        FAIL() << "made a device id without a keychain";
    } catch (const DeviceIdentityError& e) {
        EXPECT_EQ(e, DeviceIdentityError::unavailable(-25291));
    }
}
