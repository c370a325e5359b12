// The account secret's stores: the keychain store's statuses over a scripted in-memory keychain
// (a concurrent writer between update and add included) and the in-memory store's shared copies.

#include "app/Account/InMemoryAccountSecretStore.hpp"
#include "app/Account/KeychainAccountSecretStore.hpp"
#include "kit/Auth/CredentialStoreError.hpp"
#include "kit/Crypto/SecureSecret.hpp"
#include "platform/keychain/InMemoryKeychainBackend.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;

namespace secret_store_test {

using Operation = platform::InMemoryKeychainBackend::Operation;
using Status = platform::KeychainStatus;

// Drives the keychain store against an in-memory backend that can be told to fail its next calls,
// and checks which failures reach the caller and what the item holds afterwards. Keychain bundles
// the two, and failureStatus turns a thrown error into a value the case table can compare. The
// last test leaves the keychain aside and shows that copies of the in-memory store work on one
// shared secret.
constexpr const char* service = "com.zentrova.tests.account-secret";

platform::Bytes bytes(char fill, std::size_t count = 32) {
    return platform::Bytes(count, static_cast<std::uint8_t>(fill));
}

// backend is declared before store because the store's gate is built from it. Both share the
// object, so a test can script failures and count calls after the store is made.
struct Keychain {
    std::shared_ptr<platform::InMemoryKeychainBackend> backend =
        std::make_shared<platform::InMemoryKeychainBackend>();
    KeychainAccountSecretStore store{service, "mac",
                                     kit::KeychainAccess::over(domain::KeychainGuard::Gate(false, backend))};
    // Copies the bytes out so that they compare directly; nullopt means there is no item, not an
    // empty secret.
    std::optional<platform::Bytes> loaded() {
        auto secret = store.load();
        return secret ? std::optional(secret->data()) : std::nullopt;
    }
};

// Gives nullopt when the call returns normally. Only CredentialStoreError is caught, so an
// exception of another type still fails the test.
std::optional<std::int32_t> failureStatus(const std::function<void()>& call) {
    try {
        call();
    } catch (const kit::CredentialStoreError& e) {
        EXPECT_EQ(e.code, kit::CredentialStoreError::Code::unavailable);
        return e.status;
    }
    return std::nullopt;
}

TEST(AccountSecretStoreTest, OneItemOfTheDeviceOnlyClassHoldsTheLastSecret) {
    Keychain k;
    EXPECT_EQ(k.loaded(), std::nullopt);
    EXPECT_NO_THROW(k.store.remove());
    k.store.save(bytes('a'));
    k.store.save(bytes('b'));
    const auto records = k.backend->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].service, service);
    EXPECT_EQ(records[0].account, "mac");
    EXPECT_EQ(records[0].accessible, std::optional<std::string>("cku"));
    EXPECT_EQ(k.loaded(), bytes('b'));
    // The first save finds nothing to update and adds; the second finds the item, so add is called
    // just once.
    EXPECT_EQ(k.backend->callCount(Operation::add), 1u) << "the second save updates in place";
    k.store.remove();
    EXPECT_EQ(k.loaded(), std::nullopt);
}

TEST(AccountSecretStoreTest, KeychainStatusesBecomeUnavailableWithTheStatus) {
    struct Case {
        const char* name;
        // Failures are queued per operation, so only the order among entries of the same operation
        // counts. In "retried update fails" the calls run update, add, update, although the script
        // lists both updates first.
        std::vector<std::pair<Operation, Status>> script;
        // The retried cases need a real item: once the scripted failures are used up, the last
        // update has to find something to write to.
        bool itemBefore;
        std::function<void(KeychainAccountSecretStore&)> call;
        std::optional<std::int32_t> status;
    };
    auto save = [](KeychainAccountSecretStore& s) { s.save(bytes('n')); };
    auto load = [](KeychainAccountSecretStore& s) { (void)s.load(); };
    auto remove = [](KeychainAccountSecretStore& s) { s.remove(); };
    const std::vector<Case> cases = {
        {"update refused", {{Operation::update, Status::notAvailable}}, true, save, -25291},
        {"add refused", {{Operation::add, Status::interactionNotAllowed}}, false, save, -25308},
        // Another writer added the item after the update found none: the retried update decides.
        {"retried update succeeds",
         {{Operation::update, Status::itemNotFound}, {Operation::add, Status::duplicateItem}},
         true,
         save,
         std::nullopt},
        {"retried update fails",
         {{Operation::update, Status::itemNotFound},
          {Operation::update, Status::notAvailable},
          {Operation::add, Status::duplicateItem}},
         true,
         save,
         -25291},
        {"read refused", {{Operation::read, Status::notAvailable}}, true, load, -25291},
        {"delete refused", {{Operation::remove, Status::notAvailable}}, true, remove, -25291},
        {"delete of a missing item", {{Operation::remove, Status::itemNotFound}}, true, remove, std::nullopt},
    };
    for (const auto& c : cases) {
        Keychain k;
        if (c.itemBefore)
            k.store.save(bytes('o'));
        // Scripted only after the item is set up; earlier, the setup's own save would use up the
        // failures.
        for (const auto& [operation, status] : c.script)
            k.backend->failNext(operation, status);
        EXPECT_EQ(failureStatus([&] { c.call(k.store); }), c.status) << c.name;
        if (std::string(c.name) == "retried update succeeds") {
            EXPECT_EQ(k.loaded(), bytes('n')) << "success means the item holds the new secret";
            // One update from the setup save, which found no item and went on to add, then the
            // scripted miss and the retry that succeeds.
            EXPECT_EQ(k.backend->callCount(Operation::update), 3u);
        }
        if (std::string(c.name) == "retried update fails") {
            // A failed save leaves the old secret in place.
            EXPECT_EQ(k.loaded(), bytes('o'));
        }
    }
}

TEST(AccountSecretStoreTest, CopiesOfTheInMemoryStoreShareOneSecret) {
    InMemoryAccountSecretStore first;
    InMemoryAccountSecretStore second(first);
    EXPECT_EQ(first.load(), std::nullopt);
    first.save(bytes('x', 1000));
    auto seen = second.load();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->data(), bytes('x', 1000));
    seen->wipe();
    EXPECT_EQ(first.load()->data(), bytes('x', 1000)) << "a loaded copy is the caller's own";
    // Saving no bytes is not removal: load still returns a secret, with a count of 0.
    second.save({});
    EXPECT_EQ(first.load()->count(), 0u);
    InMemoryAccountSecretStore third;
    // Assignment joins third to the shared secret, so removing through it empties first as well.
    third = second;
    third.remove();
    EXPECT_EQ(first.load(), std::nullopt);
}

} // namespace secret_store_test
