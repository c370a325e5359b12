#include "kit/Inject/CachedKVTransport.hpp"

#include "kit/Inject/TerminalKVCache.hpp"

namespace zentrova::kit {

CachedKVTransport::CachedKVTransport(std::shared_ptr<const UsageKeyValueTransport> wrapped,
                                     std::shared_ptr<TerminalKVCache> shared)
    : base(std::move(wrapped))
    , cache(std::move(shared)) {}

platform::Async<std::optional<KeyValueEntry>> CachedKVTransport::get(std::string key) const {
    auto lookup = cache->cached(key);
    if (lookup.hit)
        co_return lookup.entry;
    // Fetched outside the lock: a push that lands meanwhile keeps its newer version through store().
    auto entry = co_await base->get(key);
    cache->store(key, entry);
    co_return entry;
}

platform::Async<std::vector<KeyValueEntry>> CachedKVTransport::list(std::string prefix, int limit) const {
    co_return co_await base->list(std::move(prefix), limit);
}

platform::Async<KeyValuePutResult> CachedKVTransport::put(std::string key, std::string value,
                                                          std::int64_t expectedVersion) const {
    cache->remove(key);
    co_return co_await base->put(std::move(key), std::move(value), expectedVersion);
}

platform::Async<KeyValuePutResult> CachedKVTransport::remove(std::string key,
                                                             std::int64_t expectedVersion) const {
    cache->remove(key);
    co_return co_await base->remove(std::move(key), expectedVersion);
}

} // namespace zentrova::kit
