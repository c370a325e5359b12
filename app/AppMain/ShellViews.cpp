#include "app/AppMain/ShellViews.hpp"

#include "app/AppMain/ShellModel.hpp"
#include "app/AppMain/ZentrovaShellModel.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/System/MenuBarFallback.hpp"
#include "app/UI/MBKitColors.hpp"
#include "app/UI/MBPageHeader.hpp"
#include "app/UI/MenuBarSendFilesLivePage.hpp"
#include "app/UI/ZentrovaPanelView.hpp"
#include "app/UI/ZentrovaPanelViewLiveModel.hpp"
#include "app/ZentrovaModel.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/qt/QtClipboard.hpp"

#include <limits>
#include <vector>

namespace zentrova::app {

using namespace ui;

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
        if (!lines.empty())
            rows.push_back(VStack(HorizontalAlignment::leading, 2, std::move(lines))
                               .accessibilityIdentifier(activityIdentifier));
    }
    if (!links.empty()) {
        std::vector<Node> buttons;
        for (const auto& link : links)
            buttons.push_back(
                Button(link.title, link.action).accessibilityIdentifier("zentrova.shell.open." + link.name));
        buttons.push_back(Spacer(0));
        rows.push_back(HStack(VerticalAlignment::center, 6, std::move(buttons)));
    }
    if (onQuit)
        rows.push_back(HStack(
            {Spacer(0), Button(AppResources::tr("退出"), onQuit).accessibilityIdentifier(quitIdentifier)}));
    return VStack(HorizontalAlignment::leading, 10, std::move(rows))
        .padding(14)
        .frame(width, std::nullopt, Alignment::topLeading())
        .background(Rectangle().fill(Color::role(ColorRole::windowBackground)));
}

} // namespace zentrova::app

namespace zentrova::app {

using namespace ui;

namespace {

/// All the width offered, the content on the leading edge.
FlexFrame fillingWidth() {
    FlexFrame frame;
    frame.maxWidth = std::numeric_limits<double>::infinity();
    frame.alignment = Alignment::leading();
    return frame;
}

/// A view evaluated where it is shown, so that it reads the model at every redraw.
Node Component(std::function<Node(const Environment&)> body) {
    return Node(NodeKind::component, ComponentContent{std::move(body)});
}

/// The send-files page's view of the central model.
class ShellSendFilesModel final : public SendFilesModel {
public:
    explicit ShellSendFilesModel(std::shared_ptr<ZentrovaModel> model)
        : model_(std::move(model)) {}
    std::shared_ptr<PhoneFileSendController> phoneSender() const override {
        return model_->phoneSender.get();
    }
    std::shared_ptr<PhoneInboxController> phoneInbox() const override { return model_->phoneInbox.get(); }
    PanelPage panelPage() const override { return model_->panelPage.get(); }
    void setPanelPage(PanelPage page) override { model_->panelPage.set(std::move(page)); }
    void authorizeFileAccess() override { model_->authorizeFileAccess(); }

private:
    std::shared_ptr<ZentrovaModel> model_;
};

/// The panel over the central model: its port, its pages and the host's routes.
ZentrovaPanelView makePanelView(ShellModel& shellModel, const PanelRoutes& routes) {
    auto central = dynamic_cast<ZentrovaShellModel&>(shellModel).model().shared_from_this();
    ZentrovaPanelView panel;
    panel.model = makeLivePanelModel(central);
    panel.pages = std::make_shared<ShellPanelPages>(central, panel.model);
    panel.onOpenOnboarding = routes.openOnboarding;
    panel.onOpenSessions = routes.openSessions;
    panel.onOpenUsagePanel = routes.openUsagePanel;
    panel.onQuit = routes.quit;
    return panel;
}

} // namespace

ShellPanelPages::ShellPanelPages(std::shared_ptr<ZentrovaModel> model,
                                 std::shared_ptr<PanelShellModel> panelModel)
    : model_(std::move(model))
    , panelModel_(std::move(panelModel)) {}

Node ShellPanelPages::placeholder(const std::string& title, Action onBack) const {
    auto shared = panelModel_;
    return Component([title, onBack, shared](const Environment& env) -> Node {
        const auto palette = MenuBarPalette::forEnvironment(env);
        return VStack(HorizontalAlignment::leading, 10,
                      {
                          Node(MBPageHeader{title, palette, onBack}),
                          Text(shared->statusTitle())
                              .font(13, FontWeight::medium)
                              .foreground(MBKitColors::primaryText(palette)),
                      })
            .frame(fillingWidth())
            .accessibilityIdentifier(placeholderIdentifier);
    });
}

Node ShellPanelPages::home(const PanelHomeActions& actions) const {
    auto shared = panelModel_;
    return Component([shared, actions](const Environment& env) -> Node {
        const auto palette = MenuBarPalette::forEnvironment(env);
        std::vector<Node> rows{
            Text("Zentrova").font(15, FontWeight::semibold).foreground(MBKitColors::primaryText(palette)),
            Text(shared->statusTitle()).font(12).foreground(MBKitColors::secondaryText(palette)),
        };
        rows.push_back(HStack(VerticalAlignment::center, 6,
                              {
                                  Button(AppResources::tr("发送文件到手机"), actions.sendFiles)
                                      .accessibilityIdentifier("zentrova.shell.open.sendFiles"),
                                  Button(AppResources::tr("会话"), actions.openSessions)
                                      .accessibilityIdentifier("zentrova.shell.open.sessions"),
                                  Button(AppResources::tr("用量与额度"), actions.openUsagePanel)
                                      .accessibilityIdentifier("zentrova.shell.open.usage"),
                                  Spacer(0),
                                  Button(AppResources::tr("设置"), actions.settings)
                                      .accessibilityIdentifier("zentrova.shell.open.settings"),
                              }));
        return VStack(HorizontalAlignment::leading, 8, std::move(rows))
            .frame(fillingWidth())
            .accessibilityIdentifier(placeholderIdentifier);
    });
}

Node ShellPanelPages::sendFiles() const {
    return Node(MenuBarSendFilesLivePage{sendFilesModel_, platform::MainQueue::shared().executor(),
                                         clipboard_, showAllInbox_});
}

Node ShellPanelPages::settings(Action, PanelConfirmRequest) const {
    return placeholder(PanelPage(PanelPage::Case::settings).title({}), [shared = panelModel_] {
        shared->setPanelPage(ZentrovaModel::parentPage(shared->panelPage()));
    });
}

Node ShellPanelPages::subPage(const PanelPage& page, Action, PanelConfirmRequest) const {
    return placeholder(
        page.title([](std::string_view id) { return std::string(id); }),
        [shared = panelModel_] { shared->setPanelPage(ZentrovaModel::parentPage(shared->panelPage())); });
}

Node ShellPanelPages::statusScreen(Binding<bool>) const {
    auto shared = panelModel_;
    return Component([shared](const Environment& env) -> Node {
        const auto palette = MenuBarPalette::forEnvironment(env);
        std::vector<Node> rows{Text(shared->statusTitle())
                                   .font(13, FontWeight::medium)
                                   .foreground(MBKitColors::primaryText(palette))
                                   .accessibilityIdentifier(ShellPlaceholderView::statusIdentifier)};
        if (auto problem = shared->daemonProblem())
            rows.push_back(Text(*problem)
                               .font(12)
                               .foreground(MBKitColors::secondaryText(palette))
                               .lineLimit(std::nullopt)
                               .accessibilityIdentifier(ShellPlaceholderView::problemIdentifier));
        return VStack(HorizontalAlignment::leading, 8, std::move(rows))
            .frame(fillingWidth())
            .accessibilityIdentifier(placeholderIdentifier);
    });
}

Node ShellPanelPages::environmentCheck(Action, Action) const {
    return placeholder(AppResources::tr("环境检查"),
                       [shared = panelModel_] { shared->selectScreen(PanelScreen::status); });
}

Node ShellPanelPages::setupScreen(Action onBack) const {
    return placeholder(AppResources::tr("智能体"), std::move(onBack));
}

Node ShellPanelPages::permissionsScreen(Action onBack) const {
    return placeholder(AppResources::tr("权限"), std::move(onBack));
}

Node ShellPanelPages::brandTile(double size) const {
    // The product's monogram on the black tile until the brand mark arrives.
    return Text("ZV")
        .font(size * 0.34, FontWeight::heavy)
        .foreground(Color::white())
        .frame(size, size)
        .background(RoundedRectangle(size * 0.28).fill(Color::black()))
        .overlay(RoundedRectangle(size * 0.28).stroke(Color::role(ColorRole::label).opacity(0.08), 1));
}

ViewBody ShellPanelViews::panel(ShellModel& model, PanelRoutes routes) {
    auto panel = makePanelView(model, routes);
    return [panel](const Environment& env) { return panel.body(env); };
}

ViewBody ShellPanelViews::fallbackWindow(ShellModel& model, std::shared_ptr<const FallbackShowing> showing,
                                         PanelRoutes routes) {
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
            made->view = PanelWindowView::make(panel.model, showing->iconReachable, panel, environmentCheck);
        }
        return made->view->body(env);
    };
}

} // namespace zentrova::app
