/*
 * Keeps a device id as raw UTF-8 bytes in a keychain item addressed by service and account. Both
 * load and save pass the guard's check before taking a gate, and both build the same query, so
 * what one writes the other finds. Failing statuses become DeviceIdentityError, but a missing item
 * just means there is no id yet.
 */
#include "kit/Auth/KeychainDeviceIDStorage.hpp"

#include "kit/Auth/DeviceIdentityError.hpp"
#include "kit/Auth/KeychainItemForm.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

using platform::code;
using platform::KeychainStatus;

KeychainDeviceIDStorage::KeychainDeviceIDStorage(std::string service, std::string account,
                                                 KeychainAccess access)
    : service_(std::move(service))
    , account_(std::move(account))
    , access_(std::move(access)) {
    access_.migrateBeforeUse(service_);
}

std::optional<std::string> KeychainDeviceIDStorage::load() {
    access_.requireOrDie(service_);
    auto gate = access_.currentGate();
    platform::KeychainRecord found;
    // The data-protection argument is left at its default of false, here and in save; the two must
    // agree or load would look in a different place from save.
    KeychainStatus status = gate.itemCopy(KeychainItemForm::baseQuery(service_, account_), &found);
    if (status == KeychainStatus::itemNotFound)
        return std::nullopt;
    if (status != KeychainStatus::success)
        throw DeviceIdentityError::unavailable(code(status));
    // A success that did not hand over the item asked for carries no usable bytes.
    if (found.service != service_ || found.account != account_)
        throw DeviceIdentityError::unavailable(0);
    std::string text(found.data.begin(), found.data.end());
    // Bytes that are not valid UTF-8 are an error and not a missing id, so a caller can tell a
    // damaged item from none. The code is 0 because the keychain itself reported success.
    if (!platform::text::isValidUTF8(text))
        throw DeviceIdentityError::unavailable(0);
    return text;
}

void KeychainDeviceIDStorage::save(const std::string& id) {
    access_.requireOrDie(service_);
    auto gate = access_.currentGate();
    auto base = KeychainItemForm::baseQuery(service_, account_);
    auto attributes = KeychainItemForm::itemAttributes(std::vector<std::uint8_t>(id.begin(), id.end()));
    KeychainStatus status = gate.itemUpdate(base, attributes);
    if (status == KeychainStatus::itemNotFound)
        status = gate.itemAdd(KeychainItemForm::addQuery(base, attributes));
    // After a duplicateItem the other writer's id stays stored, not the one passed in. A caller
    // that needs the id in force has to load it again.
    if (status != KeychainStatus::success && status != KeychainStatus::duplicateItem)
        throw DeviceIdentityError::unavailable(code(status));
}

} // namespace zentrova::kit
