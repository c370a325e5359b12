/*
 * Carries out the migration's list, read, add and delete operations through a keychain gate. Each
 * operation first has the gate check the service name, which throws before any item call is made,
 * and then turns the returned status into a result or a KeychainFailure. Listing builds on the
 * single-item read to fetch the bytes.
 */
#include "domain/Migration/SystemKeychainBackend.hpp"

namespace zentrova::domain {

using platform::KeychainStatus;

namespace {

// Names one exact item: access group and keychain kind are part of the match, so equal accounts in
// the two keychains stay apart.
platform::KeychainQuery itemQuery(const std::string& service, const KeychainItemRef& ref) {
    return platform::KeychainQuery{service, ref.account, ref.accessGroup, ref.dataProtection};
}

} // namespace

KeychainFailure::KeychainFailure(std::int32_t s)
    : Error("keychain status " + std::to_string(s))
    , status(s) {}

// The gate is held by value from here on, so a system backend installed later does not reach this
// object.
SystemKeychainBackend::SystemKeychainBackend()
    : gate_(KeychainGuard::processGate()) {}

SystemKeychainBackend::SystemKeychainBackend(KeychainGuard::Gate gate)
    : gate_(std::move(gate)) {}

std::optional<std::vector<std::uint8_t>> SystemKeychainBackend::data(const std::string& service,
                                                                     const KeychainItemRef& ref) {
    gate_.require(service);
    platform::KeychainRecord record;
    KeychainStatus status = gate_.itemCopy(itemQuery(service, ref), &record);
    if (status == KeychainStatus::itemNotFound)
        return std::nullopt;
    if (status != KeychainStatus::success)
        throw KeychainFailure(platform::code(status));
    return record.data;
}

std::vector<KeychainItem> SystemKeychainBackend::items(const std::string& service) {
    gate_.require(service);
    std::vector<KeychainItem> out;
    // The file-based keychain first, then the data-protection keychain; only a failure of the first
    // fails the listing, since a process may have no data-protection keychain at all.
    for (bool dataProtection : {false, true}) {
        std::vector<platform::KeychainRecord> records;
        // Leaving account and access group empty matches every item of the service in this
        // keychain.
        KeychainStatus status = gate_.itemCopy(
            platform::KeychainQuery{service, std::nullopt, std::nullopt, dataProtection}, &records);
        if (status == KeychainStatus::itemNotFound)
            continue;
        if (status != KeychainStatus::success) {
            if (dataProtection)
                continue;
            throw KeychainFailure(platform::code(status));
        }
        for (const auto& record : records) {
            KeychainItemRef ref{record.account, record.accessGroup, dataProtection};
            // The bytes come from a second read of the single item, not from the listing's record.
            // An item that has gone in the meantime is skipped.
            auto bytes = data(service, ref);
            if (!bytes)
                continue;
            out.push_back(KeychainItem{ref, std::move(*bytes), record.accessible, record.label});
        }
    }
    return out;
}

void SystemKeychainBackend::add(const KeychainItem& item, const std::string& service) {
    gate_.require(service);
    platform::KeychainRecord record{
        service,         item.ref.account, item.ref.accessGroup, item.ref.dataProtection, item.data,
        item.accessible, item.label};
    // A missing accessibility class is filled in for the data-protection keychain; a file-based
    // item is added without one.
    if (!record.accessible && item.ref.dataProtection)
        record.accessible = platform::KeychainAccessible::afterFirstUnlockThisDeviceOnly;
    KeychainStatus status = gate_.itemAdd(record);
    if (status != KeychainStatus::success)
        throw KeychainFailure(platform::code(status));
}

void SystemKeychainBackend::remove(const std::string& service, const KeychainItemRef& ref) {
    gate_.require(service);
    KeychainStatus status = gate_.itemDelete(itemQuery(service, ref));
    // Accepting a missing item lets a delete be repeated after an earlier run that got only part
    // of the way.
    if (status != KeychainStatus::success && status != KeychainStatus::itemNotFound)
        throw KeychainFailure(platform::code(status));
}

} // namespace zentrova::domain
