#pragma once
// Keeps the synced documents that the earlier product wrote under its own key names readable: a
// document found only under its earlier key is shown under its current key with version -1, the
// first write creates the current key, and the earlier key is then deleted. Writes are never
// translated.

#include "kit/KeyValue/UsageKeyValueTransport.hpp"

#include <memory>

namespace zentrova::kit {

class LegacyKeyValueTransport final : public UsageKeyValueTransport {
public:
    explicit LegacyKeyValueTransport(std::shared_ptr<const UsageKeyValueTransport> wrapped)
        : base(std::move(wrapped)) {}

    std::shared_ptr<const UsageKeyValueTransport> base;

    /// The current key's entry; else the earlier key's value under the current key with version -1.
    platform::Async<std::optional<KeyValueEntry>> get(std::string key) const override;
    /// The plain listing; a listing of "zentrova.purge." documents also gathers the earlier ones that
    /// have no current entry yet (the result can then exceed `limit`).
    platform::Async<std::vector<KeyValueEntry>> list(std::string prefix, int limit) const override;
    /// Writes the current key; once written, the earlier key is deleted (failures there are ignored).
    platform::Async<KeyValuePutResult> put(std::string key, std::string value,
                                           std::int64_t expectedVersion) const override;
    platform::Async<KeyValuePutResult> remove(std::string key, std::int64_t expectedVersion) const override;

private:
    platform::Async<void> retireLegacy(std::string key) const;
};

} // namespace zentrova::kit
