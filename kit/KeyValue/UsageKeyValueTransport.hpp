#pragma once
// How every part of the system reaches the relay's key-value store: read one key, list by prefix, and
// compare-and-set writes and deletes. A version conflict comes back as a result; the operations throw
// only for transport and server failures (PeltoAPIError). Implementations may be used from any task
// at once; the caller keeps the transport alive until an operation has finished.

#include "kit/KeyValue/KeyValueEntry.hpp"
#include "kit/KeyValue/KeyValuePutResult.hpp"
#include "platform/runtime/Async.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

class UsageKeyValueTransport {
public:
    virtual ~UsageKeyValueTransport() = default;

    /// The entry under `key`, or nothing when the key has no value.
    virtual platform::Async<std::optional<KeyValueEntry>> get(std::string key) const = 0;
    /// The entries whose keys begin with `prefix`, in the relay's order, at most about `limit`.
    virtual platform::Async<std::vector<KeyValueEntry>> list(std::string prefix, int limit) const = 0;
    /// Writes `value` when the key still stands at `expectedVersion` (-1: no entry yet).
    virtual platform::Async<KeyValuePutResult> put(std::string key, std::string value,
                                                   std::int64_t expectedVersion) const = 0;
    /// Deletes the key when it still stands at `expectedVersion`.
    virtual platform::Async<KeyValuePutResult> remove(std::string key,
                                                      std::int64_t expectedVersion) const = 0;

protected:
    UsageKeyValueTransport() = default;
    UsageKeyValueTransport(const UsageKeyValueTransport&) = default;
    UsageKeyValueTransport& operator=(const UsageKeyValueTransport&) = default;
};

} // namespace zentrova::kit
