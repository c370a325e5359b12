#pragma once
// The status that live surfaces (live activities, widgets, the watch) show for a session.

namespace zentrova::kit {

enum class SessionLiveStatus { ended, waitingApproval, awaitingInput, working, idle };

} // namespace zentrova::kit
