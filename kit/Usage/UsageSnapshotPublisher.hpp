#pragma once
// Publishes this machine's usage snapshot under "usage.v1." + machine id by compare-and-set, with a
// bounded number of attempts, and withdraws it again.

#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "kit/Usage/UsageSnapshot.hpp"
#include "platform/crypto/Bytes.hpp"

#include <memory>

namespace zentrova::kit {

class UsageSnapshotPublisher {
public:
    /// `maxAttempts` below 1 counts as 1.
    UsageSnapshotPublisher(std::shared_ptr<const UsageKeyValueTransport> transport,
                           platform::Bytes contentPublicKey, int maxAttempts);

    /// Seals the snapshot once and writes it: the first attempt reads the key's version, each conflict
    /// starts another attempt with the relay's current version (read again when the conflict named
    /// none). Returns the version the snapshot now stands at. Throws UsagePublishError when every
    /// attempt met a conflict, and the sealing's, the read's or the write's own failure at once.
    platform::Async<std::int64_t> publish(UsageSnapshot snapshot) const;
    /// Deletes the machine's entry, once more after a conflict that names the current version. Never
    /// throws: a failure or a lasting conflict leaves the entry in place.
    platform::Async<void> retract(std::string machineId) const;

private:
    std::shared_ptr<const UsageKeyValueTransport> transport_;
    platform::Bytes contentPublicKey_;
    int maxAttempts_;
};

} // namespace zentrova::kit
