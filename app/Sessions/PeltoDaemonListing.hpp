#pragma once
// The daemon's list of the sessions it runs, with their processes; the daemon's control client answers
// it, tests give fixed lists.

#include "app/Sessions/HandoffDaemonSession.hpp"
#include "platform/runtime/Async.hpp"

#include <vector>

namespace zentrova::app {

class PeltoDaemonListing {
public:
    virtual ~PeltoDaemonListing() = default;
    /// The daemon's sessions; the empty list on every failure (never throws but for cancellation).
    virtual platform::Async<std::vector<HandoffDaemonSession>> sessions() = 0;
};

} // namespace zentrova::app
