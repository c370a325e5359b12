/*
 * Builds the node trees for the plain shell window, the menu bar panel and the panel's fallback
 * window. `ShellPanelViews` takes the host's model and routes, wires one panel over the central
 * model, and returns closures that evaluate it on demand. The panel asks `ShellPanelPages` for a
 * page at each evaluation, so the page views are short-lived, while what must survive a redraw
 * lives in the state cells of `ShellPanelPages`. Building a page is also what tells that another
 * one was left: `home`, `sendFiles`, `settings` and `subPage` reset the state of the pages they
 * replace.
 */
#include "app/AppMain/ShellViews.hpp"

#include "app/AppMain/ShellModel.hpp"
#include "app/AppMain/ZentrovaShellModel.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/UI/Agents/AgentDetailView.hpp"
#include "app/UI/Agents/AgentPagesModel.hpp"
#include "app/UI/Agents/AgentsPageView.hpp"
#include "app/UI/Dashboard/MenuBarDashboardLiveView.hpp"
#include "app/UI/Health/EnvironmentCheckView.hpp"
#include "app/UI/Health/FileAccessCardView.hpp"
#include "app/UI/Health/PermissionsScreenView.hpp"
#include "app/UI/Kit/BrandTileView.hpp"
#include "app/UI/Kit/MBKitColors.hpp"
#include "app/UI/Kit/MBPageHeader.hpp"
#include "app/UI/Login/LoginView.hpp"
#include "app/UI/Panel/MenuBarFallback.hpp"
#include "app/UI/Panel/MenuBarSettingsPages.hpp"
#include "app/UI/Panel/SetupScreenView.hpp"
#include "app/UI/Panel/StatusScreenView.hpp"
#include "app/UI/Panel/ZentrovaPanelView.hpp"
#include "app/UI/Panel/ZentrovaPanelViewLiveModel.hpp"
#include "app/UI/SendFiles/MenuBarSendFilesLivePage.hpp"
#include "app/UI/SessionsWindow/SessionRowView.hpp"
#include "app/ZentrovaModel.hpp"
#include "app/ZentrovaModelParts.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/qt/QtClipboard.hpp"

#include <limits>
#include <vector>

namespace zentrova::app {

using namespace ui;

// Collects rows from top to bottom and adds only those with something to show. Without a model the
// window still has its header, and its links and quit button where these are given.
Node ShellPlaceholderView::body(const Environment& env) const {
    const auto palette = MenuBarPalette::forEnvironment(env);
    std::vector<Node> rows;
    rows.push_back(Node(MBPageHeader{title, palette, {}}));
    if (model != nullptr) {
        rows.push_back(Text(model->statusTitle())
                           .font(13, FontWeight::medium)
                           .foreground(MBKitColors::primaryText(palette))
                           .accessibilityIdentifier(statusIdentifier));
        if (auto problem = model->daemonProblem())
            rows.push_back(Text(*problem)
                               .font(12)
                               .foreground(MBKitColors::secondaryText(palette))
                               .accessibilityIdentifier(problemIdentifier));
        std::vector<Node> lines;
        for (const auto& line : model->recentActivity())
            lines.push_back(Text(line).font(11).foreground(MBKitColors::secondaryText(palette)).lineLimit(1));
        // An empty stack would still count as a row and take the outer stack's spacing of 10, so
        // it is left out.
        if (!lines.empty())
            rows.push_back(VStack(HorizontalAlignment::leading, 2, std::move(lines))
                               .accessibilityIdentifier(activityIdentifier));
    }
    if (!links.empty()) {
        std::vector<Node> buttons;
        // The identifier is built from `name`, not from the displayed title: a link named
        // "sessions" gets "zentrova.shell.open.sessions", whatever the language of its title.
        for (const auto& link : links)
            buttons.push_back(
                Button(link.title, link.action).accessibilityIdentifier("zentrova.shell.open." + link.name));
        // The spacer comes last and takes the remaining width, which keeps the buttons at the
        // leading edge; in the quit row below it comes first and pushes the button to the trailing
        // edge.
        buttons.push_back(Spacer(0));
        rows.push_back(HStack(VerticalAlignment::center, 6, std::move(buttons)));
    }
    if (onQuit)
        rows.push_back(HStack(
            {Spacer(0), Button(AppResources::tr("退出"), onQuit).accessibilityIdentifier(quitIdentifier)}));
    // Only the width is fixed; the height follows the rows.
    return VStack(HorizontalAlignment::leading, 10, std::move(rows))
        .padding(14)
        .frame(width, std::nullopt, Alignment::topLeading())
        .background(Rectangle().fill(Color::role(ColorRole::windowBackground)));
}

} // namespace zentrova::app

namespace zentrova::app {

using namespace ui;

namespace {

/// The send-files page's view of the central model.
class ShellSendFilesModel final : public SendFilesModel {
public:
    explicit ShellSendFilesModel(std::shared_ptr<ZentrovaModel> model)
        : model_(std::move(model)) {}
    // The getters read the central model at each call and keep nothing here, so the page sees a
    // controller that was replaced since the last build.
    std::shared_ptr<PhoneFileSendController> phoneSender() const override {
        return model_->phoneSender().get();
    }
    std::shared_ptr<PhoneInboxController> phoneInbox() const override { return model_->phoneInbox().get(); }
    PanelPage panelPage() const override { return model_->panelPage().get(); }
    void setPanelPage(PanelPage page) override { model_->setPanelPage(std::move(page)); }
    void authorizeFileAccess() override { model_->authorizeFileAccess(); }
    bool noPhoneSignedIn() const override { return model_->noPhoneSignedIn(); }

private:
    // Shared ownership: the central model lives at least as long as a page that holds this
    // adapter.
    std::shared_ptr<ZentrovaModel> model_;
};

/// The panel over the central model: its port, its pages and the host's routes.
ZentrovaPanelView makePanelView(ShellModel& shellModel, const PanelRoutes& routes) {
    // Two preconditions: the host's model must be a `ZentrovaShellModel`, else the reference cast
    // throws `std::bad_cast`, and its central model must already be owned by a `shared_ptr` for
    // `shared_from_this` to work.
    auto central = dynamic_cast<ZentrovaShellModel&>(shellModel).model().shared_from_this();
    ZentrovaPanelView panel;
    panel.model = makeLivePanelModel(central);
    // The pages get the same panel model as the panel itself. They are held by pointer, so copies
    // of the panel share one set of pages and with it one view state.
    panel.pages = std::make_shared<ShellPanelPages>(central, panel.model, routes.quit, routes.redraw);
    panel.onOpenOnboarding = routes.openOnboarding;
    panel.onOpenSessions = routes.openSessions;
    panel.onOpenUsagePanel = routes.openUsagePanel;
    panel.onQuit = routes.quit;
    panel.sleeper = central->parts().sleeper.get();
    panel.mainExecutor = central->parts().mainExecutor;
    return panel;
}

} // namespace

// Members are initialized in the order the class declares them, not in the order of this list.
// `model_` has to stay declared before `sendFilesModel_` and `desktopOpener_`, which read it; the
// parameter `model` is already moved from by then.
ShellPanelPages::ShellPanelPages(std::shared_ptr<ZentrovaModel> model,
                                 std::shared_ptr<PanelShellModel> panelModel, Action onQuit, Action redraw)
    : model_(std::move(model))
    , panelModel_(std::move(panelModel))
    , onQuit_(std::move(onQuit))
    , redraw_(std::move(redraw))
    , sendFilesModel_(std::make_shared<ShellSendFilesModel>(model_))
    , clipboard_(std::make_shared<ui::qt::QtClipboard>())
    , desktopOpener_(model_->desktopOpener()) {
    robots_ = std::make_shared<SessionRobotHolds>(redraw_);
    observedDevices_ = model_->devicesModel();
    // Without a devices model or a redraw there is nothing to connect, and the empty token tells
    // the destructor so.
    if (observedDevices_ && redraw_)
        devicesObserver_ = observedDevices_->registrar.observe(redraw_);
}

// The devices model is shared and can outlive these pages; without the cancel its registrar would
// keep the redraw of a panel that is gone. The token belongs to the registrar it came from, which
// is why that very model is kept in `observedDevices_` and not asked for again.
ShellPanelPages::~ShellPanelPages() {
    if (devicesObserver_)
        observedDevices_->registrar.cancel(*devicesObserver_);
}

// An empty `shown` means that no sub-page's state is held. The check matters because pages call
// this at each evaluation: only the first build after a sub-page writes the state.
void ShellPanelPages::leaveSubPages() const {
    if (!subPages_.get().shown.empty())
        subPages_.set(SubPageState{});
}

void ShellPanelPages::leaveSettings() const {
    if (terminalOptions_.get())
        terminalOptions_.set(false);
}

Node ShellPanelPages::home(const PanelHomeActions& actions) const {
    leaveSubPages();
    leaveSettings();
    MenuBarDashboardLiveView live;
    live.model = model_;
    live.onSendFiles = actions.sendFiles;
    live.onSettings = actions.settings;
    live.onOpenPanel = actions.openUsagePanel;
    live.onAccountLogout = actions.logoutAccount;
    // Without a sessions route the view keeps its own default for this action, where a plain
    // assignment would replace it with an empty one.
    if (actions.openSessions)
        live.onOpenSessions = actions.openSessions;
    live.onQuit = onQuit_;
    live.entrance = entrance_;
    live.robots = robots_;
    live.onEntranceChange = redraw_;
    return Node(std::move(live));
}

// `showAllInbox_` is handed over as it stands, and neither of the two calls here touches it. The
// executor is dereferenced, so the model's parts must hold one.
Node ShellPanelPages::sendFiles() const {
    leaveSubPages();
    leaveSettings();
    return Node(
        MenuBarSendFilesLivePage{sendFilesModel_, *model_->parts().mainExecutor, clipboard_, showAllInbox_});
}

// Leaves only the sub-pages: calling `leaveSettings` here would fold the terminal options again at
// each redraw of the page that shows them.
Node ShellPanelPages::settings(Action onOpenOnboarding, PanelConfirmRequest confirm) const {
    leaveSubPages();
    MenuBarSettingsView view;
    view.model = model_;
    view.hasShellIntegration = model_ && model_->shellIntegration() != nullptr;
    view.showTerminalOptions = terminalOptions_;
    view.onOpenOnboarding = std::move(onOpenOnboarding);
    view.confirm = std::move(confirm);
    return Node(std::move(view));
}

// The counterpart of `settings`: it leaves the settings but keeps the sub-page state as long as
// the same page shows. The embeds are factories that the sub-page view can call later, so they
// capture copies of what they need and not `this`.
Node ShellPanelPages::subPage(const PanelPage& page, Action onOpenOnboarding,
                              PanelConfirmRequest confirm) const {
    leaveSettings();
    MenuBarSubPageView view;
    view.page = page;
    view.model = model_;
    view.onOpenOnboarding = onOpenOnboarding;
    view.confirm = std::move(confirm);
    auto model = model_;
    auto clipboard = clipboard_;
    auto redraw = redraw_;
    view.embeds.fileAccessCard = [](const FileAccessCardInputs& inputs) {
        FileAccessCardView card;
        card.fullDisk = inputs.fullDisk;
        card.terminalAutomation = inputs.terminalAutomation;
        card.injectEnabled = inputs.injectEnabled;
        card.onAuthorizeFiles = inputs.onAuthorizeFiles;
        card.onAuthorizeAutomation = inputs.onAuthorizeAutomation;
        card.fullDiskMessage = inputs.fullDiskMessage;
        card.offersRelaunch = inputs.offersRelaunch;
        card.onRecheck = inputs.onRecheck;
        card.onRelaunch = inputs.onRelaunch;
        return Node(std::move(card));
    };
    // The header is switched off for the embedded screen; `permissionsScreen` below leaves that
    // setting at its default and passes a back action instead.
    view.embeds.permissionsScreen = [model] {
        PermissionsScreenView screen;
        screen.model = model;
        screen.showsHeader = false;
        return Node(std::move(screen));
    };
    // A sub-page keeps its view state while it shows; any other page starts it anew.
    const std::string shown = MenuBarSubPageView::pageIdentifier(page);
    // Traced: coming from home, `shown` is "" and differs, so new cells are made; a redraw of the
    // same page compares equal and keeps them; a visit to the settings empties `shown`, so the
    // same page then starts anew. Pages for which `pageIdentifier` gives one string share one
    // state.
    if (subPages_.get().shown != shown) {
        SubPageState fresh;
        fresh.shown = shown;
        subPages_.set(std::move(fresh));
    }
    // Read after the possible reset, so these are the cells of the page that shows now. The
    // lambdas below capture the whole state by value.
    const auto& pageState = subPages_.get();
    view.pendingRevoke = pageState.pendingRevoke;
    view.embeds.environmentCheck = [model, clipboard, redraw, pageState](Action onRepair,
                                                                         Action onShowAgents) {
        EnvironmentCheckView check;
        check.model = model;
        check.onRepair = std::move(onRepair);
        check.onShowAgents = std::move(onShowAgents);
        check.clipboard = clipboard;
        check.redraw = redraw;
        check.copiedDiagnostic = pageState.copiedDiagnostic;
        check.optionalExpanded = pageState.optionalExpanded;
        check.detailsExpanded = pageState.detailsExpanded;
        return Node(std::move(check));
    };
    // Made at each build and shared by the list and the detail of that build, so nothing that has
    // to outlast a redraw may be kept only in it.
    auto pagesModel = makeLiveAgentPagesModel(model);
    view.embeds.agentsList = [pagesModel, pageState](std::function<void(const std::string&)> onOpenAgent) {
        AgentsPageView agents;
        agents.model = pagesModel;
        agents.onOpenAgent = std::move(onOpenAgent);
        agents.addOpenOverride = pageState.addOpenOverride;
        agents.moreOpen = pageState.moreOpen;
        return Node(std::move(agents));
    };
    auto opener = desktopOpener_;
    const auto mainExecutor = model_->parts().mainExecutor;
    view.embeds.agentDetail = [pagesModel, pageState, clipboard, opener, redraw, mainExecutor,
                               sleeper = model_->parts().sleeper](const std::string& agentID) {
        AgentDetailView detail;
        detail.executor = mainExecutor;
        detail.model = pagesModel;
        detail.agentID = agentID;
        detail.clipboard = clipboard;
        detail.opener = opener;
        detail.sleeper = sleeper;
        detail.redraw = redraw;
        detail.commandsOpen = pageState.commandsOpen;
        detail.copied = pageState.copiedCommand;
        detail.logPath = pageState.logPath;
        detail.logPathJob = pageState.logPathJob;
        detail.showsLog = pageState.showsLog;
        return Node(std::move(detail));
    };
    return Node(std::move(view));
}

Node ShellPanelPages::statusScreen(Binding<bool> unbindRequested) const {
    StatusScreenView view;
    view.model = model_;
    view.unbindRequested = std::move(unbindRequested);
    view.loginViewModel = loginViewModel_;
    view.loginCard = loginCard_;
    return Node(std::move(view));
}

// Uses the class's own three cells and not those in `SubPageState`, so `leaveSubPages` does not
// fold or reset this screen.
Node ShellPanelPages::environmentCheck(Action onRepair, Action onShowAgents) const {
    EnvironmentCheckView view;
    view.model = model_;
    view.onRepair = std::move(onRepair);
    view.onShowAgents = std::move(onShowAgents);
    view.clipboard = clipboard_;
    view.redraw = redraw_;
    view.copiedDiagnostic = copiedDiagnostic_;
    view.optionalExpanded = optionalExpanded_;
    view.detailsExpanded = detailsExpanded_;
    return Node(std::move(view));
}

Node ShellPanelPages::setupScreen(Action onBack) const {
    SetupScreenView view;
    view.model = model_;
    view.onBack = std::move(onBack);
    return Node(std::move(view));
}

Node ShellPanelPages::permissionsScreen(Action onBack) const {
    PermissionsScreenView view;
    view.model = model_;
    view.onBack = std::move(onBack);
    return Node(std::move(view));
}

Node ShellPanelPages::brandTile(double size) const {
    return Node(BrandTileView{size});
}

// The panel is made once, here, and the closure only evaluates it. Making it inside the closure
// would give each evaluation new pages and lose their state.
ViewBody ShellPanelViews::panel(ShellModel& model, PanelRoutes routes) {
    auto panel = makePanelView(model, routes);
    return [panel](const Environment& env) { return panel.body(env); };
}

// Makes a panel of its own, so its pages share no view state with those of `panel`. `showing` must
// not be null, as each evaluation reads its count.
ViewBody ShellPanelViews::fallbackWindow(ShellModel& model, std::shared_ptr<const FallbackShowing> showing,
                                         PanelRoutes routes) {
    // The closure's captures are const and its copies must agree on one content, so the cached
    // view sits behind a shared pointer.
    struct Made {
        std::uint64_t count = 0;
        std::optional<PanelWindowView> view;
    };
    auto panel = makePanelView(model, routes);
    auto made = std::make_shared<Made>();
    auto environmentCheck = routes.showEnvironmentCheck;
    return [panel, made, showing, environmentCheck](const Environment& env) {
        // A new showing gets a new content: the tip follows the reachability read for it and the
        // stored dismissal.
        if (!made->view || made->count != showing->count) {
            made->count = showing->count;
            // `iconReachable` is read only here: a change of it shows once the count changes too.
            // For example, the first evaluation builds a view even at count 0, since none exists;
            // redraws at 0 reuse it, and count 1 replaces it.
            made->view = PanelWindowView::make(panel.model, showing->iconReachable, panel, environmentCheck);
        }
        return made->view->body(env);
    };
}

} // namespace zentrova::app
