/*
 * Fills the empty slots of a `ZentrovaModelParts` with defaults. A slot that already holds
 * something is left alone, so a caller's own parts win whether they are set before or after these
 * calls.
 */
#include "app/Account/AccountModelFactories.hpp"

#include "app/Account/InMemoryAccountSecretStore.hpp"
#include "app/ZentrovaModelParts.hpp"
#include "kit/Auth/InMemoryDeviceIDStorage.hpp"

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
    // Outside a test process the two stores are not filled in here, and an empty slot stays empty.
    if (!testProcess)
        return;
    if (!parts.accountSecretStore)
        parts.accountSecretStore = std::make_shared<InMemoryAccountSecretStore>();
    if (!parts.deviceIDStorage)
        parts.deviceIDStorage = std::make_shared<kit::InMemoryDeviceIDStorage>();
}

} // namespace zentrova::app
