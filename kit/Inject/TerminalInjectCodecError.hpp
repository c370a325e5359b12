#pragma once
// Why a stored inject value could not be opened before decryption was even tried. Errors of the
// encryptor, of the sealed box and of JSON decoding reach the caller as they are.

#include "platform/Error.hpp"

namespace zentrova::kit {

class TerminalInjectCodecError : public Error {
public:
    enum class Code {
        /// The stored text is not standard Base64 (a line break or any other character outside the
        /// alphabet included).
        invalidBase64,
        /// An account-sealed value is empty or does not begin with the format byte 0x01.
        unsupportedFormat,
    };
    explicit TerminalInjectCodecError(Code c)
        : Error(c == Code::invalidBase64 ? "invalidBase64" : "unsupportedFormat")
        , code(c) {}
    bool operator==(const TerminalInjectCodecError& other) const { return code == other.code; }
    Code code;
};

} // namespace zentrova::kit
