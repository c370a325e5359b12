#pragma once
// Publishes a computer's V2 usage snapshot under "usage.v2." + machine id by compare-and-set, with a
// bounded number of writes, and withdraws it again. It keeps nothing between calls.

#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"
#include "platform/crypto/Bytes.hpp"

#include <memory>

namespace zentrova::kit {

class UsageSnapshotV2Publisher {
public:
    /// `maxAttempts` below 1 counts as 1.
    UsageSnapshotV2Publisher(std::shared_ptr<const UsageKeyValueTransport> transport,
                             platform::Bytes contentPublicKey, int maxAttempts);

    /// Seals the snapshot once, before any request, and writes it at the key's current version (-1
    /// without an entry); each conflict is followed at once by another write at the version the
    /// conflict named, or at a version read again when it named none. Returns the entry's new version.
    /// Throws the codec's errors, the transport's failures at once, and UsagePublishError when every
    /// attempt met a conflict.
    platform::Async<std::int64_t> publish(UsageSnapshotV2 snapshot) const;
    /// Deletes the machine's entry, once more after a conflict that names the current version. Never
    /// throws: a failure or a lasting conflict leaves the entry in place.
    platform::Async<void> retract(std::string machineId) const;

    int maxAttempts() const { return maxAttempts_; }

private:
    std::shared_ptr<const UsageKeyValueTransport> transport_;
    platform::Bytes contentPublicKey_;
    int maxAttempts_;
};

} // namespace zentrova::kit
