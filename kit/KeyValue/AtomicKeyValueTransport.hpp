#pragma once
// A key-value transport that can also write several keys in one all-or-nothing request; the synced
// conversation documents use it.

#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "kit/Wire/KeyValueMutation.hpp"

#include <vector>

namespace zentrova::kit {

class AtomicKeyValueTransport : public UsageKeyValueTransport {
public:
    /// Applies 1 to 100 mutations together. Throws PeltoAPIError invalidResponse for an empty list or
    /// one of more than 100 (nothing sent), UsagePublishError when the relay refuses the batch for a
    /// stale version, and the request's own failures.
    virtual platform::Async<void> putAtomically(std::vector<KeyValueMutation> mutations) const = 0;

protected:
    AtomicKeyValueTransport() = default;
    AtomicKeyValueTransport(const AtomicKeyValueTransport&) = default;
    AtomicKeyValueTransport& operator=(const AtomicKeyValueTransport&) = default;
};

} // namespace zentrova::kit
