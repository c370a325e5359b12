/*
 * Drives WatchDirectGrantManager through the life of a grant: received, replaced, refused by
 * storage, expired, revoked and loaded again at start. The manager holds a current grant with a
 * store behind it, and availability turns that grant, the remembered refusals, a scope and a time
 * into one answer. The first three tests use an in-memory store that can be told to refuse; the
 * other two run the keychain store, first over an in-memory backend and then behind the process's
 * own gate.
 */
#include "watchdirect/WatchDirectGrantManager.hpp"

#include "platform/keychain/InMemoryKeychainBackend.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::watchdirect;
using namespace std::chrono_literals;
using Kind = WatchDirectGrantManager::Outcome::Kind;
using Availability = WatchDirectAvailability;

namespace {

// A fixed instant from which the tests reckon issue and expiry, so the real clock plays no part.
const WatchTime managerNow = WatchTime(std::chrono::seconds(1'777'624'200));

// Two calls with the same scope and time give equal grants, which lets the tests compare a stored
// grant with a freshly built one.
WatchDirectGrant managedGrant(std::string scope, WatchTime issued = managerNow) {
    return WatchDirectGrant::issue(std::move(scope), *platform::Url::parse("https://relay.example"), "tok",
                                   {{"s1", platform::Bytes(32, 1)}}, {}, issued);
}

struct ManagerRig {
    // Declared before manager, whose initializer reads it: members are initialized in this order.
    // The tests also use the store directly, to set refusals and to see what was saved.
    std::shared_ptr<InMemoryWatchDirectGrantStore> store = std::make_shared<InMemoryWatchDirectGrantStore>();
    std::unique_ptr<WatchDirectGrantManager> manager = std::make_unique<WatchDirectGrantManager>(store);
    Availability now(std::optional<std::string> scope = std::nullopt, WatchTime at = managerNow) const {
        return manager->availability(scope, at);
    }
};

// Lets the store's keychain calls reach the given backend, where a test can read the records and
// inject failures.
kit::KeychainAccess managerKeychain(std::shared_ptr<platform::KeychainBackend> backend) {
    return kit::KeychainAccess::over(domain::KeychainGuard::Gate(false, std::move(backend)));
}

} // namespace

TEST(WatchDirectGrantManagerTest, StorageRefusalAndRecovery) {
    ManagerRig rig;
    rig.store->setRefusesStorage(true);
    EXPECT_EQ(rig.manager->receive(managedGrant("A"), managerNow).kind, Kind::rejectedByStorage);
    EXPECT_EQ(rig.now(), Availability::noSecureStorage);
    EXPECT_EQ(WatchDirectAvailabilities::note(rig.now()), "手表未设密码，需 iPhone 在身边");
    EXPECT_FALSE(WatchDirectAvailabilities::isAvailable(rig.now()));
    EXPECT_EQ(rig.manager->current(), std::nullopt);

    rig.store->setRefusesStorage(false);
    // A save that works clears the remembered refusal; no new manager is needed.
    EXPECT_EQ(rig.manager->receive(managedGrant("A"), managerNow).kind, Kind::stored);
    EXPECT_EQ(rig.now(), Availability::available);
    EXPECT_EQ(WatchDirectAvailabilities::note(Availability::available), std::nullopt);
    EXPECT_TRUE(WatchDirectAvailabilities::isAvailable(rig.now()));

    // A refused save also ends the grant that was current before it.
    rig.store->setRefusesStorage(true);
    // This grant equals the current one and still goes to the store, so a refusal shows even on a
    // plain renewal.
    EXPECT_EQ(rig.manager->receive(managedGrant("A"), managerNow).kind, Kind::rejectedByStorage);
    EXPECT_EQ(rig.manager->current(), std::nullopt);
    EXPECT_EQ(rig.store->load(), managedGrant("A")); // the store kept what it had
}

TEST(WatchDirectGrantManagerTest, GrantsAndRevocations) {
    ManagerRig rig;
    EXPECT_EQ(rig.now(), Availability::noGrant);
    // Nothing is held yet, and the revocation still reports revoked.
    EXPECT_EQ(rig.manager->receive(WatchDirectGrant::revocation("A", managerNow), managerNow).kind,
              Kind::revoked);

    EXPECT_EQ(rig.manager->receive(managedGrant("A"), managerNow).kind, Kind::stored);
    EXPECT_EQ(rig.manager->receive(managedGrant("A"), managerNow).kind, Kind::stored);
    // The outcome names the scope that was pushed out, A, not the one that came in.
    EXPECT_EQ(rig.manager->receive(managedGrant("B"), managerNow),
              WatchDirectGrantManager::Outcome::replacedAccount("A"));
    // B is current now, so a late revocation for A must not take it away.
    EXPECT_EQ(rig.manager->receive(WatchDirectGrant::revocation("A", managerNow), managerNow).kind,
              Kind::ignored);
    EXPECT_EQ(rig.manager->current(), managedGrant("B"));
    // An empty scope revokes whichever account is current.
    EXPECT_EQ(rig.manager->receive(WatchDirectGrant::revocation("", managerNow), managerNow).kind,
              Kind::revoked);
    EXPECT_EQ(rig.manager->current(), std::nullopt);
    EXPECT_EQ(rig.store->load(), std::nullopt);

    // An expired or unsafe grant from the phone changes nothing.
    EXPECT_EQ(rig.manager->receive(managedGrant("A", managerNow - 8 * 24h), managerNow).kind, Kind::ignored);
    // Valid but for its server, so the scheme alone causes the refusal. The 8-day-old grant before
    // it had outlived the seven-day lifetime by a day.
    WatchDirectGrant plainHttp = managedGrant("A");
    plainHttp.serverURL = platform::Url::parse("http://relay.example");
    EXPECT_EQ(rig.manager->receive(plainHttp, managerNow).kind, Kind::ignored);
    EXPECT_EQ(rig.store->load(), std::nullopt);

    // A grant loaded at start that has since expired.
    rig.store->save(managedGrant("A"));
    WatchDirectGrantManager reloaded(rig.store);
    EXPECT_EQ(reloaded.current(), managedGrant("A"));
    // Expiry is exclusive: at exactly issue time plus lifetime the grant is already over.
    EXPECT_EQ(reloaded.availability(std::nullopt, managerNow + WatchDirectGrant::lifetime),
              Availability::expired);
    // One second past the 60 allowed before the issue time, the grant counts as absent rather than
    // expired.
    EXPECT_EQ(reloaded.availability(std::nullopt, managerNow - 61s), Availability::noGrant);
    reloaded.revoke();
    EXPECT_EQ(reloaded.current(), std::nullopt);
    EXPECT_EQ(rig.store->load(), std::nullopt);
}

TEST(WatchDirectGrantManagerTest, AvailabilityRulesInOrder) {
    ManagerRig rig;
    ASSERT_EQ(rig.manager->receive(managedGrant("A"), managerNow).kind, Kind::stored);
    // No scope and an empty scope both ask about whatever grant is held; value_or only labels a
    // failure.
    for (std::optional<std::string> scope :
         {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"A"}})
        EXPECT_EQ(rig.now(scope), Availability::available) << scope.value_or("<none>");
    EXPECT_EQ(rig.now("B"), Availability::accountMismatch);

    rig.manager->markTokenRefused();
    EXPECT_EQ(rig.now(), Availability::needsPhoneSync);
    EXPECT_EQ(WatchDirectAvailabilities::note(rig.now()), "需要 iPhone 同步后才能直连");
    // A wrong account outranks a refused token.
    EXPECT_EQ(rig.now("B"), Availability::accountMismatch);
    // Receiving the same grant again lifts the token refusal, though nothing in the grant changed.
    ASSERT_EQ(rig.manager->receive(managedGrant("A"), managerNow).kind, Kind::stored);
    EXPECT_EQ(rig.now(), Availability::available);

    // The storage refusal wins over everything, also without a grant.
    rig.manager->revoke();
    rig.store->setRefusesStorage(true);
    rig.manager->markTokenRefused();
    rig.manager->receive(managedGrant("A"), managerNow);
    // A missing grant, a foreign scope, a late time and a refused token all apply here, and the
    // storage refusal still decides.
    EXPECT_EQ(rig.now("B", managerNow + 30 * 24h), Availability::noSecureStorage);
    // A revocation clears both refusals.
    EXPECT_EQ(rig.manager->receive(WatchDirectGrant::revocation("A", managerNow), managerNow).kind,
              Kind::revoked);
    // The store is still set to refuse saves, and the revocation went through all the same.
    EXPECT_EQ(rig.now(), Availability::noGrant);
}

TEST(WatchDirectGrantManagerTest, KeychainStoreItemAndReads) {
    auto backend = std::make_shared<platform::InMemoryKeychainBackend>();
    KeychainWatchDirectGrantStore store("com.zentrova.tests.watchdirect", "grant", managerKeychain(backend));
    EXPECT_EQ(store.load(), std::nullopt);
    store.save(managedGrant("A"));
    store.save(managedGrant("B"));
    EXPECT_EQ(store.load(), managedGrant("B"));
    const auto records = backend->records();
    // The second save replaced the first record instead of adding another beside it.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].service, "com.zentrova.tests.watchdirect");
    EXPECT_EQ(records[0].account, "grant");
    EXPECT_EQ(records[0].accessible, KeychainWatchDirectGrantStore::whenPasscodeSetThisDeviceOnly);
    EXPECT_FALSE(records[0].dataProtection);
    EXPECT_EQ(WatchDirectGrant::decode(platform::textOf(records[0].data)), managedGrant("B"));

    // A refused add fails with the keychain's status; the old item is gone already.
    backend->failNext(platform::InMemoryKeychainBackend::Operation::add,
                      platform::KeychainStatus::interactionNotAllowed);
    try {
        store.save(managedGrant("C"));
        ADD_FAILURE() << "the save went through";
    } catch (const WatchDirectStoreError& e) {
        EXPECT_EQ(e, WatchDirectStoreError::noSecureStorage(-25308));
    }
    // The old item is removed before the new one is added, so a failed add leaves no grant at all
    // rather than the outdated B.
    EXPECT_EQ(store.load(), std::nullopt);

    // Text that is no grant reads as none; so does an unreachable keychain.
    platform::KeychainRecord junk;
    junk.service = "com.zentrova.tests.watchdirect";
    junk.account = "grant";
    junk.data = {'h', 'i'};
    ASSERT_EQ(backend->add(junk), platform::KeychainStatus::success);
    EXPECT_EQ(store.load(), std::nullopt);
    store.remove();
    // Removing an item that is already gone is no error.
    store.remove();
    EXPECT_TRUE(backend->records().empty());
    backend->failAll(platform::KeychainStatus::notAvailable);
    // With the keychain failing throughout, load answers none and remove stays silent, whereas a
    // failed save throws.
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_NO_THROW(store.remove());
}

TEST(WatchDirectGrantManagerTest, TheTestProcessGateRefusesTheSave) {
    // This process's own gate keeps every test away from the keychain: a throwaway service passes the
    // service check, and the blocked add becomes a refusal the wearer reads.
    auto store = std::make_shared<KeychainWatchDirectGrantStore>("com.zentrova.tests.watchdirect.gate");
    // The manager turns the store's exception into an outcome; the direct save further down lets
    // the same exception out, so its status can be read.
    WatchDirectGrantManager manager(store);
    EXPECT_EQ(manager.receive(managedGrant("A"), managerNow).kind, Kind::rejectedByStorage);
    EXPECT_EQ(manager.availability(std::nullopt, managerNow), Availability::noSecureStorage);
    EXPECT_EQ(WatchDirectAvailabilities::note(manager.availability(std::nullopt, managerNow)),
              "手表未设密码，需 iPhone 在身边");
    try {
        store->save(managedGrant("A"));
        ADD_FAILURE() << "the save went through";
    } catch (const WatchDirectStoreError& e) {
        EXPECT_EQ(e.status, -25308);
    }
    // Pins the default names a grant is stored under. With either one changed, a grant saved
    // earlier would no longer be found.
    EXPECT_EQ(KeychainWatchDirectGrantStore().service(), "com.zentrova.watch.direct");
    EXPECT_EQ(KeychainWatchDirectGrantStore().account(), "grant");
}
