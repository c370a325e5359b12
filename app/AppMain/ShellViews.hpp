#pragma once
// The content of the application windows until their own views arrive (the page header, the model's
// status title, the daemon's problem, the activity lines and "退出"), and the panel's views: the
// panel shell and the fallback window over the central model, with the pages they route to (a page
// whose view has not arrived shows a placeholder of the design kit).

#include "app/Account/DevicesModel.hpp"
#include "app/AppMain/ShellPorts.hpp"
#include "app/UI/Dashboard/MenuBarDashboardView.hpp"
#include "app/UI/Login/LoginView.hpp"
#include "app/UI/Panel/ZentrovaPanelViewPages.hpp"
#include "platform/ui/Clipboard.hpp"
#include "platform/ui/Node.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::platform {
class DesktopOpening;
}

namespace zentrova::app {

class ShellModel;

struct ShellPlaceholderView {
    static constexpr const char* statusIdentifier = "zentrova.shell.status";
    static constexpr const char* problemIdentifier = "zentrova.shell.problem";
    static constexpr const char* activityIdentifier = "zentrova.shell.activity";
    static constexpr const char* quitIdentifier = "zentrova.shell.quit";

    /// A way to another window ("zentrova.shell.open." + `name` is its identifier).
    struct Link {
        std::string name;
        std::string title;
        ui::Action action;
    };

    std::string title;
    const ShellModel* model = nullptr;
    ui::Action onQuit{};
    double width = 320;
    std::vector<Link> links{};

    ui::Node body(const ui::Environment& env) const;
};

class LoginViewModel;
class PanelShellModel;
class SendFilesModel;
class ZentrovaModel;

/// The pages the panel routes to, over the central model.
class ShellPanelPages final : public PanelPageViews {
public:
    /// `onQuit` is the dashboard's quit; `redraw` asks the host to evaluate the panel again.
    ShellPanelPages(std::shared_ptr<ZentrovaModel> model, std::shared_ptr<PanelShellModel> panelModel,
                    ui::Action onQuit, ui::Action redraw);
    ~ShellPanelPages() override;
    ShellPanelPages(const ShellPanelPages&) = delete;
    ShellPanelPages& operator=(const ShellPanelPages&) = delete;

    ui::Node home(const PanelHomeActions& actions) const override;
    ui::Node sendFiles() const override;
    ui::Node settings(ui::Action onOpenOnboarding, PanelConfirmRequest confirm) const override;
    ui::Node subPage(const PanelPage& page, ui::Action onOpenOnboarding,
                     PanelConfirmRequest confirm) const override;
    ui::Node statusScreen(ui::Binding<bool> unbindRequested) const override;
    ui::Node environmentCheck(ui::Action onRepair, ui::Action onShowAgents) const override;
    ui::Node setupScreen(ui::Action onBack) const override;
    ui::Node permissionsScreen(ui::Action onBack) const override;
    ui::Node brandTile(double size) const override;

private:
    std::shared_ptr<ZentrovaModel> model_;
    std::shared_ptr<PanelShellModel> panelModel_;
    ui::Action onQuit_;
    ui::Action redraw_;
    /// The dashboard's entrance flags, kept across the panel's builds.
    ui::State<MenuBarDashboardView::Entrance> entrance_{};
    /// The agents card's robot places, kept across the panel's builds; a robot that waits for a place
    /// claims it when another gives one back, and the panel draws again.
    std::shared_ptr<SessionRobotHolds> robots_;
    /// The first-run screens' view state, kept across the panel's builds.
    ui::State<std::shared_ptr<LoginViewModel>> loginViewModel_{};
    ui::State<std::optional<LoginView>> loginCard_{};
    ui::State<bool> copiedDiagnostic_{false};
    ui::State<bool> optionalExpanded_{false};
    ui::State<bool> detailsExpanded_{false};
    std::shared_ptr<SendFilesModel> sendFilesModel_;
    std::shared_ptr<ui::Clipboard> clipboard_;
    /// The send-files page's unfolded inbox, kept across the page's showings.
    ui::State<bool> showAllInbox_{false};
    /// The sub-pages' view state, kept while one page shows and made anew when another does. The
    /// panel builds its pages at each evaluation, so a cell made with the page's view would start
    /// from its initial value at every click (a question that never shows, a group that never
    /// unfolds).
    struct SubPageState {
        std::string shown;
        ui::State<std::optional<bool>> addOpenOverride{};
        ui::State<bool> moreOpen{false};
        ui::State<bool> commandsOpen{false};
        ui::State<bool> copiedCommand{false};
        ui::State<std::optional<std::string>> logPath{};
        ui::State<std::string> logPathJob{};
        ui::State<bool> showsLog{false};
        ui::State<std::optional<DevicesModel::DeviceRow>> pendingRevoke{};
        ui::State<bool> copiedDiagnostic{false};
        ui::State<bool> optionalExpanded{false};
        ui::State<bool> detailsExpanded{false};
    };
    ui::State<SubPageState> subPages_{};
    /// Another page shows: the sub-pages start anew when they show again.
    void leaveSubPages() const;
    /// The settings page's unfolded terminal options, kept while the page shows and folded again
    /// when another page does.
    ui::State<bool> terminalOptions_{false};
    void leaveSettings() const;
    std::shared_ptr<platform::DesktopOpening> desktopOpener_;
    /// The devices model keeps its own observation, which the host does not watch: a load or a
    /// sign-out that ends outside a click asks for the redraw here.
    std::shared_ptr<DevicesModel> observedDevices_;
    std::optional<ObservationRegistrar::Token> devicesObserver_;
};

/// The application's panel and fallback window over the central model (`ZentrovaShellModel`).
class ShellPanelViews final : public PanelViewFactory {
public:
    ViewBody panel(ShellModel& model, PanelRoutes routes) override;
    ViewBody fallbackWindow(ShellModel& model, std::shared_ptr<const FallbackShowing> showing,
                            PanelRoutes routes) override;
};

} // namespace zentrova::app
