// The read pipeline's error classes: silence, passing faults and failures that retrying cannot mend.

#include "kit/LocalPreview/PreviewErrorClass.hpp"

#include "kit/LocalPreview/FileRangeError.hpp"
#include "kit/Realtime/PeltoRealtimeError.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Sync/SyncError.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Async.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

// The exception's type decides first, and the message matters for a failed RPC. There the wording
// is matched without regard to case, and "not available" takes precedence over the passing words,
// so "socket NOT AVAILABLE" is a silent session and not a passing fault.
TEST(PreviewErrorClassTest, EveryErrorGetsItsClass) {
    using C = PreviewErrorClass;
    using R = PeltoRealtimeError;
    // Holding errors as exception pointers lets unrelated types share one table and lets the last
    // row pass a null pointer, which classifies as permanent. Similar words can lead to different
    // classes: "Timed Out" in a failed RPC is transient, whereas "timeout" in a plain
    // runtime_error or in a remote file error stays permanent.
    struct Case {
        const char* what;
        std::exception_ptr error;
        // Permanent is also the answer for a type without a class of its own, as the runtime_error
        // row shows.
        PreviewErrorClass expected;
    } cases[] = {
        {"cancelled", std::make_exception_ptr(platform::CancellationError()), C::permanent},
        {"session unavailable", std::make_exception_ptr(SyncError::of(SyncError::Code::sessionUnavailable)),
         C::sessionSilent},
        {"other sync error", std::make_exception_ptr(SyncError::of(SyncError::Code::machineUnavailable)),
         C::permanent},
        {"ack time-out", std::make_exception_ptr(R::of(R::Code::rpcAckTimeout)), C::sessionSilent},
        {"not connected", std::make_exception_ptr(R::of(R::Code::notConnected)), C::transient},
        {"not available", std::make_exception_ptr(R::rpcFailed("Session not available")), C::sessionSilent},
        {"not available beats socket", std::make_exception_ptr(R::rpcFailed("socket NOT AVAILABLE")),
         C::sessionSilent},
        {"socket closed", std::make_exception_ptr(R::rpcFailed("socket closed")), C::transient},
        {"unavailable alone", std::make_exception_ptr(R::rpcFailed("Unavailable")), C::transient},
        {"timed out", std::make_exception_ptr(R::rpcFailed("call Timed Out")), C::transient},
        {"temporarily", std::make_exception_ptr(R::rpcFailed("temporarily down")), C::transient},
        {"permission denied", std::make_exception_ptr(R::rpcFailed("permission denied")), C::permanent},
        {"server busy", std::make_exception_ptr(R::serverBusy(100)), C::permanent},
        {"rejected", std::make_exception_ptr(R::serverRejected("no")), C::permanent},
        {"crypto", std::make_exception_ptr(SessionCryptoError(SessionCryptoError::Code::decryptionFailed)),
         C::transient},
        {"malformed chunk", std::make_exception_ptr(FileRangeError::malformedResponse()), C::transient},
        {"remote, whatever its text", std::make_exception_ptr(FileRangeError::remote("socket timeout")),
         C::permanent},
        {"too large", std::make_exception_ptr(FileRangeError::tooLarge(2, 1)), C::permanent},
        {"changed", std::make_exception_ptr(FileRangeError::changedWhileReading()), C::permanent},
        {"URL loading", std::make_exception_ptr(platform::URLError(platform::URLError::Code::timedOut)),
         C::transient},
        {"other", std::make_exception_ptr(std::runtime_error("timeout")), C::permanent},
        {"none", std::exception_ptr(), C::permanent},
    };
    // Rows are classified one by one and do not affect each other. "Unavailable" on its own does
    // not contain the phrase "not available" and therefore stays transient.
    for (const auto& c : cases)
        EXPECT_EQ(PreviewErrorClassifier::classify(c.error), c.expected) << c.what;
}

} // namespace
} // namespace zentrova::kit
