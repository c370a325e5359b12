/*
 * Keeps the whole id-to-key map in one keychain item, so a save replaces the full set and a caller
 * changing one key must pass the others too. Each operation calls requireOrDie for the service
 * before it uses the current gate, then turns the returned status into a result or a
 * CredentialStoreError.
 */
#include "kit/Sync/KeychainSessionKeysStore.hpp"

#include "kit/Auth/CredentialStoreError.hpp"
#include "kit/Auth/KeychainItemForm.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

using platform::code;
using platform::KeychainStatus;

KeychainSessionKeysStore::KeychainSessionKeysStore(std::string service, std::string account,
                                                   KeychainAccess access)
    : service_(std::move(service))
    , account_(std::move(account))
    , access_(std::move(access)) {
    access_.migrateBeforeUse(service_);
}

std::map<std::string, std::string> KeychainSessionKeysStore::loadSessionKeys() {
    access_.requireOrDie(service_);
    platform::KeychainRecord found;
    const KeychainStatus status =
        access_.currentGate().itemCopy(KeychainItemForm::baseQuery(service_, account_, true), &found);
    if (status == KeychainStatus::itemNotFound)
        return {};
    if (status != KeychainStatus::success)
        throw CredentialStoreError::unavailable(code(status));
    // A success that did not hand over the item asked for carries no bytes to decode.
    if (found.service != service_ || found.account != account_)
        throw CredentialStoreError::unavailable(0);
    // One bad entry fails the whole load: with {"a":"k","b":1} the number under b raises the error
    // and the entry already read for a is dropped with the local map.
    try {
        const auto object = platform::json::parse(
            std::string_view(reinterpret_cast<const char*>(found.data.data()), found.data.size()));
        platform::json::requireObject(object, "session keys");
        std::map<std::string, std::string> keys;
        for (const auto& [id, key] : object.items())
            keys.emplace(id, platform::json::stringElement(key, id));
        return keys;
    } catch (const platform::JsonError& e) {
        throw CredentialStoreError::invalidJSON(e.what());
    }
}

void KeychainSessionKeysStore::saveSessionKeys(const std::map<std::string, std::string>& keys) {
    // The text is built before the keychain is touched, so an exception here leaves the stored
    // item unchanged.
    const std::string text = platform::json::writeCompact(platform::Json(keys));
    access_.requireOrDie(service_);
    auto gate = access_.currentGate();
    const auto base = KeychainItemForm::baseQuery(service_, account_, true);
    const auto attributes =
        KeychainItemForm::itemAttributes(std::vector<std::uint8_t>(text.begin(), text.end()));
    // Only itemNotFound leads to an add; any other failed update is thrown without one. The add
    // overwrites the status, so the check below judges whichever call ran last.
    KeychainStatus status = gate.itemUpdate(base, attributes);
    if (status == KeychainStatus::itemNotFound)
        status = gate.itemAdd(KeychainItemForm::addQuery(base, attributes));
    if (status != KeychainStatus::success)
        throw CredentialStoreError::unavailable(code(status));
}

void KeychainSessionKeysStore::deleteSessionKeys() {
    access_.requireOrDie(service_);
    const KeychainStatus status =
        access_.currentGate().itemDelete(KeychainItemForm::baseQuery(service_, account_, true));
    // A second delete in a row finds no item and still returns normally.
    if (status != KeychainStatus::success && status != KeychainStatus::itemNotFound)
        throw CredentialStoreError::unavailable(code(status));
}

} // namespace zentrova::kit
