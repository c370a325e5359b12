#pragma once
// The failures of the realtime client's remote calls and metadata updates.

#include "platform/Error.hpp"

#include <cstdint>
#include <string>

namespace zentrova::kit {

class PeltoRealtimeError : public Error {
public:
    enum class Code {
        rpcFailed,                ///< `message`: why the call failed
        serverBusy,               ///< `retryAfterMs`: the server's retry hint
        serverRejected,           ///< `message`: the server's text
        encryptionKeyUnavailable, ///< `message`
        invalidServerURL,
        notConnected,
        rpcAckTimeout,
        invalidParamsJSON,
    };

    static PeltoRealtimeError rpcFailed(std::string message) {
        return {Code::rpcFailed, std::move(message), 0};
    }
    static PeltoRealtimeError serverBusy(std::int64_t retryAfterMs) {
        return {Code::serverBusy, {}, retryAfterMs};
    }
    static PeltoRealtimeError serverRejected(std::string message) {
        return {Code::serverRejected, std::move(message), 0};
    }
    static PeltoRealtimeError encryptionKeyUnavailable(std::string message) {
        return {Code::encryptionKeyUnavailable, std::move(message), 0};
    }
    static PeltoRealtimeError of(Code code) { return {code, {}, 0}; }

    bool operator==(const PeltoRealtimeError& other) const {
        return code == other.code && message == other.message && retryAfterMs == other.retryAfterMs;
    }

    Code code;
    std::string message;
    std::int64_t retryAfterMs;

private:
    PeltoRealtimeError(Code c, std::string m, std::int64_t retry);
};

} // namespace zentrova::kit
