/*
 * Uploads a byte buffer in sealed chunks and decides after each failure whether to go on. chunks
 * runs uploadLoop in attempts and hands a failure to afterFailure, which throws to end the upload
 * or returns to let the loop go round. The checkpoint carries progress from one attempt to the
 * next: uploadLoop starts from its ref count and appends to it as chunks go up.
 */
#include "kit/Files/AttachmentUpload.hpp"

#include "kit/Diagnostics/UserFacingError.hpp"
#include "kit/Files/AttachmentChunk.hpp"
#include "kit/Files/TerminalAttachmentTransferError.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "kit/Wire/PeltoTransferStats.hpp"

#include <algorithm>
#include <array>
#include <cmath>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::kit {

using platform::Async;
using platform::URLError;

namespace {

bool retryableURLCode(int code) {
    using C = URLError::Code;
    // The cancelled code here belongs to a request; the task's own cancellation is a
    // CancellationError, which retryable turns down.
    static constexpr std::array codes{
        C::cancelled,      C::timedOut,        C::networkConnectionLost,  C::cannotConnectToHost,
        C::cannotFindHost, C::dnsLookupFailed, C::notConnectedToInternet, C::dataNotAllowed};
    return std::any_of(codes.begin(), codes.end(), [code](C c) { return static_cast<int>(c) == code; });
}

/// One attempt: the chunks still missing, one after another.
Async<std::vector<std::string>> uploadLoop(const platform::Bytes& data, const std::string& sessionID,
                                           const SessionCrypto& crypto,
                                           const TerminalAttachmentTransport& transport,
                                           AttachmentUploadCheckpoint& checkpoint,
                                           const AttachmentUpload::Progress& progress) {
    const auto total = static_cast<std::int64_t>(data.size());
    // The last chunk may be short, so the product can pass the end: 2 refs for 10000000 bytes give
    // 16777216, cut to 10000000, and the loop sends nothing.
    std::size_t done = std::min(checkpoint.refCount() * AttachmentChunk::plainBytes, data.size());
    if (done > 0 && progress)
        progress(static_cast<std::int64_t>(done), total);
    while (done < data.size()) {
        co_await platform::throwIfCancelled();
        const std::size_t end = std::min(done + AttachmentChunk::plainBytes, data.size());
        auto sealed = AttachmentChunk::seal(platform::ByteView(data).subspan(done, end - done), crypto);
        auto slot = co_await transport.requestAttachmentUpload(
            sessionID, std::string(AttachmentChunk::fileName), static_cast<std::int64_t>(sealed.size()));
        // Copied out because slot is moved into the upload, and recorded only after that upload
        // succeeds. A chunk that fails is left out of the checkpoint, so the next attempt seals it
        // again and requests a new slot.
        auto ref = slot.ref;
        co_await transport.uploadAttachment(std::move(sealed), std::move(slot));
        checkpoint.append(std::move(ref));
        if (progress)
            progress(static_cast<std::int64_t>(end), total);
        done = end;
    }
    co_return checkpoint.refs();
}

} // namespace

// data, sessionID and crypto are held by value in this coroutine's frame, and uploadLoop refers to
// them there; transport is only a reference and must outlive the upload.
Async<std::vector<std::string>> AttachmentUpload::chunks(
    platform::Bytes data, std::string sessionID, SessionCrypto crypto,
    const TerminalAttachmentTransport& transport, std::shared_ptr<AttachmentUploadCheckpoint> checkpoint,
    std::optional<AttachmentUploadPolicy> policy, Progress progress, AttachmentTiming timing) {
    const auto chosen =
        policy.value_or(AttachmentUploadPolicy::sized(static_cast<std::int64_t>(data.size())));
    // Fixed once, so all attempts and waits draw on a single budget.
    const auto deadline = timing.clock->monotonicNow() + chosen.deadline;
    // 10000000 bytes make 2 chunks, so 3 refs cannot belong to them. An equal count passes, and
    // uploadLoop then just returns the refs.
    if (checkpoint->refCount() > AttachmentChunk::count(data.size()))
        throw TerminalAttachmentTransferError(TerminalAttachmentTransferError::Code::invalidRef);
    co_await platform::throwIfCancelled();
    // The policy's fields can be changed after its constructor has clamped them, so the minimum is
    // applied again.
    const int attempts = std::max(1, chosen.maxAttempts);
    for (int attempt = 1;; ++attempt) {
        co_await platform::throwIfCancelled();
        const auto now = timing.clock->monotonicNow();
        if (now >= deadline)
            throw URLError(URLError::Code::timedOut);
        // A handler cannot contain co_await, so the error is kept here and dealt with after the
        // try block.
        std::exception_ptr failure;
        try {
            auto refs = co_await platform::withDeadline(
                *timing.sleeper, std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now),
                uploadLoop(data, sessionID, crypto, transport, *checkpoint, progress));
            // An empty result means the deadline came first. Thrown inside the try, it takes the
            // same path through afterFailure as other errors.
            if (!refs)
                throw URLError(URLError::Code::timedOut);
            co_return std::move(*refs);
        } catch (...) {
            failure = std::current_exception();
        }
        co_await afterFailure(failure, attempt, attempts, chosen.backoff, deadline, true, timing);
    }
}

Async<void> AttachmentUpload::afterFailure(std::exception_ptr error, int attempt, int attempts,
                                           std::chrono::milliseconds backoff,
                                           platform::Clock::MonotonicTime deadline, bool checkDeadline,
                                           AttachmentTiming timing) {
    // Comes first so that a cancelled task ends with its cancellation, not with the attempt's
    // error.
    co_await platform::throwIfCancelled();
    if (attempt >= attempts || !retryable(error))
        std::rethrow_exception(error);
    const auto now = timing.clock->monotonicNow();
    if (checkDeadline && now >= deadline)
        std::rethrow_exception(error);
    // The wait before retry n is 2^(n-1) × backoff; a retry that could not start before the deadline
    // is not waited for.
    const auto wait =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double, std::milli>(
            std::ldexp(1.0, attempt - 1) * static_cast<double>(backoff.count())));
    // With a backoff of 1 s the waits are 1 s and then 2 s. If the second attempt fails 89 s into
    // a 90 s budget, the 2 s wait would pass the end, so its error is thrown at once.
    if (now + wait >= deadline)
        std::rethrow_exception(error);
    // Counted before the wait, so a retry that is cancelled while sleeping still counts.
    PeltoTransferStats::shared().addRetry();
    co_await timing.sleeper->sleep(wait);
    co_await platform::throwIfCancelled();
}

bool AttachmentUpload::retryable(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined, so it is answered here.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const platform::CancellationError&) {
        return false;
    } catch (const URLError& e) {
        return retryableURLCode(e.rawCode());
    } catch (const PeltoAPIError& e) {
        if (e.code == PeltoAPIError::Code::http)
            return e.status == 408 || e.status == 429 || e.status >= 500;
        // A network error wraps a URL error code, judged by the same list as a direct URLError.
        if (e.code == PeltoAPIError::Code::network)
            return retryableURLCode(e.urlErrorCode);
        return false;
    } catch (...) {
        return false;
    }
}

std::string AttachmentUpload::failureText(const std::exception_ptr& error) {
    switch (UserFacingError::kind(error)) {
    case UserFacingError::Kind::noInternet:
        return KitResources::tr("文件上传失败：无法联网，请检查网络后点重试");
    case UserFacingError::Kind::serverUnreachable:
        return KitResources::tr("文件上传失败：无法连接服务器，请点重试");
    case UserFacingError::Kind::updateRequired:
        return KitResources::tr("请更新 Zentrova");
    case UserFacingError::Kind::generic:
        break;
    }
    return KitResources::tr("文件上传失败，请点重试");
}

} // namespace zentrova::kit
