#pragma once
// The three choices the phone offers for a task, and how far an agent kind supports each of them.

namespace zentrova::kit {

enum class AgentPickerKind { permission, model, effort };

enum class AgentPickerSupport {
    /// The choices come from the system's own catalog and can change in a running session.
    catalog,
    /// The running session reports its own choices and they can change in it.
    sessionReported,
    /// The choice can only be made when a new task starts.
    spawnOnly,
    unsupported,
};

/// True when the choice can be changed inside a running session.
constexpr bool isInSession(AgentPickerSupport support) {
    return support == AgentPickerSupport::catalog || support == AgentPickerSupport::sessionReported;
}

} // namespace zentrova::kit
