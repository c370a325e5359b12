#pragma once
// One provider's quota reader: the rate-limit windows and credits an agent leaves in its files. Never
// throws; a failure is a reason code in the observation.

#include "app/Usage/AdapterEnvironment.hpp"
#include "app/Usage/UsageQuotaObservation.hpp"
#include "platform/runtime/Async.hpp"

#include <string>
#include <vector>

namespace zentrova::app {

class UsageQuotaProbe {
public:
    virtual ~UsageQuotaProbe() = default;
    /// Several probes may share an agent; the hub merges their observations.
    virtual std::string agentID() const = 0;
    virtual std::vector<std::string> roots(const AdapterEnvironment& env) const = 0;
    virtual platform::Async<UsageQuotaObservation> observe(AdapterEnvironment env) const = 0;
};

} // namespace zentrova::app
