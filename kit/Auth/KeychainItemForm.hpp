#pragma once
// The one form of the keychain items this area writes (the account credentials and the device id):
// a generic password named by service and account, never synchronised, readable after the first
// unlock on this device only.

#include "platform/keychain/KeychainBackend.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::kit {

struct KeychainItemForm {
    /// Identifies the item in every call. The keychain never synchronises items, so no flag is needed
    /// to keep them on this device.
    static platform::KeychainQuery baseQuery(const std::string& service, const std::string& account,
                                             bool dataProtection = false);
    /// What a save writes: the value data and the accessibility class.
    static platform::KeychainChanges itemAttributes(std::vector<std::uint8_t> data);
    /// The add query: the base query with every item attribute.
    static platform::KeychainRecord addQuery(const platform::KeychainQuery& base,
                                             const platform::KeychainChanges& attributes);
};

} // namespace zentrova::kit
