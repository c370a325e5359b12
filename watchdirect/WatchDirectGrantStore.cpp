/*
 * Keeps the watch's single grant as one encoded document, in the keychain or in memory for tests.
 * A keychain save encodes the grant, deletes the old item and adds a new one; a load copies the
 * item back and decodes it. Both, like a removal, pass the service name through requireOrDie
 * before they fetch the gate. A refused write is thrown as WatchDirectStoreError, while a missing
 * or undecodable item simply reads as no grant.
 */
#include "watchdirect/WatchDirectGrantStore.hpp"

#include "domain/Migration/KeychainServices.hpp"
#include "platform/Json.hpp"

namespace zentrova::watchdirect {

using platform::KeychainStatus;

WatchDirectStoreError::WatchDirectStoreError(std::int32_t status_)
    : Error("no secure storage for the watch grant (keychain status " + std::to_string(status_) + ")")
    , status(status_) {}

KeychainWatchDirectGrantStore::KeychainWatchDirectGrantStore(std::string service, std::string account,
                                                             kit::KeychainAccess access)
    : service_(std::move(service))
    , account_(std::move(account))
    , access_(std::move(access)) {
    // Runs before the first load or save, so both already see what the migration left. A store
    // under another service name skips it, as does an access object without the hook.
    if (service_ == domain::KeychainServices::watchDirect && access_.ensureMigrated)
        access_.ensureMigrated();
}

std::string KeychainWatchDirectGrantStore::defaultService() {
    return std::string(domain::KeychainServices::watchDirect);
}

platform::KeychainQuery KeychainWatchDirectGrantStore::query() const {
    return platform::KeychainQuery(service_, account_);
}

void KeychainWatchDirectGrantStore::save(const WatchDirectGrant& grant) {
    // Encoding comes before the delete, so a grant that fails to encode leaves the stored item as
    // it was.
    const std::string document = grant.encoded();
    access_.requireOrDie(service_);
    auto gate = access_.currentGate();
    gate.itemDelete(query()); // whatever was there goes; its status is not looked at
    platform::KeychainRecord record;
    record.service = service_;
    record.account = account_;
    record.data.assign(document.begin(), document.end());
    record.accessible = whenPasscodeSetThisDeviceOnly;
    const KeychainStatus status = gate.itemAdd(record);
    if (status != KeychainStatus::success)
        throw WatchDirectStoreError::noSecureStorage(platform::code(status));
}

std::optional<WatchDirectGrant> KeychainWatchDirectGrantStore::load() {
    access_.requireOrDie(service_);
    platform::KeychainRecord found;
    if (access_.currentGate().itemCopy(query(), &found) != KeychainStatus::success)
        return std::nullopt;
    // A copied record counts only if it names exactly the service and account asked for.
    if (found.service != service_ || found.account != account_)
        return std::nullopt;
    try {
        return WatchDirectGrant::decode(platform::textOf(found.data));
    } catch (const platform::JsonError&) {
        return std::nullopt;
    }
}

void KeychainWatchDirectGrantStore::remove() {
    access_.requireOrDie(service_);
    access_.currentGate().itemDelete(query());
}

void InMemoryWatchDirectGrantStore::setRefusesStorage(bool refuses) {
    std::lock_guard guard(lock_);
    refuses_ = refuses;
}

void InMemoryWatchDirectGrantStore::save(const WatchDirectGrant& grant) {
    std::lock_guard guard(lock_);
    // Refusing before the assignment keeps the previous grant readable; load and remove ignore the
    // flag.
    if (refuses_)
        throw WatchDirectStoreError::noSecureStorage(platform::code(KeychainStatus::notAvailable));
    value_ = grant;
}

std::optional<WatchDirectGrant> InMemoryWatchDirectGrantStore::load() {
    std::lock_guard guard(lock_);
    return value_;
}

void InMemoryWatchDirectGrantStore::remove() {
    std::lock_guard guard(lock_);
    value_.reset();
}

} // namespace zentrova::watchdirect
