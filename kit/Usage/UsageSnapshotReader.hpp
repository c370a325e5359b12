#pragma once
// The reading side of the published usage snapshots: lists and opens every machine's entry, and turns
// the realtime channel's key-value changes into snapshot changes. Entries that cannot be opened, or
// that name another machine than their key, are left out without a report.

#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "kit/Usage/UsageSnapshotChange.hpp"
#include "kit/Usage/UsageSnapshotEntry.hpp"
#include "platform/crypto/Bytes.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

class AccountKeys;

class UsageSnapshotReader {
public:
    UsageSnapshotReader(std::shared_ptr<const UsageKeyValueTransport> transport,
                        platform::Bytes contentSecretKey);
    UsageSnapshotReader(std::shared_ptr<const UsageKeyValueTransport> transport,
                        const AccountKeys& accountKeys);

    /// Every machine's snapshot that opens, sorted by machine id (plain text order). Throws the
    /// listing's failure.
    platform::Async<std::vector<UsageSnapshotEntry>> fetchAll(int limit) const;
    /// The opened entry of a "usage.v1." key, or nothing.
    std::optional<UsageSnapshotEntry> entry(const KeyValueEntry& entry) const;
    /// One change of a key-value key: nothing for another key or a value that does not open.
    std::optional<UsageSnapshotChange> change(const std::string& key, const std::optional<std::string>& value,
                                              std::int64_t version) const;
    /// The snapshot changes of a batch of key-value changes (anything with `key`, optional `value` and
    /// `version`, as the realtime channel delivers them), in their order.
    template <typename KVChange>
    std::vector<UsageSnapshotChange> changes(const std::vector<KVChange>& kvChanges) const {
        std::vector<UsageSnapshotChange> out;
        for (const auto& c : kvChanges)
            if (auto converted = change(c.key, c.value, c.version))
                out.push_back(std::move(*converted));
        return out;
    }

private:
    std::shared_ptr<const UsageKeyValueTransport> transport_;
    platform::Bytes contentSecretKey_;
};

} // namespace zentrova::kit
