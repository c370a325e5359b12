#pragma once
// Why a server was not recognised as a relay server of this system. No user-facing text.

#include "platform/Error.hpp"

namespace zentrova::kit {

class ServerConnectivityError : public Error {
public:
    enum class Code {
        /// The request failed to load; `value` is the platform's URL-loading error code.
        unreachable,
        /// The root page answered outside 200 to 299; `value` is the status.
        badStatus,
        /// The answer was not an HTTP response, or the root page lacks the marker.
        notPeltoServer,
    };

    static ServerConnectivityError unreachable(int urlErrorCode) { return {Code::unreachable, urlErrorCode}; }
    static ServerConnectivityError badStatus(int status) { return {Code::badStatus, status}; }
    static ServerConnectivityError notPeltoServer() { return {Code::notPeltoServer, 0}; }

    bool operator==(const ServerConnectivityError& other) const {
        return code == other.code && (code == Code::notPeltoServer || value == other.value);
    }

    Code code;
    int value;

private:
    ServerConnectivityError(Code code, int value);
};

} // namespace zentrova::kit
