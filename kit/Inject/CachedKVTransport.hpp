#pragma once
// A key-value transport that answers reads of the inject documents from the terminal key-value cache
// while they are fresh, and forgets a key on every write or delete of it, whatever the outcome.

#include "kit/KeyValue/UsageKeyValueTransport.hpp"

#include <memory>

namespace zentrova::kit {

class TerminalKVCache;

class CachedKVTransport final : public UsageKeyValueTransport {
public:
    CachedKVTransport(std::shared_ptr<const UsageKeyValueTransport> wrapped,
                      std::shared_ptr<TerminalKVCache> shared);

    platform::Async<std::optional<KeyValueEntry>> get(std::string key) const override;
    /// Always forwarded; listings neither read nor fill the cache.
    platform::Async<std::vector<KeyValueEntry>> list(std::string prefix, int limit) const override;
    platform::Async<KeyValuePutResult> put(std::string key, std::string value,
                                           std::int64_t expectedVersion) const override;
    platform::Async<KeyValuePutResult> remove(std::string key, std::int64_t expectedVersion) const override;

    const std::shared_ptr<const UsageKeyValueTransport> base;
    const std::shared_ptr<TerminalKVCache> cache;
};

} // namespace zentrova::kit
