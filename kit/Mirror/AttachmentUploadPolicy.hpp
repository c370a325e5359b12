#pragma once
// The time budget and retries of one chunked upload.

#include <cstdint>

namespace zentrova::kit {

struct AttachmentUploadPolicy {
    /// Clamped: at least 1 attempt, a deadline of at least 0.001 s, a backoff of at least 0.
    AttachmentUploadPolicy(int maxAttempts, double deadline, double backoff);

    /// Attempts of the whole upload.
    int maxAttempts;
    /// Seconds for the whole upload, every attempt and wait included.
    double deadline;
    /// Seconds; the wait before retry n is 2^(n-1) times this.
    double backoff;

    /// 3 attempts, 1 s backoff, bytes / 100000 + 60 s within 90 to 1200.
    static AttachmentUploadPolicy sized(std::int64_t bytes);
    /// The time-out of one request with a body of `bytes`: bytes / 100000 + 15 s within 25 to 300.
    static double blobTimeout(std::int64_t bytes);

    friend bool operator==(const AttachmentUploadPolicy&, const AttachmentUploadPolicy&) = default;
};

} // namespace zentrova::kit
