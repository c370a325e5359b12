#pragma once
// A failure of the account service, by kind; the callers decide per kind what it means for them.

#include "platform/Error.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace zentrova::kit {

class AccountError : public Error {
public:
    enum class Code {
        rateLimited, ///< with `retryAfter` when the service said how long to wait
        unknown,     ///< with the `status` and the service's error `code` when there was one
        network,     ///< with the URL-loading `urlErrorCode` (-1 when the failure had none)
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

    explicit AccountError(Code code);
    static AccountError rateLimited(std::optional<std::chrono::duration<double>> retryAfter);
    static AccountError unknown(int status, std::optional<std::string> code);
    static AccountError network(int urlErrorCode);

    Code code;
    std::optional<std::chrono::duration<double>> retryAfter;
    int status = 0;
    std::optional<std::string> errorCode;
    int urlErrorCode = 0;

    /// The same case with the same payload: `network` compares the URL codes, `rateLimited` the
    /// delays, `unknown` the status and the service's code.
    friend bool operator==(const AccountError& a, const AccountError& b) {
        return a.code == b.code && a.retryAfter == b.retryAfter && a.status == b.status &&
               a.errorCode == b.errorCode && a.urlErrorCode == b.urlErrorCode;
    }
};

} // namespace zentrova::kit
