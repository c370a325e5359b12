#pragma once
// The failures of the settings store; each but databaseUnavailable names the setting's text key.

#include "platform/Error.hpp"

#include <string>

namespace zentrova::store {

class SettingStoreError : public Error {
public:
    enum class Code { readOnlyTableBacked, notWritable, invalidValue, databaseUnavailable };

    /// A table-backed setting was written or reset without a table backing that writes it.
    static SettingStoreError readOnlyTableBacked(const std::string& key);
    /// A derived or external setting was written or reset; a table-backed one was reset.
    static SettingStoreError notWritable(const std::string& key);
    /// The value does not fit the setting's declared type.
    static SettingStoreError invalidValue(const std::string& key);
    /// The write reached no storage that reads will answer from.
    static SettingStoreError databaseUnavailable();

    Code code;
    std::string key;

private:
    SettingStoreError(Code c, std::string k, const std::string& message);
};

} // namespace zentrova::store
