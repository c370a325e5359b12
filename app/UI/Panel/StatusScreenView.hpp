#pragma once
// The panel's home screen in one of three layouts: the setup wizard while setup is needed (every
// component and agent with its state, one-click install, postpone), the login form above the status
// card while signed out, else the status card alone (sessions, the runtime, the agents, keep-awake,
// usage reporting, terminal sync and the background service).

#include "app/Agents/DependencySnapshot.hpp"
#include "app/UI/Login/LoginView.hpp"
#include "platform/ui/Binding.hpp"
#include "platform/ui/Node.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

class ZentrovaModel;
class LoginViewModel;

struct StatusScreenView {
    static constexpr const char* setupListIdentifier = "zentrova.setup.list";
    static constexpr const char* wizardRowPrefix = "zentrova.setup.wizard.";
    static constexpr const char* statusRowPrefix = "zentrova.status.";
    static constexpr const char* installMissingID = "setup-install-missing";
    static constexpr const char* skipID = "setup-skip";

    std::shared_ptr<ZentrovaModel> model;
    /// Handed in by the panel; this screen neither reads nor writes it.
    ui::Binding<bool> unbindRequested{};
    /// The login view model of the signed-out layout, made on first need and never cleared.
    ui::State<std::shared_ptr<LoginViewModel>> loginViewModel{};
    /// The login card over it, kept with it so that its sheets' state survives the evaluations.
    ui::State<std::optional<LoginView>> loginCard{};

    ui::Node body(const ui::Environment& env) const;

    /// A component's word on the status card ("可用", "需要升级", "检查中", "请在这台电脑上登录",
    /// "未检测到 <name>").
    static std::string installationText(const InstallationState& state, const std::string& name);
    /// The available agents other than Claude Code and Codex, in the snapshot's order.
    static std::vector<DependencySnapshot::AgentInstallation> otherAgents(const DependencySnapshot& snapshot);
    static std::string otherAgentsText(const DependencySnapshot& snapshot);
    /// The detail line of a wizard row when it is text ("已安装 1.2.3", "检测中"…); none for the
    /// rows that show a button or nothing.
    static std::optional<std::string> wizardDetailText(const InstallationState& state,
                                                       const std::optional<std::string>& guide,
                                                       const std::optional<std::string>& login,
                                                       bool optional);
};

} // namespace zentrova::app
