#pragma once
// The source of the relay's hints about the sessions the daemon runs, for marking managed sessions.

#include "app/Sessions/UsageAccountContext.hpp"
#include "app/Usage/PeltoSessionHint.hpp"
#include "platform/runtime/Async.hpp"

#include <optional>
#include <vector>

namespace zentrova::app {

class PeltoSessionHintProviding {
public:
    virtual ~PeltoSessionHintProviding() = default;
    /// Nothing when the relay could not be asked; never throws.
    virtual platform::Async<std::optional<std::vector<PeltoSessionHint>>>
    hints(UsageAccountContext context) const = 0;
};

} // namespace zentrova::app
