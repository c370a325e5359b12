#include "kit/Auth/AccountError.hpp"

#include <array>

namespace zentrova::kit {

namespace {

constexpr std::array<const char*, 19> caseNames = {
    "rateLimited",
    "unknown",
    "network",
    "invalidCredentials",
    "codeInvalid",
    "weakPassword",
    "emailInvalid",
    "appleNotRegistered",
    "appleRejected",
    "badSecret",
    "accountExists",
    "alreadyMigrated",
    "legacyIdentityPresent",
    "tooManyDevices",
    "unavailable",
    "deviceRevoked",
    "noPassword",
    "notFound",
    "invalidResponse",
};

} // namespace

AccountError::AccountError(Code c)
    : AccountError(c, caseNames[static_cast<std::size_t>(c)]) {}

AccountError::AccountError(Code c, std::string message)
    : Error(std::move(message))
    , code(c) {}

AccountError AccountError::rateLimited(std::optional<double> retryAfter) {
    AccountError e(Code::rateLimited,
                   retryAfter ? "rateLimited(" + std::to_string(*retryAfter) + ")" : "rateLimited");
    e.retryAfter = retryAfter;
    return e;
}

AccountError AccountError::unknown(int status, std::optional<std::string> code) {
    AccountError e(Code::unknown,
                   "unknown(" + std::to_string(status) + (code ? ", " + *code : std::string()) + ")");
    e.status = status;
    e.serviceCode = std::move(code);
    return e;
}

AccountError AccountError::network(int urlErrorCode) {
    AccountError e(Code::network, "network(" + std::to_string(urlErrorCode) + ")");
    e.urlErrorCode = urlErrorCode;
    return e;
}

bool operator==(const AccountError& a, const AccountError& b) {
    if (a.code != b.code)
        return false;
    switch (a.code) {
    case AccountError::Code::rateLimited:
        return a.retryAfter == b.retryAfter;
    case AccountError::Code::unknown:
        return a.status == b.status && a.serviceCode == b.serviceCode;
    case AccountError::Code::network:
        return a.urlErrorCode == b.urlErrorCode;
    default:
        return true;
    }
}

} // namespace zentrova::kit
