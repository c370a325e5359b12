/*
 * Pairs each failure code of the settings store with its message text. The constructor is private,
 * so the static factories are the way to build an error from a code.
 */
#include "store/Settings/SettingStoreError.hpp"

namespace zentrova::store {

// The message goes to the Error base; code and key stay separate fields, so a handler can branch
// without parsing text.
SettingStoreError::SettingStoreError(Code c, std::string k, const std::string& message)
    : Error(message)
    , code(c)
    , key(std::move(k)) {}

SettingStoreError SettingStoreError::readOnlyTableBacked(const std::string& key) {
    return SettingStoreError(Code::readOnlyTableBacked, key,
                             "setting " + key + " is kept by a table this store does not write");
}

SettingStoreError SettingStoreError::notWritable(const std::string& key) {
    return SettingStoreError(Code::notWritable, key, "setting " + key + " is not writable");
}

SettingStoreError SettingStoreError::invalidValue(const std::string& key) {
    return SettingStoreError(Code::invalidValue, key, "value does not fit setting " + key);
}

SettingStoreError SettingStoreError::databaseUnavailable() {
    return SettingStoreError(Code::databaseUnavailable, "", "the account database did not store the setting");
}

} // namespace zentrova::store
