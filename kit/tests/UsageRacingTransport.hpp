#pragma once
// The relay client as a usage transport, with a rival writer of the same account for the publishers'
// tests against the local relay.

#include "kit/API/PeltoAPI.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"

#include <atomic>

namespace zentrova::kit::testing {

/// The relay client as a transport, with another writer of the same account that rewrites the key
/// just before each of the next `races` writes, so that they meet a conflict. The rival reads
/// through listings, so that the relay's reads of the key itself are the publisher's own.
class RacingTransport final : public UsageKeyValueTransport {
public:
    explicit RacingTransport(PeltoAPI client)
        : api_(std::move(client)) {}

    mutable std::atomic<int> races{0};

    platform::Async<std::optional<KeyValueEntry>> get(std::string key) const override {
        co_return co_await api_.get(key);
    }
    platform::Async<std::vector<KeyValueEntry>> list(std::string prefix, int limit) const override {
        co_return co_await api_.list(prefix, limit);
    }
    platform::Async<KeyValuePutResult> put(std::string key, std::string value,
                                           std::int64_t expected) const override {
        co_await race(key);
        co_return co_await api_.put(key, value, expected);
    }
    platform::Async<KeyValuePutResult> remove(std::string key, std::int64_t expected) const override {
        co_await race(key);
        co_return co_await api_.remove(key, expected);
    }

private:
    platform::Async<void> race(std::string key) const {
        if (races.fetch_sub(1) <= 0) {
            races = 0;
            co_return;
        }
        auto listed = co_await api_.rawList(key, 1);
        std::int64_t current = listed.empty() || listed[0].key != key ? -1 : listed[0].version;
        co_await api_.rawMutate(key, std::string("rival"), current);
    }

    PeltoAPI api_;
};

} // namespace zentrova::kit::testing
