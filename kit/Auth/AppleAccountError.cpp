/*
 * Builds the Apple account errors, each with a code, the payload that belongs to it and a readable
 * message. The factories compose messages such as "server(500)", while the public constructor uses
 * the bare case name.
 */
#include "kit/Auth/AppleAccountError.hpp"

#include <array>

namespace zentrova::kit {

namespace {

// Indexed by the numeric value of Code, so the order must match the enum; a new case needs its
// name at the same position.
constexpr std::array<const char*, 9> caseNames = {
    "network",
    "rejected",
    "conflict",
    "server",
    "rateLimited",
    "invalidResponse",
    "appleReauthRequired",
    "appleIdentityMismatch",
    "serviceUnavailable",
};

} // namespace

AppleAccountError::AppleAccountError(Code c)
    : AppleAccountError(c, caseNames[static_cast<std::size_t>(c)]) {}

AppleAccountError::AppleAccountError(Code c, std::string message)
    : Error(std::move(message))
    , code(c) {}

AppleAccountError AppleAccountError::network(int urlErrorCode) {
    AppleAccountError e(Code::network, "network(" + std::to_string(urlErrorCode) + ")");
    e.urlErrorCode = urlErrorCode;
    return e;
}

AppleAccountError AppleAccountError::rejected(std::string serviceCode) {
    // The message copies the service code before the next line moves it away.
    AppleAccountError e(Code::rejected, "rejected(" + serviceCode + ")");
    e.serviceCode = std::move(serviceCode);
    return e;
}

AppleAccountError AppleAccountError::conflict(std::string serviceCode) {
    AppleAccountError e(Code::conflict, "conflict(" + serviceCode + ")");
    e.serviceCode = std::move(serviceCode);
    return e;
}

AppleAccountError AppleAccountError::server(int status) {
    AppleAccountError e(Code::server, "server(" + std::to_string(status) + ")");
    e.status = status;
    return e;
}

// Compares the code and every payload field but not the message, which follows from them. Fields a
// case does not use keep their defaults and so compare equal.
bool operator==(const AppleAccountError& a, const AppleAccountError& b) {
    return a.code == b.code && a.urlErrorCode == b.urlErrorCode && a.serviceCode == b.serviceCode &&
           a.status == b.status;
}

} // namespace zentrova::kit
