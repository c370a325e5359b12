// Minimal forms of the operations of later engine files that applying sessions and machines calls:
// catching up an open timeline, replaying held live messages, flushing an outbox that waited for its
// key and the session summaries. Each leaves when its own file defines it; until then the engine
// keeps no state these would act on (nothing holds live messages yet).

#include "kit/Sync/SyncCoordinator.hpp"

namespace zentrova::kit {} // namespace zentrova::kit
