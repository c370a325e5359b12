// Minimal forms of the engine operations that the start, stop and refresh call and whose full forms
// live in other files of the engine as they are completed: the loops wait and drop what they read,
// the flushes have nothing to send.
// Each definition here goes away when its own file defines the operation.

#include "kit/Sync/SyncCoordinator.hpp"

namespace zentrova::kit {

platform::Async<void> SyncCoordinator::flushQueuedMachineNames() {
    co_return;
}

} // namespace zentrova::kit
