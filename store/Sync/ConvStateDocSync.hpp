#pragma once
// Exchanges the conversation-state document with the relay's key-value store: the local copy is
// merged with the stored one and written back by compare-and-set. The companion apps drive it; it
// reads and writes no local row.

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "platform/runtime/Async.hpp"
#include "store/Sync/ConvStateDoc.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace zentrova::store {

class ConvStateDocSync {
public:
    /// Attempts below 1 count as 1.
    ConvStateDocSync(std::shared_ptr<const kit::UsageKeyValueTransport> transport,
                     kit::AccountKeys accountKeys, int maxAttempts);

    int maxAttempts() const { return maxAttempts_; }

    /// The merged document the relay now holds. Throws the transport's errors, the opening and reading
    /// errors of a stored value (which is then left as it is), UsagePublishError after `maxAttempts`
    /// conflicting writes, and CancellationError.
    platform::Async<ConvStateDoc> sync(ConvStateDoc local) const;
    /// The document of a relay value, or nothing when it does not open or read.
    std::optional<ConvStateDoc> decode(std::string_view value) const;

private:
    std::shared_ptr<const kit::UsageKeyValueTransport> transport_;
    kit::AccountKeys keys_;
    int maxAttempts_;
};

} // namespace zentrova::store
