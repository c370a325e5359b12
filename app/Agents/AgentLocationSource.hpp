#pragma once
// Why a directory is on the tool search list, or why an agent was found where it was.

#include <string>

namespace zentrova::app {

enum class AgentLocationSource { path, loginShell, npmGlobal, installDirectory, appBundle, runningProcess };

/// The case name ("loginShell").
std::string rawValue(AgentLocationSource source);
/// The localised text shown to the user.
std::string label(AgentLocationSource source);

} // namespace zentrova::app
