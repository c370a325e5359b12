/*
 * Composes the message from the code and the status, choosing between the keychain wording and the
 * random generator wording.
 */
#include "kit/Auth/DeviceIdentityError.hpp"

#include <string>

namespace zentrova::kit {

DeviceIdentityError::DeviceIdentityError(Code c, std::int32_t s)
    : Error(std::string(c == Code::unavailable ? "device id keychain call failed with status "
                                               : "secure random generator failed with status ") +
            std::to_string(s))
    , code(c)
    , status(s) {}

} // namespace zentrova::kit
