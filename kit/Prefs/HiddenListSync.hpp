#pragma once
// Shares the hidden list among the account's devices: one sealed document under "zentrova.hidden.v1",
// the stored list merged into this device's list and written back by compare-and-set.

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "kit/Prefs/HiddenList.hpp"
#include "platform/runtime/Async.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace zentrova::kit {

class HiddenListSync {
public:
    /// `maxAttempts` below 1 is taken as 1.
    HiddenListSync(std::shared_ptr<const UsageKeyValueTransport> transport, AccountKeys accountKeys,
                   int maxAttempts);

    int maxAttempts() const { return maxAttempts_; }

    /// Merges the stored list into `local` and returns what the store now holds, written or already
    /// there. Throws UsagePublishError when every write met a conflict, the opening and parsing failures
    /// of a stored value (which then stays as it is), the transport's failures and CancellationError.
    platform::Async<HiddenList> sync(HiddenList local) const;
    /// The list of a stored value (content key pair first, then the upstream pair); nothing when it
    /// does not open or parse.
    std::optional<HiddenList> decode(std::string_view text) const;

private:
    std::shared_ptr<const UsageKeyValueTransport> transport_;
    AccountKeys keys_;
    int maxAttempts_;
};

} // namespace zentrova::kit
