#pragma once
// The sending half of the chunk format: the resumable chunked upload under a time budget and a retry
// policy, the retry loop it shares with single-object uploads, the judgement of which failures are
// worth another attempt and the user-facing text of a failed upload.
//
// Chunks go strictly one after another, in order; each sealed just before it is sent. An attempt
// races the upload loop against the deadline: whichever ends first decides and the other is
// cancelled and awaited. A failed attempt is retried while attempts remain, the failure is
// retryable and the next start lies before the deadline; the wait before retry n is 2^(n-1) × backoff.
// Refs recorded before a failure, a time-out or a cancellation stay in the checkpoint, so a later
// call resumes after them.

#include "kit/Files/AttachmentTiming.hpp"
#include "kit/Files/AttachmentUploadCheckpoint.hpp"
#include "kit/Files/AttachmentUploadPolicy.hpp"
#include "kit/Files/TerminalAttachmentTransport.hpp"
#include "kit/SessionCrypto.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/Deadline.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct AttachmentUpload {
    /// (bytes done, total bytes); called from the uploading task.
    using Progress = std::function<void(std::int64_t, std::int64_t)>;

    /// Uploads the chunks the checkpoint does not hold yet and returns every ref in chunk order.
    /// Without a policy, `sized` of the data length. Throws TerminalAttachmentTransferError
    /// invalidRef, before any request, when the checkpoint holds more refs than the data has chunks;
    /// URLError timedOut when the budget runs out; the box's error without a usable blob key; the last
    /// transport error once retries are spent; CancellationError. Does not bind the checkpoint.
    static platform::Async<std::vector<std::string>>
    chunks(platform::Bytes data, std::string sessionID, SessionCrypto crypto,
           const TerminalAttachmentTransport& transport,
           std::shared_ptr<AttachmentUploadCheckpoint> checkpoint,
           std::optional<AttachmentUploadPolicy> policy, Progress progress, AttachmentTiming timing);

    /// Runs `operation` under the policy: every attempt races the deadline (URLError timedOut), failed
    /// attempts are retried as in `chunks`. The operation's result is returned unchanged.
    template <typename T>
    static platform::Async<T> retry(AttachmentUploadPolicy policy,
                                    std::function<platform::Async<T>()> operation, AttachmentTiming timing);

    /// Whether another attempt may help: HTTP 408, 429 and 5xx, and transport failures of the
    /// connection kind; never the task's cancellation.
    static bool retryable(const std::exception_ptr& error);
    /// The user-facing sentence of a failed upload, by the error's kind.
    static std::string failureText(const std::exception_ptr& error);

    /// The step after a failed attempt: throws (the cancellation, or the attempt's own error when no
    /// retry may follow) or returns after the wait before the next attempt, counted as a retry.
    static platform::Async<void> afterFailure(std::exception_ptr error, int attempt, int attempts,
                                              std::chrono::milliseconds backoff,
                                              platform::Clock::MonotonicTime deadline, bool checkDeadline,
                                              AttachmentTiming timing);
};

template <typename T>
platform::Async<T> AttachmentUpload::retry(AttachmentUploadPolicy policy,
                                           std::function<platform::Async<T>()> operation,
                                           AttachmentTiming timing) {
    const auto deadline = timing.clock->monotonicNow() + policy.deadline;
    co_await platform::throwIfCancelled();
    const int attempts = std::max(1, policy.maxAttempts);
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            const auto left = deadline - timing.clock->monotonicNow();
            auto result = co_await platform::withDeadline(
                *timing.sleeper, std::chrono::duration_cast<std::chrono::nanoseconds>(left), operation());
            if (!result)
                throw platform::URLError(platform::URLError::Code::timedOut);
            co_return std::move(*result);
        } catch (...) {
            failure = std::current_exception();
        }
        co_await afterFailure(failure, attempt, attempts, policy.backoff, deadline, false, timing);
    }
}

} // namespace zentrova::kit
