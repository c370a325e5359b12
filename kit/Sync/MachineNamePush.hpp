#pragma once
// How one push of a computer's display name ended, in the order the rename's bookkeeping ranks them.

namespace zentrova::kit {

enum class MachineNamePush { synced, transient, softFailure, superseded, rejected };

} // namespace zentrova::kit
