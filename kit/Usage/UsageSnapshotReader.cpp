// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/Usage/UsageSnapshotReader.hpp"

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"

#include <algorithm>

namespace zentrova::kit {

using platform::Async;

UsageSnapshotReader::UsageSnapshotReader(std::shared_ptr<const UsageKeyValueTransport> transport,
                                         platform::Bytes contentSecretKey)
    : transport_(std::move(transport))
    , contentSecretKey_(std::move(contentSecretKey)) {}

UsageSnapshotReader::UsageSnapshotReader(std::shared_ptr<const UsageKeyValueTransport> transport,
                                         const AccountKeys& accountKeys)
    : UsageSnapshotReader(std::move(transport), accountKeys.contentKeyPair().secretKey) {}

// Foreign keys are turned away before any decryption. Every failure of decoding ends as an empty
// result, so callers cannot tell a damaged value from one sealed to another key.
std::optional<UsageSnapshotEntry> UsageSnapshotReader::entry(const KeyValueEntry& entry) const {
    auto machineId = UsageSnapshot::machineIdFromKey(entry.key);
    if (!machineId)
        return std::nullopt;
    try {
        auto snapshot = UsageSnapshotCodec::decode(entry.value, contentSecretKey_);
        // The id inside the sealed text must match the key, or an entry copied under another
        // machine's key would be shown as that machine's usage.
        if (snapshot.machineId != *machineId)
            return std::nullopt;
        return UsageSnapshotEntry{std::move(*machineId), entry.version, std::move(snapshot)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<UsageSnapshotChange> UsageSnapshotReader::change(const std::string& key,
                                                               const std::optional<std::string>& value,
                                                               std::int64_t version) const {
    auto machineId = UsageSnapshot::machineIdFromKey(key);
    if (!machineId)
        return std::nullopt;
    // A missing value means removal and must be handled before value is dereferenced below.
    if (!value)
        return UsageSnapshotChange::removed(std::move(*machineId));
    auto opened = entry(KeyValueEntry{key, *value, version});
    // An update that does not open yields no change rather than a removal, so a consumer that
    // applies these changes is not told to drop the entry it already holds.
    if (!opened)
        return std::nullopt;
    return UsageSnapshotChange::updated(std::move(*opened));
}

// A failed listing throws to the awaiting caller, but a single entry that does not open is just
// left out, so one bad value does not cost the others.
Async<std::vector<UsageSnapshotEntry>> UsageSnapshotReader::fetchAll(int limit) const {
    auto listed = co_await transport_->list(std::string(UsageSnapshot::keyPrefix), limit);
    std::vector<UsageSnapshotEntry> entries;
    for (const auto& item : listed)
        if (auto opened = entry(item))
            entries.push_back(std::move(*opened));
    // Stable, so entries with equal machine ids would keep the order of the listing. The
    // comparison is by character: "m10" comes before "m2".
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.machineId < b.machineId; });
    co_return entries;
}

} // namespace zentrova::kit
