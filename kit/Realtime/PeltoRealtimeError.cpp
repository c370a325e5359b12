#include "kit/Realtime/PeltoRealtimeError.hpp"

namespace zentrova::kit {

namespace {

std::string describe(PeltoRealtimeError::Code code, const std::string& message, std::int64_t retryAfterMs) {
    using C = PeltoRealtimeError::Code;
    switch (code) {
    case C::rpcFailed:
        return "remote call failed: " + message;
    case C::serverBusy:
        return "server busy, retry after " + std::to_string(retryAfterMs) + " ms";
    case C::serverRejected:
        return "server rejected the update: " + message;
    case C::encryptionKeyUnavailable:
        return "encryption key unavailable: " + message;
    case C::invalidServerURL:
        return "invalid server URL";
    case C::notConnected:
        return "realtime channel not connected";
    case C::rpcAckTimeout:
        return "no acknowledgement from the server in time";
    case C::invalidParamsJSON:
        return "remote call parameters are not UTF-8 text";
    }
    return "realtime error";
}

} // namespace

PeltoRealtimeError::PeltoRealtimeError(Code c, std::string m, std::int64_t retry)
    : Error(describe(c, m, retry))
    , code(c)
    , message(std::move(m))
    , retryAfterMs(retry) {}

} // namespace zentrova::kit
