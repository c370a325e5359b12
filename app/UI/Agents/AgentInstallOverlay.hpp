#pragma once
// The install sheet of one agent bound to the install center: shown while the center holds a status
// for the agent, each button turned into the center's operation, and the job's log path fetched once
// per job. The awaited operations run as tasks on the main queue that nobody cancels: a job ends
// through the center's cancel, never by cancelling a task from outside.

#include "app/Agents/AgentCLI.hpp"
#include "app/UI/Agents/AgentInstallSheetView.hpp"
#include "app/UI/Kit/MenuBarPalette.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/ui/Binding.hpp"
#include "platform/ui/Node.hpp"

#include <memory>
#include <optional>
#include <string>

namespace zentrova::app {

class AgentInstallCentering;

struct AgentInstallOverlay {
    std::shared_ptr<AgentInstallCentering> center;
    AgentCLI agent = AgentCLI::claude;
    MenuBarPalette palette{};
    /// The host's reaction after a finished job was closed.
    ui::Action onClose{};
    /// Where the awaited operations run: the main queue's executor. Required.
    std::optional<platform::Executor> executor{};
    /// Asks the host to build the view again (the log path arrives outside any click).
    ui::Action redraw{};
    /// The profile named in the PATH offer; the login shell's when empty.
    std::string profileName{};

    // View state, kept by the host while the page is shown.
    ui::State<std::optional<std::string>> logPath{};
    /// The job whose log path was fetched.
    ui::State<std::string> logPathJob{};
    ui::State<bool> showsLog{false};

    /// The sheet for `status` with the bindings to the center.
    AgentInstallSheetView sheet(const kit::AgentInstallStatus& status) const;
    /// The fetch of the job's log path (the sheet's keyed task body).
    platform::Async<void> fetchLogPath(std::string jobId) const;

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
