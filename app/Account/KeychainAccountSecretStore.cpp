#include "app/Account/KeychainAccountSecretStore.hpp"

#include "domain/Migration/KeychainServices.hpp"
#include "kit/Auth/CredentialStoreError.hpp"
#include "kit/Auth/KeychainItemForm.hpp"
#include "kit/Crypto/SecureSecret.hpp"

namespace zentrova::app {

using platform::code;
using platform::KeychainStatus;

KeychainAccountSecretStore::KeychainAccountSecretStore(std::string service, std::string account,
                                                       kit::KeychainAccess access)
    : service_(std::move(service))
    , account_(std::move(account))
    , access_(std::move(access)) {}

void KeychainAccountSecretStore::migrateBeforeUse() const {
    // The item may still sit under the earlier product's service name. The migration runs once per
    // process, at the first call (off the main queue, where the calls are made), not at construction.
    if (service_ == domain::KeychainServices::macAccountSecret && access_.ensureMigrated)
        access_.ensureMigrated();
}

std::shared_ptr<KeychainAccountSecretStore> KeychainAccountSecretStore::forThisMac() {
    return std::make_shared<KeychainAccountSecretStore>(
        std::string(domain::KeychainServices::macAccountSecret), macAccount);
}

void KeychainAccountSecretStore::save(platform::ByteView secret) {
    migrateBeforeUse();
    access_.requireOrDie(service_);
    auto gate = access_.currentGate();
    auto base = kit::KeychainItemForm::baseQuery(service_, account_);
    auto attributes =
        kit::KeychainItemForm::itemAttributes(std::vector<std::uint8_t>(secret.begin(), secret.end()));
    KeychainStatus status = gate.itemUpdate(base, attributes);
    if (status == KeychainStatus::itemNotFound) {
        status = gate.itemAdd(kit::KeychainItemForm::addQuery(base, attributes));
        // Another writer added the item between the update and the add: it holds that writer's
        // secret, not this one, so the update is made once more and decides the outcome.
        if (status == KeychainStatus::duplicateItem)
            status = gate.itemUpdate(base, attributes);
    }
    if (status != KeychainStatus::success)
        throw kit::CredentialStoreError::unavailable(code(status));
}

std::optional<kit::SecureSecret> KeychainAccountSecretStore::load() {
    migrateBeforeUse();
    access_.requireOrDie(service_);
    platform::KeychainRecord found;
    KeychainStatus status =
        access_.currentGate().itemCopy(kit::KeychainItemForm::baseQuery(service_, account_), &found);
    if (status == KeychainStatus::itemNotFound)
        return std::nullopt;
    if (status != KeychainStatus::success)
        throw kit::CredentialStoreError::unavailable(code(status));
    if (found.service != service_ || found.account != account_)
        throw kit::CredentialStoreError::invalidData(0);
    kit::SecureSecret secret(found.data);
    std::fill(found.data.begin(), found.data.end(), std::uint8_t{0});
    return secret;
}

void KeychainAccountSecretStore::remove() {
    migrateBeforeUse();
    access_.requireOrDie(service_);
    KeychainStatus status =
        access_.currentGate().itemDelete(kit::KeychainItemForm::baseQuery(service_, account_));
    if (status != KeychainStatus::success && status != KeychainStatus::itemNotFound)
        throw kit::CredentialStoreError::unavailable(code(status));
}

} // namespace zentrova::app
