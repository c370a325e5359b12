#pragma once
// Exchanges the visibility override document with the relay's key-value store by compare-and-set;
// the caller stores the merged document. The companion apps drive it.

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "platform/runtime/Async.hpp"
#include "store/Visibility/VisibilityOverrideDocument.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace zentrova::store {

class VisibilityOverrideSync {
public:
    /// Attempts below 1 count as 1.
    VisibilityOverrideSync(std::shared_ptr<const kit::UsageKeyValueTransport> transport,
                           kit::AccountKeys accountKeys, int maxAttempts);

    int maxAttempts() const { return maxAttempts_; }
    /// The merged document (uncompacted) the relay now holds. Throws as the shared exchange does.
    platform::Async<VisibilityOverrideDocument> sync(VisibilityOverrideDocument local) const;
    /// The document of a relay value, or nothing on any failure.
    std::optional<VisibilityOverrideDocument> decode(std::string_view value) const;

private:
    std::shared_ptr<const kit::UsageKeyValueTransport> transport_;
    kit::AccountKeys keys_;
    int maxAttempts_;
};

} // namespace zentrova::store
