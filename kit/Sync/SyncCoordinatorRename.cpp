// Renaming a computer from the phone and removing it from the account: the pending name intents,
// their pushes to the relay's machine metadata, the retry bookkeeping, and the adoption of a new
// metadata version.

#include "kit/Sync/SyncCoordinator.hpp"

namespace zentrova::kit {

platform::Async<void> SyncCoordinator::flushQueuedMachineNames() {
    co_return;
}

} // namespace zentrova::kit
