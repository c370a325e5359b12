#pragma once
// The relay's key-value store in memory, for tests of everything that writes through a key-value
// transport. Writes and deletes compare and set as the relay does (an absent key stands at -1; a key's
// first write is version 1 and every write adds one), listings are by prefix in key order, and every
// call is journalled. Behaviour is scripted per test: `before` runs ahead of each call's effect and may
// wait (a slow relay, or one that never answers), throw (a failing one) or write (another device
// meanwhile); `scriptedPuts` answer the next writes instead of the store. Safe to share between tasks.

#include "kit/KeyValue/UsageKeyValueTransport.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::testing {

class MemoryKeyValueStore final : public kit::UsageKeyValueTransport {
public:
    struct Call {
        /// "get", "list", "put" or "remove".
        std::string op;
        /// The key, or the prefix of a listing.
        std::string key;
        /// The expected version of a write or delete; 0 otherwise.
        std::int64_t expected = 0;
        /// What a write writes.
        std::string value;
        friend bool operator==(const Call&, const Call&) = default;
    };
    using Before = std::function<platform::Async<void>(const Call&)>;
    using Answer = std::function<std::optional<kit::KeyValuePutResult>(const Call&)>;

    /// Runs before each call takes effect (after it is journalled).
    Before before;
    /// Answers a write or delete instead of the store when it gives a result (a relay that
    /// acknowledges a delete and keeps the key, say); scripted results come first.
    Answer answer;

    platform::Async<std::optional<kit::KeyValueEntry>> get(std::string key) const override {
        const Call call = record({"get", key, 0, {}});
        co_await ahead(call);
        co_return entry(key);
    }
    platform::Async<std::vector<kit::KeyValueEntry>> list(std::string prefix, int limit) const override {
        const Call call = record({"list", prefix, 0, {}});
        co_await ahead(call);
        std::lock_guard lock(mutex_);
        std::vector<kit::KeyValueEntry> out;
        for (auto it = entries_.lower_bound(prefix);
             it != entries_.end() && it->first.starts_with(prefix) && int(out.size()) < limit; ++it)
            out.push_back(it->second);
        co_return out;
    }
    platform::Async<kit::KeyValuePutResult> put(std::string key, std::string value,
                                                std::int64_t expectedVersion) const override {
        const Call call = record({"put", key, expectedVersion, value});
        co_await ahead(call);
        co_return write(call, std::move(value));
    }
    platform::Async<kit::KeyValuePutResult> remove(std::string key,
                                                   std::int64_t expectedVersion) const override {
        const Call call = record({"remove", key, expectedVersion, {}});
        co_await ahead(call);
        co_return write(call, std::nullopt);
    }

    /// Answers the next writes and deletes get, one each, instead of the store.
    void scriptPuts(std::vector<kit::KeyValuePutResult> results) {
        std::lock_guard lock(mutex_);
        scriptedPuts_.insert(scriptedPuts_.end(), results.begin(), results.end());
    }
    /// Stores an entry as it stands, at the given version.
    void set(const std::string& key, std::string value, std::int64_t version = 1) {
        std::lock_guard lock(mutex_);
        entries_.insert_or_assign(key, kit::KeyValueEntry{key, std::move(value), version});
    }
    void erase(const std::string& key) {
        std::lock_guard lock(mutex_);
        entries_.erase(key);
    }
    std::optional<kit::KeyValueEntry> entry(const std::string& key) const {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(key);
        if (it == entries_.end())
            return std::nullopt;
        return it->second;
    }
    bool has(const std::string& key) const { return entry(key).has_value(); }
    std::map<std::string, kit::KeyValueEntry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    /// The calls of one operation, of any key or of `key`.
    int count(std::string_view op, std::optional<std::string_view> key = std::nullopt) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& call : calls_)
            n += call.op == op && (!key || call.key == *key);
        return n;
    }
    void clearCalls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    Call record(Call call) const {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        return call;
    }
    platform::Async<void> ahead(const Call& call) const {
        Before hook;
        {
            std::lock_guard lock(mutex_);
            hook = before;
        }
        if (hook)
            co_await hook(call);
    }
    kit::KeyValuePutResult write(const Call& call, std::optional<std::string> value) const {
        std::lock_guard lock(mutex_);
        if (!scriptedPuts_.empty()) {
            const auto result = scriptedPuts_.front();
            scriptedPuts_.pop_front();
            return result;
        }
        if (answer) {
            if (auto result = answer(call))
                return *result;
        }
        const std::string& key = call.key;
        const auto it = entries_.find(key);
        const std::int64_t current = it == entries_.end() ? -1 : it->second.version;
        if (current != call.expected)
            return kit::KeyValuePutResult::versionConflict(current);
        const std::int64_t next = current < 0 ? 1 : current + 1;
        if (value)
            entries_.insert_or_assign(key, kit::KeyValueEntry{key, std::move(*value), next});
        else
            entries_.erase(key);
        return kit::KeyValuePutResult::written(next);
    }

    mutable std::mutex mutex_;
    mutable std::map<std::string, kit::KeyValueEntry> entries_;
    mutable std::vector<Call> calls_;
    mutable std::deque<kit::KeyValuePutResult> scriptedPuts_;
};

} // namespace zentrova::testing
