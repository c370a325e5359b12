#pragma once
// Why a pairing code did not resolve to a computer's login key.

#include "platform/Error.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

class PairingCodeError : public Error {
public:
    enum class Code {
        network,          ///< the request could not be completed; carries the URL error code
        http,             ///< an unexpected status with the answer's "error" text; also a revoked device
        decoding,         ///< a success answer did not decode; carries the description
        invalidURL,       ///< the relay URL could not be built
        invalidCode,      ///< not six numeric characters, or unknown to the relay
        invalidPublicKey, ///< the returned key is not 32 bytes
        expired,          ///< the relay reports the code as expired
        tooManyAttempts,  ///< 429
        unauthorized,     ///< 401
        invalidResponse,  ///< the answer is not an HTTP answer
    };

    static PairingCodeError network(int urlErrorCode);
    static PairingCodeError http(int status, std::optional<std::string> message);
    static PairingCodeError decoding(std::string description);
    /// One of the cases without payload.
    explicit PairingCodeError(Code code);

    Code code;
    int urlErrorCode = 0;
    int status = 0;
    /// The message of `http`, the description of `decoding`.
    std::optional<std::string> text;

    /// Same case and payload.
    friend bool operator==(const PairingCodeError& a, const PairingCodeError& b);

private:
    PairingCodeError(Code code, std::string message);
};

} // namespace zentrova::kit
