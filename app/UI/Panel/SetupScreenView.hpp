#pragma once
// The panel's setup page: the three base components besides the agents (the background service's
// runtime, Git, the developer tools) with their installation state, a button that installs the
// runtime and, while the developer tools are missing, one that installs them.

#include "app/Agents/InstallationState.hpp"
#include "platform/ui/Node.hpp"

#include <memory>
#include <string>

namespace zentrova::app {

class ZentrovaModel;

struct SetupScreenView {
    static constexpr const char* installServiceID = "setup-install-service";
    static constexpr const char* installToolsID = "setup-install-clt";
    static constexpr const char* rowPrefix = "zentrova.setup.row.";

    std::shared_ptr<ZentrovaModel> model;
    ui::Action onBack{};
    bool showsHeader = true;

    ui::Node body(const ui::Environment& env) const;

    /// A row's detail: the whole version text after "已安装 ", or the state's word.
    static std::string detail(const InstallationState& state);
};

} // namespace zentrova::app
