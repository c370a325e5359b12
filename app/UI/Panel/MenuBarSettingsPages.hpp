#pragma once
// The panel's settings page and its sub-pages. The settings page is one column of three groups
// (the phone with the terminal switches, this computer, help) under the page header; almost every
// row opens a sub-page by setting the central model's `panelPage` or binds a switch to a service of
// the model. `MenuBarSubPageView` is the one view the panel shell shows for every sub-page: the page
// header over the page's content. Grave actions are only raised through `confirm` (a PanelConfirm the
// shell presents and performs). Sub-pages that show views of other areas (the file access card, the
// permissions screen, the environment check, the agents pages) take them from `MenuBarSubPageEmbeds`,
// which the shell fills; a page whose embed is missing shows its header alone.

#include "app/Account/DevicesModel.hpp"
#include "app/Dashboard/PanelPage.hpp"
#include "app/UI/Kit/MenuBarPalette.hpp"
#include "app/UI/Kit/PanelConfirm.hpp"
#include "platform/ui/Binding.hpp"
#include "platform/ui/Node.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::app {

class ZentrovaModel;
struct PermissionSnapshot;
enum class PermissionState;

using PanelConfirmHandler = std::function<void(PanelConfirm)>;

/// The inputs of the file access card on the file-access sub-page, filled from the central model.
struct FileAccessCardInputs {
    PermissionState fullDisk;
    PermissionState terminalAutomation;
    bool injectEnabled = false;
    ui::Action onAuthorizeFiles{};
    ui::Action onAuthorizeAutomation{};
    /// The advisor's note on a full-disk grant that is not in force.
    std::optional<std::string> fullDiskMessage{};
    bool offersRelaunch = false;
    ui::Action onRecheck{};
    ui::Action onRelaunch{};
};

/// The views of other areas that sub-pages embed, built by the panel shell.
struct MenuBarSubPageEmbeds {
    std::function<ui::Node(const FileAccessCardInputs&)> fileAccessCard{};
    /// The permissions screen over the central model, without its own header.
    std::function<ui::Node()> permissionsScreen{};
    /// The environment check with its repair and show-agents callbacks.
    std::function<ui::Node(ui::Action onRepair, ui::Action onShowAgents)> environmentCheck{};
    /// The agents list; choosing an agent calls `onOpenAgent` with its id.
    std::function<ui::Node(std::function<void(const std::string&)> onOpenAgent)> agentsList{};
    std::function<ui::Node(const std::string& agentID)> agentDetail{};
};

struct MenuBarSettingsView {
    static constexpr const char* identifier = "zentrova.menubar.settings";
    static constexpr const char* terminalOptionsIdentifier = "zentrova.menubar.terminal-options";

    std::shared_ptr<ZentrovaModel> model;
    /// Opens the first-run guide; the "继续首次设置" row is offered only with it.
    ui::Action onOpenOnboarding{};
    /// Carried like the sub-pages'; the settings page itself asks nothing.
    PanelConfirmHandler confirm{};
    /// Whether the terminal shell integration exists (the "claude-sync" switch).
    bool hasShellIntegration = false;
    /// Opens the desktop's settings where a login item waiting for approval is allowed. The desktop
    /// autostart entry never waits for approval, so the application leaves it empty.
    ui::Action openLoginItemSettings{};
    /// Unfolds the extra terminal switches; false for a page made anew.
    ui::State<bool> showTerminalOptions{false};

    /// "%lld 项待开启" with the count of missing required permissions, else "已就绪"; and whether it
    /// counts missing ones (then drawn in amber).
    static std::pair<std::string, bool> permissionsValue(const PermissionSnapshot& snapshot);
    /// Sets `panelPage` to `page` (notifying only when it changes).
    static void openPage(ZentrovaModel& model, const PanelPage& page);

    ui::Node body(const ui::Environment& env) const;

private:
    ui::Node phoneGroup(const MenuBarPalette& palette) const;
    ui::Node computerGroup(const MenuBarPalette& palette) const;
    ui::Node helpGroup(const MenuBarPalette& palette) const;
};

struct MenuBarSubPageView {
    static constexpr const char* identifierPrefix = "zentrova.menubar.page.";

    PanelPage page{};
    std::shared_ptr<ZentrovaModel> model;
    ui::Action onOpenOnboarding{};
    PanelConfirmHandler confirm{};
    MenuBarSubPageEmbeds embeds{};
    /// The agent's display name for an agent page's title; the agent catalogue's when absent.
    PanelPage::AgentDisplayName agentDisplayName{};
    /// The devices page's row waiting for an answer; the embedder keeps the cell across its builds.
    ui::State<std::optional<DevicesModel::DeviceRow>> pendingRevoke{};

    /// The page's accessibility identifier: the prefix and the case name ("boundPhone"), an agent page
    /// followed by "." and the agent id.
    static std::string pageIdentifier(const PanelPage& page);

    ui::Node body(const ui::Environment& env) const;

private:
    ui::Node content(const MenuBarPalette& palette) const;
    ui::Node boundPhone(const MenuBarPalette& palette) const;
    ui::Node fileAccess() const;
    ui::Node permissions(const MenuBarPalette& palette) const;
    ui::Node exclusions(const MenuBarPalette& palette) const;
    ui::Node environment() const;
    ui::Node advanced(const MenuBarPalette& palette) const;
    ui::Node devices(const MenuBarPalette& palette) const;
};

} // namespace zentrova::app
