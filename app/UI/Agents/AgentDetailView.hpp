#pragma once
// The panel's page of one agent: its mark, name and state; at most one primary action (one-click
// install, a terminal with the verified install command, or login), or the install overlay in its
// place while the install center holds a job for the agent; for an agent that is not installed or
// needs attention a folded card with the install command, its copy button, the guide and a note
// when the command was not checked against the tool's own page; and the button that hides the agent.

#include "app/UI/Agents/AgentDetailModel.hpp"
#include "app/UI/Agents/AgentInstallOverlay.hpp"
#include "platform/ui/Binding.hpp"
#include "platform/ui/Node.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::platform {
class DesktopOpening;
class Sleeper;
} // namespace zentrova::platform
namespace zentrova::ui {
class Clipboard;
}

namespace zentrova::app {

class AgentPagesModel;

struct AgentDetailContent {
    static constexpr const char* identifier = "zentrova.agentdetail";
    static constexpr const char* headerIdentifier = "zentrova.agentdetail.header";
    static constexpr const char* installIdentifier = "zentrova.agentdetail.install";
    static constexpr const char* terminalIdentifier = "zentrova.agentdetail.terminal";
    static constexpr const char* loginIdentifier = "zentrova.agentdetail.login";
    static constexpr const char* readyIdentifier = "zentrova.agentdetail.ready";
    static constexpr const char* commandsIdentifier = "zentrova.agentdetail.commands";
    static constexpr const char* commandIdentifier = "zentrova.agentdetail.command";
    static constexpr const char* copyIdentifier = "zentrova.agentdetail.copy";
    static constexpr const char* guideIdentifier = "zentrova.agentdetail.guide";
    static constexpr const char* unverifiedIdentifier = "zentrova.agentdetail.unverified";
    static constexpr const char* hideIdentifier = "zentrova.agentdetail.hide";

    AgentDetailModel detail{};
    bool showsInstallOverlay = false;
    ui::Action onInstall{};
    std::function<void(const std::string&)> onLogin{};
    std::function<void(const std::string&)> onOpenTerminal{};
    ui::Action onHide{};
    /// Put in place of the primary area while `showsInstallOverlay`.
    ui::Node installOverlay{};
    /// Puts the command line on the clipboard.
    std::function<void(const std::string&)> onCopy{};
    /// The copy button says "已复制" for a moment after its press.
    bool copied = false;
    /// Opens the guide's address with the desktop's default handler.
    std::function<void(const std::string&)> onOpenGuide{};
    /// Whether the install command card is unfolded; closed on a page made anew.
    ui::State<bool> commandsOpen{false};

    /// The state word of the header: "还没有安装" for an agent that is not installed and not the user's.
    static std::string headerTitle(const AgentDetailModel& detail);

    ui::Node body(const ui::Environment& env) const;

private:
    ui::Node header(const MenuBarPalette& palette) const;
    ui::Node primaryArea(const MenuBarPalette& palette) const;
    ui::Node commandCard(const MenuBarPalette& palette) const;
};

struct AgentDetailView {
    std::shared_ptr<AgentPagesModel> model;
    std::string agentID;
    std::shared_ptr<ui::Clipboard> clipboard;
    std::shared_ptr<platform::DesktopOpening> opener;
    /// What ends the copy button's "已复制"; without one it stays while the page shows.
    std::shared_ptr<platform::Sleeper> sleeper;
    /// Asks the host to build the view again.
    ui::Action redraw{};
    /// Where the overlay's awaited operations run: the main queue's executor. Required once a job
    /// shows.
    std::optional<platform::Executor> executor{};

    // View state, kept by the host while the page is shown.
    ui::State<bool> commandsOpen{false};
    ui::State<bool> copied{false};
    ui::State<std::optional<std::string>> logPath{};
    ui::State<std::string> logPathJob{};
    ui::State<bool> showsLog{false};

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
