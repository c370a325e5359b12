#pragma once
// The failure of an account service call: a rate limit with its optional delay, an HTTP failure that
// no rule names, a transport failure with its URL error code, or one of the service's named refusals.

#include "platform/Error.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

class AccountError : public Error {
public:
    enum class Code {
        rateLimited,
        unknown,
        network,
        invalidCredentials,
        codeInvalid,
        weakPassword,
        emailInvalid,
        appleNotRegistered,
        appleRejected,
        badSecret,
        accountExists,
        alreadyMigrated,
        legacyIdentityPresent,
        tooManyDevices,
        unavailable,
        deviceRevoked,
        noPassword,
        notFound,
        invalidResponse,
    };

    /// The service asked to slow down, after `retryAfter` seconds when it said.
    static AccountError rateLimited(std::optional<double> retryAfter = std::nullopt);
    /// An HTTP failure with the service's "error" text when it sent one.
    static AccountError unknown(int status, std::optional<std::string> code = std::nullopt);
    /// No HTTP answer; the URL error code (-1 when the failure carries none).
    static AccountError network(int urlErrorCode);
    /// One of the cases without payload.
    explicit AccountError(Code code);

    Code code;
    std::optional<double> retryAfter;
    int status = 0;
    std::optional<std::string> serviceCode;
    int urlErrorCode = 0;

    /// Same case with equal payloads.
    friend bool operator==(const AccountError& a, const AccountError& b);

private:
    AccountError(Code code, std::string message);
};

} // namespace zentrova::kit
