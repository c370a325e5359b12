/*
 * Builds account service failures as exceptions that carry a code and, for three of the codes,
 * extra detail. The constructor sets the code and a fixed English text; the factories start from
 * it and fill in the fields of their own kind. The remaining codes leave those fields at their
 * defaults, so two such errors are equal when their codes are.
 */
#include "kit/Auth/AccountError.hpp"

namespace zentrova::kit {

namespace {

const char* describe(AccountError::Code code) {
    switch (code) {
    case AccountError::Code::rateLimited:
        return "rate limited";
    case AccountError::Code::unknown:
        return "unknown account service error";
    case AccountError::Code::network:
        return "network failure";
    case AccountError::Code::invalidCredentials:
        return "invalid credentials";
    case AccountError::Code::codeInvalid:
        return "invalid code";
    case AccountError::Code::weakPassword:
        return "weak password";
    case AccountError::Code::emailInvalid:
        return "invalid email";
    case AccountError::Code::appleNotRegistered:
        return "apple identity not registered";
    case AccountError::Code::appleRejected:
        return "apple identity rejected";
    case AccountError::Code::badSecret:
        return "bad secret";
    case AccountError::Code::accountExists:
        return "account exists";
    case AccountError::Code::alreadyMigrated:
        return "already migrated";
    case AccountError::Code::legacyIdentityPresent:
        return "legacy identity present";
    case AccountError::Code::tooManyDevices:
        return "too many devices";
    case AccountError::Code::unavailable:
        return "service unavailable";
    case AccountError::Code::deviceRevoked:
        return "device revoked";
    case AccountError::Code::noPassword:
        return "no password";
    case AccountError::Code::notFound:
        return "not found";
    case AccountError::Code::invalidResponse:
        return "invalid response";
    }
    // Reached by a value outside the enumerators, such as a number cast to the type. With no
    // default label above, a compiler can warn when a new code has no case.
    return "account service error";
}

} // namespace

AccountError::AccountError(Code c)
    : Error(describe(c))
    , code(c) {}

// An empty delay is kept as empty, which differs from a delay of zero when errors are compared.
AccountError AccountError::rateLimited(std::optional<std::chrono::duration<double>> retryAfter) {
    AccountError error(Code::rateLimited);
    error.retryAfter = retryAfter;
    return error;
}

AccountError AccountError::unknown(int status, std::optional<std::string> code) {
    AccountError error(Code::unknown);
    error.status = status;
    // The parameter is the service's own text and goes to errorCode; the enum member was already
    // set to unknown by the constructor.
    error.errorCode = std::move(code);
    return error;
}

AccountError AccountError::network(int urlErrorCode) {
    AccountError error(Code::network);
    error.urlErrorCode = urlErrorCode;
    return error;
}

} // namespace zentrova::kit
