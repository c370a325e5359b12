#pragma once
// The time budget and retries of one chunked upload.

#include <chrono>
#include <cstdint>

namespace zentrova::kit {

struct AttachmentUploadPolicy {
    /// Clamped: at least 1 attempt, a deadline of at least 1 ms, a backoff of at least 0.
    AttachmentUploadPolicy(int maxAttempts, std::chrono::milliseconds deadline,
                           std::chrono::milliseconds backoff);

    /// Attempts of the whole upload.
    int maxAttempts;
    /// The whole upload, every attempt and wait included.
    std::chrono::milliseconds deadline;
    /// The wait before retry n is 2^(n-1) times this.
    std::chrono::milliseconds backoff;

    /// 3 attempts, 1 s backoff, bytes / 100000 s + 60 s within 90 s to 1200 s.
    static AttachmentUploadPolicy sized(std::int64_t bytes);
    /// The time-out of one request with a body of `bytes`: bytes / 100000 s + 15 s within 25 s to 300 s.
    static std::chrono::milliseconds blobTimeout(std::int64_t bytes);

    friend bool operator==(const AttachmentUploadPolicy&, const AttachmentUploadPolicy&) = default;
};

} // namespace zentrova::kit
