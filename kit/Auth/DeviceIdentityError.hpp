#pragma once
// Why this device's id could not be handed out. Carries no user-facing text; callers map it.

#include "platform/Error.hpp"

#include <cstdint>

namespace zentrova::kit {

class DeviceIdentityError : public Error {
public:
    enum class Code {
        /// A keychain call answered a status the operation does not accept.
        unavailable,
        /// The system's secure random generator failed.
        randomFailed,
    };

    static DeviceIdentityError unavailable(std::int32_t status) { return {Code::unavailable, status}; }
    static DeviceIdentityError randomFailed(std::int32_t status) { return {Code::randomFailed, status}; }

    bool operator==(const DeviceIdentityError& other) const {
        return code == other.code && status == other.status;
    }

    Code code;
    std::int32_t status;

private:
    DeviceIdentityError(Code code, std::int32_t status);
};

} // namespace zentrova::kit
