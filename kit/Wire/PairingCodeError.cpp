/*
 * Builds pairing errors that carry a code, a readable message and, for some codes, structured
 * details. The factories compose the message from the same details they store, so callers can read
 * either.
 */
#include "kit/Wire/PairingCodeError.hpp"

#include <array>

namespace zentrova::kit {

namespace {

// Looked up by the numeric value of the code, so the order must match the enumerators; a new one
// needs its entry here.
constexpr std::array<const char*, 10> caseNames = {
    "network",          "http",    "decoding",        "invalidURL",   "invalidCode",
    "invalidPublicKey", "expired", "tooManyAttempts", "unauthorized", "invalidResponse",
};

} // namespace

PairingCodeError::PairingCodeError(Code c)
    : PairingCodeError(c, caseNames[static_cast<std::size_t>(c)]) {}

PairingCodeError::PairingCodeError(Code c, std::string message)
    : Error(std::move(message))
    , code(c) {}

PairingCodeError PairingCodeError::network(int urlErrorCode) {
    PairingCodeError e(Code::network, "network(" + std::to_string(urlErrorCode) + ")");
    e.urlErrorCode = urlErrorCode;
    return e;
}

PairingCodeError PairingCodeError::http(int status, std::optional<std::string> message) {
    // Status 404 with the text "gone" gives "http(404, gone)", and without text "http(404)".
    PairingCodeError e(Code::http,
                       "http(" + std::to_string(status) + (message ? ", " + *message : std::string()) + ")");
    e.status = status;
    e.text = std::move(message);
    return e;
}

PairingCodeError PairingCodeError::decoding(std::string description) {
    // The message copies the description before the next line moves it away.
    PairingCodeError e(Code::decoding, "decoding(" + description + ")");
    e.text = std::move(description);
    return e;
}

bool operator==(const PairingCodeError& a, const PairingCodeError& b) {
    // Compares code and details, not the message.
    return a.code == b.code && a.urlErrorCode == b.urlErrorCode && a.status == b.status && a.text == b.text;
}

} // namespace zentrova::kit
