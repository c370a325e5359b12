#pragma once
// The failures of the Apple account calls: a transport failure, the service's refusals with its
// error code, a status no rule names, a reply that cannot be used.

#include "platform/Error.hpp"

#include <string>

namespace zentrova::kit {

class AppleAccountError : public Error {
public:
    enum class Code {
        network,               ///< no answer (not a cancellation); carries the URL error code
        rejected,              ///< 401, or 403 with another code; carries the service's code, "" when none
        conflict,              ///< 409; carries the service's code, "" when none
        server,                ///< any other failure status; carries it
        rateLimited,           ///< 429
        invalidResponse,       ///< no request URL, not an HTTP answer, or a success that does not decode
        appleReauthRequired,   ///< 403 "apple_reauth_required"
        appleIdentityMismatch, ///< 403 "apple_identity_mismatch"
        serviceUnavailable,    ///< 503
    };

    static AppleAccountError network(int urlErrorCode);
    static AppleAccountError rejected(std::string serviceCode);
    static AppleAccountError conflict(std::string serviceCode);
    static AppleAccountError server(int status);
    /// One of the cases without payload.
    explicit AppleAccountError(Code code);

    Code code;
    int urlErrorCode = 0;
    std::string serviceCode;
    int status = 0;

    friend bool operator==(const AppleAccountError& a, const AppleAccountError& b);

private:
    AppleAccountError(Code code, std::string message);
};

} // namespace zentrova::kit
