// The grant's keychain store over the real Secret Service keychain (gnome-keyring on a private
// session bus), reached through the keychain guard as an ordinary process reaches it.

#include "platform/keychain/SecretServiceKeychainBackend.hpp"
#include "testing/SecretServiceTestSession.hpp"
#include "watchdirect/WatchDirectGrantStore.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::watchdirect;

namespace {

constexpr const char* grantKeychainService = "com.zentrova.tests.watchdirect";

WatchDirectGrant keychainGrant(std::string scope) {
    return WatchDirectGrant::issue(std::move(scope), *platform::Url::parse("https://relay.example"), "tok",
                                   {{"s1", platform::Bytes(32, 3)}}, {},
                                   WatchTime(std::chrono::seconds(1'777'624'200)));
}

} // namespace

TEST(KeychainWatchDirectGrantStoreIntegrationTest, KeepsOneGrantInTheSystemKeychain) {
    zentrova::testing::SecretServiceTestSession session;
    ASSERT_EQ(session.start(true), "");
    auto backend = std::make_shared<platform::SecretServiceKeychainBackend>();
    auto access = kit::KeychainAccess::over(domain::KeychainGuard::Gate(false, backend));
    KeychainWatchDirectGrantStore store(grantKeychainService, "grant", access);

    EXPECT_EQ(store.load(), std::nullopt);
    store.save(keychainGrant("A"));
    store.save(keychainGrant("B"));
    KeychainWatchDirectGrantStore reader(grantKeychainService, "grant", access);
    EXPECT_EQ(reader.load(), keychainGrant("B"));
    std::vector<platform::KeychainRecord> items;
    ASSERT_EQ(backend->list(platform::KeychainQuery(grantKeychainService), &items),
              platform::KeychainStatus::success);
    EXPECT_EQ(items.size(), 1u);

    reader.remove();
    reader.remove();
    EXPECT_EQ(store.load(), std::nullopt);

    // An item that holds no grant document reads as none.
    platform::KeychainRecord junk;
    junk.service = grantKeychainService;
    junk.account = "grant";
    junk.data = {'{', '}'};
    ASSERT_EQ(backend->add(junk), platform::KeychainStatus::success);
    EXPECT_EQ(store.load(), std::nullopt);
    store.save(keychainGrant("C")); // and is replaced by the next save
    EXPECT_EQ(store.load(), keychainGrant("C"));
}
