/*
 * Builds the query, the changes and the full record for a keychain item, so that the stores find,
 * update and add it in one form.
 */
#include "kit/Auth/KeychainItemForm.hpp"

namespace zentrova::kit {

platform::KeychainQuery KeychainItemForm::baseQuery(const std::string& service, const std::string& account,
                                                    bool dataProtection) {
    return platform::KeychainQuery{service, account, std::nullopt, dataProtection};
}

platform::KeychainChanges KeychainItemForm::itemAttributes(std::vector<std::uint8_t> data) {
    auto changes = platform::KeychainChanges::newData(std::move(data));
    // The accessibility is part of the changes, so an update sets it again along with the data.
    changes.accessible = platform::KeychainAccessible::afterFirstUnlockThisDeviceOnly;
    return changes;
}

platform::KeychainRecord KeychainItemForm::addQuery(const platform::KeychainQuery& base,
                                                    const platform::KeychainChanges& attributes) {
    platform::KeychainRecord record;
    // Service, account, access group and keychain choice are copied from the base query, so the
    // added item is one that the same query finds later. A query without an account adds an item
    // whose account is "", and changes without data add empty bytes.
    record.service = base.service;
    record.account = base.account.value_or("");
    record.accessGroup = base.accessGroup;
    record.dataProtection = base.dataProtection;
    record.data = attributes.data.value_or(std::vector<std::uint8_t>{});
    record.accessible = attributes.accessible;
    record.label = attributes.label;
    return record;
}

} // namespace zentrova::kit
