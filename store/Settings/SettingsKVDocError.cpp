/*
 * Builds the errors of the account settings document through named makers, which fill in the code,
 * the sizes and the message together.
 */
#include "store/Settings/SettingsKVDocError.hpp"

namespace zentrova::store {

SettingsKVDocError::SettingsKVDocError(Code c, std::int64_t s, std::int64_t l, const std::string& message)
    : Error(message)
    , code(c)
    , size(s)
    , limit(l) {}

SettingsKVDocError SettingsKVDocError::tooLarge(std::int64_t size, std::int64_t limit) {
    return SettingsKVDocError(Code::tooLarge, size, limit,
                              "account settings document of " + std::to_string(size) + " bytes exceeds " +
                                  std::to_string(limit));
}

// No size is involved in this failure, so both numbers stay 0 and callers should go by the code.
SettingsKVDocError SettingsKVDocError::invalidDocument() {
    return SettingsKVDocError(Code::invalidDocument, 0, 0, "invalid account settings document");
}

} // namespace zentrova::store
