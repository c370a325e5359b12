// The keychain store of the account secret over the real Secret Service (gnome-keyring on a private
// session bus), reached through the keychain guard as the application reaches it.

#include "app/Account/KeychainAccountSecretStore.hpp"
#include "kit/Crypto/SecureSecret.hpp"
#include "platform/keychain/SecretServiceKeychainBackend.hpp"
#include "testing/SecretServiceTestSession.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;

// Runs one secret through its whole life in a real keychain: absent, saved, replaced, read over a
// second connection, and removed. The private session has to be started before the first backend
// is made, so that the test works on its own keychain. Two stores with the same service and
// account stand for two runs of the application.
TEST(AccountSecretStoreIntegrationTest, SavesLoadsAndDeletesInTheSystemKeychain) {
    zentrova::testing::SecretServiceTestSession session;
    ASSERT_EQ(session.start(true), "");
    constexpr const char* service = "com.zentrova.tests.account-secret";
    auto backend = std::make_shared<platform::SecretServiceKeychainBackend>();
    KeychainAccountSecretStore store(service, "mac",
                                     kit::KeychainAccess::over(domain::KeychainGuard::Gate(false, backend)));

    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_NO_THROW(store.remove());

    // The second secret counts down from 255 to 224, so a cut or reordered value would show, as
    // would a leftover of the first.
    platform::Bytes first(32, 0x11);
    platform::Bytes second(32);
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = static_cast<std::uint8_t>(255 - i);
    store.save(first);
    store.save(second);
    std::vector<platform::KeychainRecord> items;
    // Asks the backend by service alone, past the store, so a second item left by the second save
    // would be counted.
    ASSERT_EQ(backend->list(platform::KeychainQuery(service), &items), platform::KeychainStatus::success);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].account, "mac");
    EXPECT_EQ(items[0].accessible, std::optional<std::string>("cku"));

    // A store over a fresh connection reads what the first one wrote.
    KeychainAccountSecretStore reader(
        service, "mac",
        kit::KeychainAccess::over(
            domain::KeychainGuard::Gate(false, std::make_shared<platform::SecretServiceKeychainBackend>())));
    EXPECT_EQ(reader.load()->data(), second);

    // The values wrap at 256, so i = 37 gives 259 - 256 = 3. As 7 is odd, 1000 steps reach every
    // byte value, zero included.
    platform::Bytes large(1000);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::uint8_t>(i * 7);
    // An empty secret must load as a present value of no bytes, distinct from having no item.
    for (const auto& secret : {platform::Bytes{}, large}) {
        store.save(secret);
        auto loaded = reader.load();
        ASSERT_TRUE(loaded) << secret.size();
        EXPECT_EQ(loaded->data(), secret) << secret.size();
    }

    // Removing through one connection must be seen through the other.
    reader.remove();
    EXPECT_EQ(store.load(), std::nullopt);
}
