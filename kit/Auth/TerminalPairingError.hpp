#pragma once
// Why a scanned text is not a computer's login request.

#include "platform/Error.hpp"

namespace zentrova::kit {

class TerminalPairingError : public Error {
public:
    enum class Code {
        invalidURL,             ///< the text does not start with the login prefix
        invalidPublicKeyLength, ///< anything wrong with the key after it
    };
    explicit TerminalPairingError(Code c)
        : Error(c == Code::invalidURL ? "invalidURL" : "invalidPublicKeyLength")
        , code(c) {}
    bool operator==(const TerminalPairingError& other) const { return code == other.code; }
    Code code;
};

} // namespace zentrova::kit
