/*
 * Picks two optional members out of a JSON object, each decoded by its own type.
 */
#include "kit/SyncEngine/DaemonPresentationState.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

DaemonPresentationState DaemonPresentationState::decode(const platform::Json& json) {
    if (!json.is_object())
        throw platform::JsonError(platform::JsonError::Code::wrongType, "", "daemon state is not an object");
    DaemonPresentationState state;
    // An exception from either decode passes through, so the caller never gets a half-filled
    // state.
    if (auto zent = json.find("zent"); zent != json.end() && !zent->is_null())
        state.zent = domain::ZentMachineState::decode(*zent);
    if (auto preview = json.find("localPreview"); preview != json.end() && !preview->is_null())
        state.localPreview = LocalShareSnapshot::decode(*preview);
    return state;
}

} // namespace zentrova::kit
