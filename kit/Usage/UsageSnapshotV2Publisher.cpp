// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/Usage/UsageSnapshotV2Publisher.hpp"

#include "kit/Usage/UsagePublishError.hpp"
#include "kit/Usage/UsageSnapshotV2Codec.hpp"

#include <algorithm>

namespace zentrova::kit {

using platform::Async;

UsageSnapshotV2Publisher::UsageSnapshotV2Publisher(std::shared_ptr<const UsageKeyValueTransport> transport,
                                                   platform::Bytes contentPublicKey, int maxAttempts)
    : transport_(std::move(transport))
    , contentPublicKey_(std::move(contentPublicKey))
    , maxAttempts_(std::max(1, maxAttempts)) {}

Async<std::int64_t> UsageSnapshotV2Publisher::publish(UsageSnapshotV2 snapshot) const {
    const auto key = UsageSnapshotV2::key(snapshot.machineId);
    const auto value = UsageSnapshotV2Codec::encode(snapshot, contentPublicKey_);
    std::optional<std::int64_t> expected;
    for (int attempt = 1;; ++attempt) {
        if (!expected) {
            auto entry = co_await transport_->get(key);
            expected = entry ? entry->version : -1;
        }
        auto result = co_await transport_->put(key, value, *expected);
        if (result.isWritten())
            co_return result.version;
        if (attempt >= maxAttempts_)
            throw UsagePublishError();
        expected = result.current;
    }
}

Async<void> UsageSnapshotV2Publisher::retract(std::string machineId) const {
    const auto key = UsageSnapshotV2::key(machineId);
    try {
        auto entry = co_await transport_->get(key);
        if (!entry)
            co_return;
        auto result = co_await transport_->remove(key, entry->version);
        if (!result.isWritten() && result.current)
            co_await transport_->remove(key, *result.current);
    } catch (...) {
        // Withdrawing is best effort: the entry stays and the next retraction tries again.
    }
}

} // namespace zentrova::kit
