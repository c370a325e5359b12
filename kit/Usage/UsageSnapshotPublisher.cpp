// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/Usage/UsageSnapshotPublisher.hpp"

#include "kit/Usage/KeyValuePublishing.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"

#include <algorithm>

namespace zentrova::kit {

using platform::Async;

// A limit of 0 or -3 becomes 1, so at least one attempt is asked for.
UsageSnapshotPublisher::UsageSnapshotPublisher(std::shared_ptr<const UsageKeyValueTransport> transport,
                                               platform::Bytes contentPublicKey, int maxAttempts)
    : transport_(std::move(transport))
    , contentPublicKey_(std::move(contentPublicKey))
    , maxAttempts_(std::max(1, maxAttempts)) {}

// The text is sealed as an argument, before keyvalue::publish is called, so a sealing failure
// leaves the store untouched. The transport is passed by reference from the member, so the
// publisher must outlive the awaited operation; the same holds for retract.
Async<std::int64_t> UsageSnapshotPublisher::publish(UsageSnapshot snapshot) const {
    co_return co_await keyvalue::publish(*transport_, UsageSnapshot::key(snapshot.machineId),
                                         UsageSnapshotCodec::encode(snapshot, contentPublicKey_),
                                         maxAttempts_);
}

Async<void> UsageSnapshotPublisher::retract(std::string machineId) const {
    co_await keyvalue::retract(*transport_, UsageSnapshot::key(machineId));
}

} // namespace zentrova::kit
