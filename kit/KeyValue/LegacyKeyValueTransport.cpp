// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/KeyValue/LegacyKeyValueTransport.hpp"

#include "domain/Migration/LegacyNames.hpp"

#include <set>

namespace zentrova::kit {

using domain::LegacyNames;
using platform::Async;

Async<std::optional<KeyValueEntry>> LegacyKeyValueTransport::get(std::string key) const {
    auto current = co_await base->get(key);
    if (current)
        co_return current;
    auto legacyKey = LegacyNames::legacyKVKey(key);
    if (!legacyKey)
        co_return std::nullopt;
    auto legacy = co_await base->get(*legacyKey);
    if (!legacy)
        co_return std::nullopt;
    co_return KeyValueEntry{std::move(key), std::move(legacy->value), -1};
}

Async<std::vector<KeyValueEntry>> LegacyKeyValueTransport::list(std::string prefix, int limit) const {
    auto entries = co_await base->list(prefix, limit);
    const std::string purgePrefix = std::string(LegacyNames::kvKeyPrefixNow) + "purge.";
    if (!prefix.starts_with(purgePrefix))
        co_return entries;
    // A prefix is not a key of its own: map it with one character added, then drop that character.
    auto legacyPrefix = LegacyNames::legacyKVKey(prefix + "x");
    if (!legacyPrefix)
        co_return entries;
    legacyPrefix->pop_back();
    auto legacyEntries = co_await base->list(*legacyPrefix, limit);
    std::set<std::string> listed;
    for (const auto& entry : entries)
        listed.insert(entry.key);
    for (auto& legacy : legacyEntries) {
        auto currentKey = LegacyNames::currentKVKey(legacy.key);
        if (!currentKey || listed.contains(*currentKey))
            continue;
        listed.insert(*currentKey);
        entries.push_back(KeyValueEntry{std::move(*currentKey), std::move(legacy.value), -1});
    }
    co_return entries;
}

Async<KeyValuePutResult> LegacyKeyValueTransport::put(std::string key, std::string value,
                                                      std::int64_t expectedVersion) const {
    auto result = co_await base->put(key, std::move(value), expectedVersion);
    if (result.isWritten())
        co_await retireLegacy(std::move(key));
    co_return result;
}

Async<KeyValuePutResult> LegacyKeyValueTransport::remove(std::string key,
                                                         std::int64_t expectedVersion) const {
    auto result = co_await base->remove(key, expectedVersion);
    if (result.isWritten())
        co_await retireLegacy(std::move(key));
    co_return result;
}

Async<void> LegacyKeyValueTransport::retireLegacy(std::string key) const {
    auto legacyKey = LegacyNames::legacyKVKey(key);
    if (!legacyKey)
        co_return;
    try {
        auto legacy = co_await base->get(*legacyKey);
        if (legacy)
            co_await base->remove(*legacyKey, legacy->version);
    } catch (...) {
        // The write itself succeeded; a stale earlier key is retired on a later write.
    }
}

} // namespace zentrova::kit
