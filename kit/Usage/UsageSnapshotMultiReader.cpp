// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/Usage/UsageSnapshotMultiReader.hpp"

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "kit/Usage/UsageSnapshotV2Codec.hpp"

namespace zentrova::kit {

using platform::Async;

UsageSnapshotMultiReader::UsageSnapshotMultiReader(std::shared_ptr<const UsageKeyValueTransport> transport,
                                                   platform::Bytes contentSecretKey)
    : transport_(std::move(transport))
    , contentSecretKey_(std::move(contentSecretKey)) {}

UsageSnapshotMultiReader::UsageSnapshotMultiReader(std::shared_ptr<const UsageKeyValueTransport> transport,
                                                   const AccountKeys& accountKeys)
    : UsageSnapshotMultiReader(std::move(transport), accountKeys.contentKeyPair().secretKey) {}

// Tries the key as V2 first, then as V1; the prefixes differ, so at most one branch decodes. Both
// decoders throw for text they cannot open, and the catch turns that into the same empty result as
// a foreign key.
std::optional<UsageKeyChange> UsageSnapshotMultiReader::change(const KeyValueEntry& entry) const {
    try {
        if (auto id = UsageSnapshotV2::machineIdFromKey(entry.key)) {
            auto snapshot = UsageSnapshotV2Codec::decode(entry.value, contentSecretKey_);
            // The key is stored outside the sealed text, so only this comparison ties the content
            // to the key it was found under. It must come before the id is moved out below.
            if (snapshot.machineId != *id)
                return std::nullopt;
            return UsageKeyChange::updatedV2({std::move(*id), entry.version, std::move(snapshot)});
        }
        if (auto id = UsageSnapshot::machineIdFromKey(entry.key)) {
            auto snapshot = UsageSnapshotCodec::decode(entry.value, contentSecretKey_);
            if (snapshot.machineId != *id)
                return std::nullopt;
            return UsageKeyChange::updatedV1({std::move(*id), entry.version, std::move(snapshot)});
        }
    } catch (const std::exception&) {
        // A value this account cannot open, or one that is damaged, is nobody's usage.
    }
    return std::nullopt;
}

std::optional<UsageKeyChange> UsageSnapshotMultiReader::change(const std::string& key,
                                                               const std::optional<std::string>& value,
                                                               std::int64_t version) const {
    // The removal tests run before anything is decoded, because a removal has no value to open and
    // the key alone names the machine and the format.
    if (auto id = UsageSnapshotV2::machineIdFromKey(key); id && !value)
        return UsageKeyChange::removedV2(std::move(*id));
    if (auto id = UsageSnapshot::machineIdFromKey(key); id && !value)
        return UsageKeyChange::removedV1(std::move(*id));
    // Both removal cases have returned by now, so a change without a value can only belong to a
    // key of neither format. Past this point dereferencing value is valid.
    if (!value)
        return std::nullopt;
    return change(KeyValueEntry{key, *value, version});
}

// The single path behind the three fetch methods. A failure of the list call is not caught and
// reaches the awaiting caller, while an entry that cannot be used only raises the count.
Async<std::pair<UsageSnapshotMultiBook, std::size_t>> UsageSnapshotMultiReader::listing(int limit) const {
    auto entries = co_await transport_->list(std::string(listPrefix), limit);
    UsageSnapshotMultiBook book;
    std::size_t skipped = 0;
    for (const auto& entry : entries) {
        // The listing prefix is wider than the two formats, so other keys may turn up; they are
        // passed over uncounted. With one such key, one damaged usage entry and three usable ones,
        // skipped ends at 1.
        if (!UsageSnapshotV2::machineIdFromKey(entry.key) && !UsageSnapshot::machineIdFromKey(entry.key))
            continue;
        if (auto c = change(entry))
            book.apply(*c);
        else
            ++skipped;
    }
    co_return std::pair{std::move(book), skipped};
}

Async<std::vector<UsageMachineSnapshot>> UsageSnapshotMultiReader::fetchAll(int limit) const {
    auto [book, skipped] = co_await listing(limit);
    co_return book.machines();
}

Async<UsageFetchResult> UsageSnapshotMultiReader::fetchDetailed(int limit) const {
    auto [book, skipped] = co_await listing(limit);
    co_return UsageFetchResult{book.machines(), skipped};
}

Async<UsageSnapshotMultiBook> UsageSnapshotMultiReader::fetchBook(int limit) const {
    auto [book, skipped] = co_await listing(limit);
    co_return book;
}

} // namespace zentrova::kit
