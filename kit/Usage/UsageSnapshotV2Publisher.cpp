// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/Usage/UsageSnapshotV2Publisher.hpp"

#include "kit/Usage/KeyValuePublishing.hpp"
#include "kit/Usage/UsageSnapshotV2Codec.hpp"

#include <algorithm>

namespace zentrova::kit {

using platform::Async;

// The transport must not be null, since both operations dereference it unchecked.
UsageSnapshotV2Publisher::UsageSnapshotV2Publisher(std::shared_ptr<const UsageKeyValueTransport> transport,
                                                   platform::Bytes contentPublicKey, int maxAttempts)
    : transport_(std::move(transport))
    , contentPublicKey_(std::move(contentPublicKey))
    , maxAttempts_(std::max(1, maxAttempts)) {}

// The snapshot is taken by value so that the coroutine owns it across suspension; the publisher
// itself must outlive the awaited call. Encoding is an argument of the write, so an encoding error
// surfaces before the transport is used.
Async<std::int64_t> UsageSnapshotV2Publisher::publish(UsageSnapshotV2 snapshot) const {
    co_return co_await keyvalue::publish(*transport_, UsageSnapshotV2::key(snapshot.machineId),
                                         UsageSnapshotV2Codec::encode(snapshot, contentPublicKey_),
                                         maxAttempts_);
}

// The id is held by value for the same reason.
Async<void> UsageSnapshotV2Publisher::retract(std::string machineId) const {
    co_await keyvalue::retract(*transport_, UsageSnapshotV2::key(machineId));
}

} // namespace zentrova::kit
