/*
 * Stores credentials as JSON bytes in a keychain item and reads them back. Each operation first
 * passes the guard's check, then takes the current gate and addresses the item through the same
 * baseQuery, so they all reach one item. Keychain statuses and JSON failures leave as
 * CredentialStoreError, while an absent item is an ordinary result for load and remove.
 */
#include "kit/Auth/KeychainCredentialStore.hpp"

#include "kit/Auth/CredentialStoreError.hpp"
#include "kit/Auth/CredentialsJSON.hpp"
#include "kit/Auth/KeychainItemForm.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

using platform::code;
using platform::KeychainStatus;

KeychainCredentialStore::KeychainCredentialStore(std::string service, std::string account,
                                                 KeychainAccess access)
    : service_(std::move(service))
    , account_(std::move(account))
    , access_(std::move(access)) {
    // Uses the member because the service parameter has already been moved from. Running here puts
    // the migration ahead of any load or save on this store.
    access_.migrateBeforeUse(service_);
}

platform::KeychainQuery KeychainCredentialStore::baseQuery(const std::string& service,
                                                           const std::string& account) {
    // The true selects the data-protection keychain; changing it would make items already saved
    // there unreachable for load, save and remove.
    return KeychainItemForm::baseQuery(service, account, true);
}

platform::KeychainChanges KeychainCredentialStore::itemAttributes(std::vector<std::uint8_t> data) {
    return KeychainItemForm::itemAttributes(std::move(data));
}

void KeychainCredentialStore::save(const Credentials& credentials) {
    // Encoding comes before any keychain call, so if it throws, the stored item is untouched.
    std::string json = CredentialsJSON::encode(credentials);
    access_.requireOrDie(service_);
    auto gate = access_.currentGate();
    auto base = baseQuery(service_, account_);
    auto attributes = itemAttributes(std::vector<std::uint8_t>(json.begin(), json.end()));
    KeychainStatus status = gate.itemUpdate(base, attributes);
    // Only a missing item leads to an add, and the add's status then replaces the first one. A
    // duplicateItem from the add therefore throws here, unlike in the device id storage.
    if (status == KeychainStatus::itemNotFound)
        status = gate.itemAdd(KeychainItemForm::addQuery(base, attributes));
    if (status != KeychainStatus::success)
        throw CredentialStoreError::unavailable(code(status));
}

std::optional<Credentials> KeychainCredentialStore::load() {
    access_.requireOrDie(service_);
    auto gate = access_.currentGate();
    platform::KeychainRecord found;
    KeychainStatus status = gate.itemCopy(baseQuery(service_, account_), &found);
    if (status == KeychainStatus::itemNotFound)
        return std::nullopt;
    if (status != KeychainStatus::success)
        throw CredentialStoreError::unavailable(code(status));
    // A success that did not hand over the item asked for carries no bytes to decode.
    if (found.service != service_ || found.account != account_)
        throw CredentialStoreError::unavailable(0);
    // Only JSON errors are turned into invalidJSON, and the item is not deleted, so the next load
    // meets the same bytes.
    try {
        return CredentialsJSON::decode(
            std::string_view(reinterpret_cast<const char*>(found.data.data()), found.data.size()));
    } catch (const platform::JsonError& e) {
        throw CredentialStoreError::invalidJSON(e.what());
    }
}

void KeychainCredentialStore::remove() {
    access_.requireOrDie(service_);
    KeychainStatus status = access_.currentGate().itemDelete(baseQuery(service_, account_));
    // Removing an item that does not exist succeeds, so remove can be repeated.
    if (status != KeychainStatus::success && status != KeychainStatus::itemNotFound)
        throw CredentialStoreError::unavailable(code(status));
}

} // namespace zentrova::kit
