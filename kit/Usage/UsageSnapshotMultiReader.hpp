#pragma once
// Reads the usage entries of all of the account's computers in both formats ("usage.v2." and
// "usage.v1." followed by the machine id), opens them with the account's content key, and turns the
// realtime channel's key-value changes into usage changes so that a book stays current between
// listings. An entry that does not open, or names another machine than its key, is left out.

#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "kit/Usage/UsageFetchResult.hpp"
#include "kit/Usage/UsageKeyChange.hpp"
#include "kit/Usage/UsageSnapshotMultiBook.hpp"
#include "platform/crypto/Bytes.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

class AccountKeys;

class UsageSnapshotMultiReader {
public:
    static constexpr std::string_view listPrefix = "usage.";

    UsageSnapshotMultiReader(std::shared_ptr<const UsageKeyValueTransport> transport,
                             platform::Bytes contentSecretKey);
    UsageSnapshotMultiReader(std::shared_ptr<const UsageKeyValueTransport> transport,
                             const AccountKeys& accountKeys);

    /// The machines of one listing of "usage." with the caller's limit. Throws the listing's failure.
    platform::Async<std::vector<UsageMachineSnapshot>> fetchAll(int limit) const;
    /// The same, with the count of usage entries left out as unusable.
    platform::Async<UsageFetchResult> fetchDetailed(int limit) const;
    platform::Async<UsageSnapshotMultiBook> fetchBook(int limit) const;

    /// The update an entry stands for; nothing for another key, a value that does not open, or a
    /// snapshot of another machine than the key's.
    std::optional<UsageKeyChange> change(const KeyValueEntry& entry) const;
    /// The usage changes of a batch of key-value changes (anything with `key`, optional `value` and
    /// `version`, as the realtime channel delivers them), in their order; a change without a value
    /// removes the entry.
    template <typename KVChange>
    std::vector<UsageKeyChange> changes(const std::vector<KVChange>& kvChanges) const {
        std::vector<UsageKeyChange> out;
        for (const auto& c : kvChanges)
            if (auto converted = change(c.key, c.value, c.version))
                out.push_back(std::move(*converted));
        return out;
    }

private:
    std::optional<UsageKeyChange> change(const std::string& key, const std::optional<std::string>& value,
                                         std::int64_t version) const;
    platform::Async<std::pair<UsageSnapshotMultiBook, std::size_t>> listing(int limit) const;

    std::shared_ptr<const UsageKeyValueTransport> transport_;
    platform::Bytes contentSecretKey_;
};

} // namespace zentrova::kit
