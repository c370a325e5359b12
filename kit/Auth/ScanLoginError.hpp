#pragma once
// Why a QR login request or poll failed: a relay status, a transport failure, a reply the computer
// does not accept, or a sealed answer that does not open.

#include "platform/Error.hpp"

namespace zentrova::kit {

class ScanLoginError : public Error {
public:
    enum class Code {
        http,             ///< a failure status no other case covers
        network,          ///< the transport failed; carries the URL error code
        invalidServerURL, ///< no request URL can be formed from the server URL
        invalidResponse,  ///< not HTTP, does not decode, or says what the client does not accept
        decryptionFailed, ///< the sealed answer does not open or holds the wrong thing
        requestConsumed,  ///< 410
        tooManyDevices,   ///< 409 without error text or with "too_many_devices"
        deviceInvalid,    ///< 400 or 403
        deviceRevoked,    ///< 401
        unavailable,      ///< 503
    };

    static ScanLoginError http(int status);
    static ScanLoginError network(int urlErrorCode);
    /// One of the cases without payload.
    explicit ScanLoginError(Code code);

    Code code;
    int status = 0;
    int urlErrorCode = 0;

    /// Same case and payload.
    friend bool operator==(const ScanLoginError& a, const ScanLoginError& b);

private:
    ScanLoginError(Code code, std::string message);
};

} // namespace zentrova::kit
