/*
 * Computes upload time limits that grow with size between fixed bounds.
 */
#include "kit/Mirror/AttachmentUploadPolicy.hpp"

#include <algorithm>

namespace zentrova::kit {

AttachmentUploadPolicy::AttachmentUploadPolicy(int attempts, double seconds, double wait)
    : maxAttempts(std::max(attempts, 1))
    , deadline(std::max(seconds, 0.001))
    , backoff(std::max(wait, 0.0)) {}

AttachmentUploadPolicy AttachmentUploadPolicy::sized(std::int64_t bytes) {
    // 10,000,000 bytes give 100 + 60 = 160 s; up to 3,000,000 bytes the floor of 90 s holds.
    return {3, std::clamp(static_cast<double>(bytes) / 100000.0 + 60.0, 90.0, 1200.0), 1.0};
}

double AttachmentUploadPolicy::blobTimeout(std::int64_t bytes) {
    return std::clamp(static_cast<double>(bytes) / 100000.0 + 15.0, 25.0, 300.0);
}

} // namespace zentrova::kit
