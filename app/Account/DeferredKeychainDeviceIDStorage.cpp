/*
 * Passes loads and saves on to a keychain storage that is built at the first of them, from the
 * service and account kept since construction.
 */
#include "app/Account/DeferredKeychainDeviceIDStorage.hpp"

#include "kit/Auth/KeychainDeviceIDStorage.hpp"

namespace zentrova::app {

DeferredKeychainDeviceIDStorage::DeferredKeychainDeviceIDStorage(std::string service, std::string account)
    : service_(std::move(service))
    , account_(std::move(account)) {}

DeferredKeychainDeviceIDStorage::~DeferredKeychainDeviceIDStorage() = default;

std::optional<std::string> DeferredKeychainDeviceIDStorage::load() {
    return item().load();
}

void DeferredKeychainDeviceIDStorage::save(const std::string& id) {
    item().save(id);
}

kit::KeychainDeviceIDStorage& DeferredKeychainDeviceIDStorage::item() {
    // Held while the storage is created or looked up, not during its load or save. The returned
    // reference outlives the lock because `item_` is not replaced once set.
    std::lock_guard lock(mutex_);
    if (!item_)
        item_ = std::make_unique<kit::KeychainDeviceIDStorage>(service_, account_);
    return *item_;
}

} // namespace zentrova::app
