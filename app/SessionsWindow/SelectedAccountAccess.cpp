/*
 * Decides whether a session may be typed into, from its plain fields first and its decrypted agent
 * state last, so a session ruled out early costs no decryption.
 */
#include "app/SessionsWindow/SelectedAccountAccess.hpp"

#include "kit/Models/AgentState.hpp"

#include <string_view>

namespace zentrova::app {

bool SelectedAccountAccess::messageChannelAvailable(const kit::Session& session,
                                                    const kit::SessionMetadata& metadata,
                                                    const kit::SessionCrypto& crypto) {
    if (!session.active || metadata.startedBy != "daemon" || metadata.lifecycleState != "running")
        return false;
    if (metadata.zentrovaMirror || metadata.nativeMirror || metadata.adoption || metadata.background ||
        metadata.bot || metadata.zent || metadata.parentSessionId)
        return false;
    // No agent state counts as idle, while one that cannot be decrypted counts as busy.
    if (!session.agentState)
        return true;
    try {
        auto bytes = crypto.decryptAgentState(session.agentState);
        if (!bytes)
            return false;
        auto state = kit::AgentState::decodeText(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        // An unset `controlledByUser` passes like false; only an explicit true refuses.
        if (state.controlledByUser == true || state.currentTool)
            return false;
        if (state.requests && !state.requests->empty())
            return false;
        // A missing list and an empty one both mean that nothing is waiting.
        return !state.communications || state.communications->empty();
    } catch (...) {
        return false;
    }
}

} // namespace zentrova::app
