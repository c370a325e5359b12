#pragma once
// One agent's usage reader, as the hub calls it: its id, the folders it reads, a quick existence test,
// a cheap fingerprint of what a full read would see, and the full read. Implementations hold no
// mutable state; the hub calls them one at a time.

#include "app/Usage/AdapterAvailability.hpp"
#include "app/Usage/AdapterEnvironment.hpp"
#include "app/Usage/AdapterOutput.hpp"
#include "platform/runtime/Async.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

class UsageAdapter {
public:
    virtual ~UsageAdapter() = default;
    /// The agent id the section is filed under; also the key of its switch and the hub's caches.
    virtual std::string agentID() const = 0;
    /// Absolute folders the adapter reads under `env`; never touches the disk.
    virtual std::vector<std::string> roots(const AdapterEnvironment& env) const = 0;
    /// A few existence tests; never fails.
    virtual platform::Async<AdapterAvailability> detect(AdapterEnvironment env) const = 0;
    /// Changes whenever `collect` could give another result; nothing when the adapter cannot tell.
    virtual platform::Async<std::optional<std::string>> fingerprint(AdapterEnvironment env) const = 0;
    /// The full read. Throws AdapterError or an error `AdapterError::code` knows.
    virtual platform::Async<AdapterOutput> collect(AdapterEnvironment env) const = 0;
};

} // namespace zentrova::app
