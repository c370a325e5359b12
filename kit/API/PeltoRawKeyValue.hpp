#pragma once
// The relay's key-value store exactly as the relay holds it, through one relay client, with no key
// translation.

#include "kit/API/PeltoAPI.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"

namespace zentrova::kit {

class PeltoRawKeyValue final : public UsageKeyValueTransport {
public:
    explicit PeltoRawKeyValue(PeltoAPI client)
        : api(std::move(client)) {}

    PeltoAPI api;

    platform::Async<std::optional<KeyValueEntry>> get(std::string key) const override;
    platform::Async<std::vector<KeyValueEntry>> list(std::string prefix, int limit) const override;
    platform::Async<KeyValuePutResult> put(std::string key, std::string value,
                                           std::int64_t expectedVersion) const override;
    platform::Async<KeyValuePutResult> remove(std::string key, std::int64_t expectedVersion) const override;
};

} // namespace zentrova::kit
