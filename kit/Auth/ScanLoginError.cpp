#include "kit/Auth/ScanLoginError.hpp"

#include <array>
#include <string>

namespace zentrova::kit {

namespace {

constexpr std::array<const char*, 10> caseNames = {
    "http",
    "network",
    "invalidServerURL",
    "invalidResponse",
    "decryptionFailed",
    "requestConsumed",
    "tooManyDevices",
    "deviceInvalid",
    "deviceRevoked",
    "unavailable",
};

} // namespace

ScanLoginError::ScanLoginError(Code c)
    : ScanLoginError(c, caseNames[static_cast<std::size_t>(c)]) {}

ScanLoginError::ScanLoginError(Code c, std::string message)
    : Error(std::move(message))
    , code(c) {}

ScanLoginError ScanLoginError::http(int status) {
    ScanLoginError e(Code::http, "http(" + std::to_string(status) + ")");
    e.status = status;
    return e;
}

ScanLoginError ScanLoginError::network(int urlErrorCode) {
    ScanLoginError e(Code::network, "network(" + std::to_string(urlErrorCode) + ")");
    e.urlErrorCode = urlErrorCode;
    return e;
}

bool operator==(const ScanLoginError& a, const ScanLoginError& b) {
    return a.code == b.code && a.status == b.status && a.urlErrorCode == b.urlErrorCode;
}

} // namespace zentrova::kit
