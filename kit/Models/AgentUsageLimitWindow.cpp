/*
 * Copies five optional fields between JSON and the struct, failing on the first one of the wrong
 * kind.
 */
#include "kit/Models/AgentUsageLimitWindow.hpp"

#include "kit/Models/AgentStateDecoding.hpp"

namespace zentrova::kit {

AgentUsageLimitWindow AgentUsageLimitWindow::decode(const platform::Json& json) {
    // Needed before the readers, which would take a non-object for a window with its fields
    // absent.
    AgentStateDecoding::requireObject(json, "usage-limit window");
    AgentUsageLimitWindow window;
    window.id = AgentStateDecoding::string(json, "id");
    window.label = AgentStateDecoding::string(json, "label");
    window.status = AgentStateDecoding::string(json, "status");
    window.utilization = AgentStateDecoding::number(json, "utilization");
    window.resetsAt = AgentStateDecoding::integer(json, "resetsAt");
    return window;
}

platform::Json AgentUsageLimitWindow::encode() const {
    // Starting from an empty object makes a window without fields encode as {}, not null, so
    // decode accepts it again.
    platform::Json out = platform::Json::object();
    AgentStateDecoding::put(out, "id", id);
    AgentStateDecoding::put(out, "label", label);
    AgentStateDecoding::put(out, "status", status);
    AgentStateDecoding::put(out, "utilization", utilization);
    AgentStateDecoding::put(out, "resetsAt", resetsAt);
    return out;
}

} // namespace zentrova::kit
