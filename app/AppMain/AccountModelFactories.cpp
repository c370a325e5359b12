/*
 * Fills the account-related slots of the central model's parts. A slot that already holds
 * something is left as it is, so what a caller put there beforehand wins and a repeated call
 * replaces nothing.
 */
#include "app/AppMain/AccountModelFactories.hpp"

#include "app/Account/InMemoryAccountSecretStore.hpp"
#include "app/Account/KeychainAccountSecretStore.hpp"
#include "app/ZentrovaModelParts.hpp"
#include "kit/Auth/DeviceIdentity.hpp"
#include "kit/Auth/InMemoryDeviceIDStorage.hpp"
#include "kit/Auth/KeychainDeviceIDStorage.hpp"

namespace zentrova::app {

void installAccountModelFactories(ZentrovaModelParts& parts) {
    if (!parts.loginViewModelFactory)
        parts.loginViewModelFactory = &LoginViewModel::make;
    if (!parts.scanLoginViewModelFactory)
        parts.scanLoginViewModelFactory = &ScanLoginViewModel::make;
    if (!parts.devicesModelFactory)
        parts.devicesModelFactory = &DevicesModel::make;
}

void installKeychainStores(ZentrovaModelParts& parts, bool testProcess) {
    // Each store is tested on its own: a caller may bring its own secret store and still get the
    // keychain's device id storage. The early return keeps the in-memory stores below to test
    // processes.
    if (!testProcess) {
        // The secret store moves the earlier product's items to the current service when it is made.
        if (!parts.accountSecretStore)
            parts.accountSecretStore = KeychainAccountSecretStore::forThisMac();
        if (!parts.deviceIDStorage)
            parts.deviceIDStorage = std::make_shared<kit::KeychainDeviceIDStorage>(
                std::string(kit::DeviceIdentity::keychainService),
                std::string(kit::DeviceIdentity::keychainAccount));
        return;
    }
    if (!parts.accountSecretStore)
        parts.accountSecretStore = std::make_shared<InMemoryAccountSecretStore>();
    if (!parts.deviceIDStorage)
        parts.deviceIDStorage = std::make_shared<kit::InMemoryDeviceIDStorage>();
}

} // namespace zentrova::app
