#include "kit/LocalPreview/PreviewErrorClass.hpp"

#include "kit/LocalPreview/FileRangeError.hpp"
#include "kit/Realtime/PeltoRealtimeError.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Sync/SyncError.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/text/Text.hpp"

#include <string_view>

namespace zentrova::kit {

namespace {

PreviewErrorClass classifyRPCFailure(const std::string& message) {
    const auto lower = platform::text::lowercased(message);
    if (lower.find("not available") != std::string::npos)
        return PreviewErrorClass::sessionSilent;
    static constexpr std::string_view passing[] = {"disconnect",  "socket",      "timeout",
                                                   "timed out",   "temporar",    "closed",
                                                   "deallocated", "unavailable", "busy"};
    for (auto word : passing)
        if (lower.find(word) != std::string::npos)
            return PreviewErrorClass::transient;
    return PreviewErrorClass::permanent;
}

} // namespace

PreviewErrorClass PreviewErrorClassifier::classify(const std::exception_ptr& error) {
    if (!error || platform::isCancellation(error))
        return PreviewErrorClass::permanent;
    try {
        std::rethrow_exception(error);
    } catch (const SyncError& e) {
        return e.code == SyncError::Code::sessionUnavailable ? PreviewErrorClass::sessionSilent
                                                             : PreviewErrorClass::permanent;
    } catch (const PeltoRealtimeError& e) {
        switch (e.code) {
        case PeltoRealtimeError::Code::rpcAckTimeout:
            return PreviewErrorClass::sessionSilent;
        case PeltoRealtimeError::Code::notConnected:
            return PreviewErrorClass::transient;
        case PeltoRealtimeError::Code::rpcFailed:
            return classifyRPCFailure(e.message);
        default:
            return PreviewErrorClass::permanent;
        }
    } catch (const SessionCryptoError&) {
        return PreviewErrorClass::transient;
    } catch (const FileRangeError& e) {
        return e.code == FileRangeError::Code::malformedResponse ? PreviewErrorClass::transient
                                                                 : PreviewErrorClass::permanent;
    } catch (const platform::URLError&) {
        return PreviewErrorClass::transient;
    } catch (...) {
        return PreviewErrorClass::permanent;
    }
}

} // namespace zentrova::kit
