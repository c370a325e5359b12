/*
 * Derives time limits from a body's size and keeps a policy's fields within usable bounds.
 */
#include "kit/Files/AttachmentUploadPolicy.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

/// `base` plus 1 ms for every 100 bytes, within `low` and `high`.
std::chrono::milliseconds byBytes(std::int64_t bytes, std::int64_t base, std::int64_t low,
                                  std::int64_t high) {
    // Bounded before base is added, so a huge size cannot overflow the sum and a negative one adds
    // nothing.
    const std::int64_t extra = std::clamp<std::int64_t>(bytes / 100, 0, high);
    return std::chrono::milliseconds(std::clamp(base + extra, low, high));
}

} // namespace

AttachmentUploadPolicy::AttachmentUploadPolicy(int attempts, std::chrono::milliseconds limit,
                                               std::chrono::milliseconds wait)
    : maxAttempts(std::max(attempts, 1))
    , deadline(std::max(limit, std::chrono::milliseconds(1)))
    , backoff(std::max(wait, std::chrono::milliseconds(0))) {}

AttachmentUploadPolicy AttachmentUploadPolicy::sized(std::int64_t bytes) {
    // 10000000 bytes give 100 s + 60 s = 160 s; 1000000 give 70 s, raised to 90 s.
    return {3, byBytes(bytes, 60'000, 90'000, 1'200'000), std::chrono::seconds(1)};
}

std::chrono::milliseconds AttachmentUploadPolicy::blobTimeout(std::int64_t bytes) {
    return byBytes(bytes, 15'000, 25'000, 300'000);
}

} // namespace zentrova::kit
