/*
 * Builds the panel's node tree from the shared model and turns clicks and drops in it back into
 * model calls. The body stacks the main content, the settings, environment and error banners, and
 * a footer; the main content is a page once credentials exist and setup is done, else one of the
 * four screens. Actions that need consent go through one shared slot, pendingConfirm: a button
 * sets it, the next evaluation shows it as an alert, and the alert's confirming button runs the
 * model call. System and permission state is refreshed when the panel appears or the application
 * turns active, and a keyed task polls permissions on the status screen. Handlers capture the
 * model pointer or a copy of the view, because they run after the evaluation that made them has
 * returned.
 */
#include "app/UI/Panel/ZentrovaPanelView.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/Transfers/PhoneFileSendController.hpp"
#include "app/UI/Kit/MBKitColors.hpp"
#include "app/UI/Kit/MBPageHeader.hpp"
#include "app/UI/Panel/MenuBarFallback.hpp"
#include "app/UI/Panel/PanelFooterView.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/ui/Task.hpp"
#include "platform/ui/Views.hpp"

#include <boost/asio/post.hpp>

#include <limits>
#include <stdexcept>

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

// Sets only the upper bound; every other field keeps its FlexFrame default.
FlexFrame atMostHigh(double height) {
    FlexFrame frame;
    frame.maxHeight = height;
    return frame;
}

Color panelBackground(bool dark) {
    return dark ? Color::rgb(0.12, 0.12, 0.135) : Color::white();
}

// The key goes into both the node id and the accessibility identifier of a screen, so two screens
// must not share one. There is no default case, so a compiler that checks enum switches can point
// out a new enumerator.
const char* screenKey(PanelScreen screen) {
    switch (screen) {
    case PanelScreen::status:
        return "status";
    case PanelScreen::setup:
        return "setup";
    case PanelScreen::agents:
        return "agents";
    case PanelScreen::permissions:
        return "permissions";
    }
    // Reached only for a value outside the enumerators above; the id would then be a bare
    // "screen.".
    return "";
}

// Gives each page the text that tells it apart in the node id; pageContent relies on a changed key
// to replace one page with another.
std::string pageKey(const PanelPage& page) {
    using Case = PanelPage::Case;
    switch (page.page()) {
    case Case::home:
        return "home";
    case Case::sendFiles:
        return "sendFiles";
    case Case::settings:
        return "settings";
    case Case::boundPhone:
        return "boundPhone";
    case Case::fileAccess:
        return "fileAccess";
    case Case::permissions:
        return "permissions";
    case Case::mirrorExclusions:
        return "mirrorExclusions";
    case Case::environment:
        return "environment";
    case Case::agents:
        return "agents";
    case Case::agentDetail:
        // The agent is part of the key, so going from agent "a" to agent "b" changes the id from
        // "page.agentDetail.a" to "page.agentDetail.b" and counts as a new page, not as an update
        // of the same one.
        return "agentDetail." + page.agentID();
    case Case::advanced:
        return "advanced";
    case Case::devices:
        return "devices";
    }
    return "";
}

/// The page at its natural height when that fits, else the same page scrolling without indicators;
/// never taller than the panel allows.
Node scrolling(Node page) {
    // The page is needed twice, once plain and once inside the scroll view. The copy has to be
    // taken before the list below, whose first element moves the original away.
    Node copy = page;
    return ViewThatFits(Axis::vertical, {std::move(page), ScrollView(std::move(copy), Axis::vertical, false)})
        .frame(atMostHigh(ZentrovaPanelView::maximumPageHeight));
}

// Gives the idle key a task of the same type as the polling loop, one that ends as soon as it
// runs.
platform::Async<void> finishedPoll() {
    co_return;
}

} // namespace

/// Every few seconds while the task runs; the view is a copy kept in the coroutine's frame.
platform::Async<void> ZentrovaPanelView::pollPermissionsLoop(ZentrovaPanelView view,
                                                             platform::Sleeper& sleeper) {
    // The loop has no exit condition of its own; it stops when the task that drives it is torn
    // down or the sleep throws.
    while (true) {
        // Sleeps before the first check, since refreshForShowing already refreshes the permissions
        // when the panel appears.
        co_await sleeper.sleep(permissionPollInterval);
        // The copied view shares the model by pointer, so each tick sees the current screen and
        // access state. The argument is a constant true: body starts this loop on the panel being
        // visible, not on the application being active.
        view.pollPermissions(true);
    }
}

// The single test that chooses between pages and screens; the drop handling, the environment
// banner's target and the footer follow it too. It is false for a null model, so a caller that
// gets true may use the model without another check.
bool ZentrovaPanelView::isDashboardMode() const {
    return model && model->credentialsExist() && !model->needsSetup();
}

// Runs an action the user has already confirmed; confirmationAlert calls it from the confirming
// button. Unbinding and logging out both end in signOutThisMac and differ in its argument, false
// for the first and true for the second.
void ZentrovaPanelView::perform(PanelConfirm confirm) const {
    if (!model)
        return;
    switch (confirm.value()) {
    case PanelConfirm::unbind:
        model->signOutThisMac(false);
        return;
    case PanelConfirm::restartDaemon:
        model->restartDaemon();
        return;
    case PanelConfirm::stopDaemon:
        model->stopDaemon();
        return;
    case PanelConfirm::purgeMirror:
        model->purgeTerminalMirrors();
        return;
    // The one case that needs mainExecutor. Without it the call throws before anything is queued,
    // so the sign-out never runs inside the alert's own turn.
    case PanelConfirm::logoutAccount: {
        // In a turn of its own: the alert that asked is dismissed first.
        if (!mainExecutor)
            throw std::invalid_argument("ZentrovaPanelView: no main executor for the sign-out");
        // The queued handler holds a weak reference, so it does not keep the model alive; if the
        // model is gone by the time it runs, nothing happens.
        std::weak_ptr<PanelShellModel> weak = model;
        // post never runs the handler inside the call itself, which is what puts the sign-out in a
        // later turn.
        boost::asio::post(*mainExecutor, [weak] {
            if (auto m = weak.lock())
                m->signOutThisMac(true);
        });
        return;
    }
    case PanelConfirm::repairSettings:
        model->repairDamagedSettings();
        return;
    }
}

// Returns true only when the sender has accepted the items. The drop target is attached in both
// modes, so the mode test here is what turns a drop away during setup or while signed out.
bool ZentrovaPanelView::takeDrop(std::vector<DroppedItem> items) const {
    if (!isDashboardMode())
        return false;
    const auto sender = model->phoneSender();
    if (!sender)
        return false;
    if (!sender->handleDrop(std::move(items)))
        return false;
    // The page changes only after the sender has accepted, so a refused drop leaves the user on
    // the page they were on.
    model->setPanelPage(PanelPage(PanelPage::Case::sendFiles));
    return true;
}

// Can run twice for one opening, once on appearing and again if the application then becomes
// active, so the three model calls must bear being repeated.
void ZentrovaPanelView::refreshForShowing() const {
    if (!model)
        return;
    model->refreshSystemState();
    model->refreshPermissions(false);
    model->measureServerLatency();
}

// One tick of the poll. Once full disk access is granted, or the user has left the status screen,
// the tick returns without asking the model to refresh anything.
void ZentrovaPanelView::pollPermissions(bool applicationActive) const {
    if (model && applicationActive && model->screen() == PanelScreen::status &&
        !model->fullDiskAccessGranted())
        model->refreshPermissions(false);
}

// Hands pages a way to ask for a confirmation without running anything. There is one slot, so a
// second request replaces the first.
PanelConfirmRequest ZentrovaPanelView::confirmRequest() const {
    auto pending = pendingConfirm;
    return [pending](PanelConfirm confirm) { pending.set(confirm); };
}

Alert ZentrovaPanelView::confirmationAlert(PanelConfirm confirm) const {
    // The alert's button may be pressed after this view value is gone, so it keeps a copy that
    // carries the model and the executor perform needs.
    auto self = *this;
    auto pending = pendingConfirm;
    // Every way the alert closes clears the pending confirmation; only the confirming button runs it.
    return confirm.alert([self, confirm] { self.perform(confirm); },
                         [pending] { pending.set(std::nullopt); });
}

Node ZentrovaPanelView::header(const Environment& env) const {
    const auto palette = MenuBarPalette::forEnvironment(env);
    // Orange also remains for a signed-in panel whose daemon is neither running nor external. The
    // tests below go in order of precedence: setup first, then missing credentials, then the
    // daemon, so a signed-out panel shows the secondary colour even while the daemon runs.
    Color dot = Color::role(ColorRole::orange);
    if (model->needsSetup())
        dot = Color::role(ColorRole::orange);
    else if (!model->credentialsExist())
        dot = Color::role(ColorRole::secondaryLabel);
    else if (const auto state = model->daemonState();
             state.is(DaemonState::Kind::running) || state.is(DaemonState::Kind::external))
        dot = Color::role(ColorRole::green);
    const auto message = model->statusMessage();
    // A non-empty status message takes the place of the title; the two are not shown together.
    const auto status = message.empty() ? model->statusTitle() : message;
    std::vector<Node> row{
        pages ? pages->brandTile(32).accessibilityHidden() : Node(),
        VStack(HorizontalAlignment::leading, 2,
               {
                   Text("Zentrova").font(12, FontWeight::bold).foreground(MBKitColors::primaryText(palette)),
                   HStack(VerticalAlignment::center, 5,
                          {
                              Circle().fill(dot).frame(6, 6).accessibilityHidden(),
                              Text(status)
                                  .font(10, FontWeight::medium)
                                  .foreground(MBKitColors::secondaryText(palette))
                                  .lineLimit(1),
                          })
                       .accessibilityElement(AccessibilityChildren::combine),
               }),
        Spacer(6),
    };
    // Appended after the spacer, so the spinner sits at the trailing end and the tile and texts
    // keep their places when work starts or stops.
    if (model->isWorking())
        row.push_back(ProgressView()
                          .controlSize(ControlSize::small)
                          .accessibilityLabel(AppResources::tr("处理中"))
                          .accessibilityIdentifier(progressIdentifier));
    return HStack(VerticalAlignment::center, 10, std::move(row))
        .padding(12)
        .frame(fillingWidth())
        .background(RoundedRectangle(14).fill(MBKitColors::cardFill(palette)))
        .accessibilityIdentifier(headerIdentifier);
}

// Chooses the content while setup is needed or credentials are missing. The three screens other
// than status get toStatus as their way back.
Node ZentrovaPanelView::screenContent(const Environment& env) const {
    auto shared = model;
    auto toStatus = [shared] { shared->selectScreen(PanelScreen::status); };
    const auto screen = model->screen();
    Node content;
    switch (screen) {
    case PanelScreen::status: {
        auto pending = pendingConfirm;
        // Presents the shared slot as a plain bool. With restartDaemon pending it reads false
        // although the slot is filled; writing false empties the slot whatever it holds.
        Binding<bool> unbind(
            [pending] { return pending.get() == std::optional<PanelConfirm>(PanelConfirm::unbind); },
            [pending](bool on) {
                if (on)
                    pending.set(PanelConfirm::unbind);
                else
                    pending.set(std::nullopt);
            });
        content = VStack(HorizontalAlignment::center, 12, {header(env), pages->statusScreen(unbind)});
        break;
    }
    case PanelScreen::setup:
        // The check is opened from the "…" menu over the status screen, and goes back to it as the
        // agents and permissions screens do.
        content = VStack(
            HorizontalAlignment::center, 12,
            {header(env),
             Node(MBPageHeader{AppResources::tr("环境检查"), MenuBarPalette::forEnvironment(env), toStatus}),
             ScrollView(pages->environmentCheck(onOpenOnboarding,
                                                [shared] { shared->selectScreen(PanelScreen::agents); }),
                        Axis::vertical, true)});
        break;
    case PanelScreen::agents:
        content = VStack(HorizontalAlignment::center, 12, {header(env), pages->setupScreen(toStatus)});
        break;
    case PanelScreen::permissions:
        // This screen has no header and its own height limit; body leaves out the footer for it as
        // well.
        content = ScrollView(pages->permissionsScreen(toStatus), Axis::vertical, true)
                      .frame(atMostHigh(maximumPermissionsHeight));
        break;
    }
    // The id changes with the screen, so a switch replaces the node and the opacity transition
    // applies; the timing comes from mainContent.
    return Group({std::move(content)})
        .transition(Transition::opacity())
        .id(std::string("screen.") + screenKey(screen))
        .accessibilityIdentifier(std::string("zentrova.panel.screen.") + screenKey(screen));
}

// Chooses the content in dashboard mode. Home is placed as it is, while the other pages go through
// scrolling and so are held to the maximum page height.
Node ZentrovaPanelView::pageContent(const Environment&) const {
    auto shared = model;
    const auto page = model->panelPage();
    const auto confirm = confirmRequest();
    Node content;
    switch (page.page()) {
    case PanelPage::Case::home: {
        PanelHomeActions actions;
        actions.sendFiles = [shared] { shared->setPanelPage(PanelPage(PanelPage::Case::sendFiles)); };
        actions.settings = [shared] { shared->setPanelPage(PanelPage(PanelPage::Case::settings)); };
        actions.openSessions = onOpenSessions;
        if (onOpenUsagePanel) {
            actions.openUsagePanel = onOpenUsagePanel;
        } else {
            // Captured as a raw pointer, so a centre that was handed in must outlive the button.
            // Null is resolved when the button is pressed, by falling back to the default centre.
            auto* center = notifications;
            actions.openUsagePanel = [center] {
                (center != nullptr ? *center : platform::NotificationCenter::defaultCenter())
                    .post(openUsagePanelNotification);
            };
        }
        actions.logoutAccount = [confirm] { confirm(PanelConfirm::logoutAccount); };
        content = pages->home(actions);
        break;
    }
    case PanelPage::Case::sendFiles:
        content = scrolling(pages->sendFiles());
        break;
    case PanelPage::Case::settings:
        content = scrolling(pages->settings(onOpenOnboarding, confirm));
        break;
    // The remaining pages share one factory, which gets the whole page value because an agent's
    // detail page also carries the agent's id.
    default:
        content = scrolling(pages->subPage(page, onOpenOnboarding, confirm));
        break;
    }
    // Home comes in from the leading edge and leaves to the trailing one; every other page the other
    // way round.
    const auto edge =
        page.page() == PanelPage::Case::home ? Transition::From::leading : Transition::From::trailing;
    return Group({std::move(content)})
        .transition(Transition::push(edge))
        .id("page." + pageKey(page))
        .accessibilityIdentifier("zentrova.panel.page." + pageKey(page));
}

// Attaches the animation outside the content whose id changes, so it covers the old and the new
// content alike. With reduced motion the optional stays empty and no animation is given.
Node ZentrovaPanelView::mainContent(const Environment& env) const {
    const bool reduce = env.reduceMotion;
    if (isDashboardMode()) {
        std::optional<Animation> pageAnimation;
        if (!reduce)
            pageAnimation = Animation::spring(std::chrono::milliseconds(280), 1);
        return Group({pageContent(env)}).animation(pageAnimation).accessibilityIdentifier(contentIdentifier);
    }
    std::optional<Animation> screenAnimation;
    if (!reduce)
        screenAnimation = Animation::easeInOut(std::chrono::milliseconds(180));
    return Group({screenContent(env)}).animation(screenAnimation).accessibilityIdentifier(contentIdentifier);
}

Node ZentrovaPanelView::environmentBanner(std::size_t count) const {
    auto shared = model;
    // Read when the banner is built and kept by the button: panelPage is what the dashboard
    // displays, screen is what the other mode displays, so the press must set the one in use.
    const bool dashboard = isDashboardMode();
    const auto orange = Color::role(ColorRole::orange);
    // The cast makes the argument match the 64-bit %lld in the text; a count of 3 yields "3 项需要处理
    // · 环境检查".
    auto label =
        HStack(VerticalAlignment::center, 6,
               {
                   Symbol("stethoscope"),
                   Text(AppResources::tr("%lld 项需要处理 · 环境检查", {static_cast<std::int64_t>(count)})),
               })
            .font(Font::caption())
            .foreground(orange)
            .frame(fillingWidth())
            .padding(10)
            .background(RoundedRectangle(8).fill(orange.opacity(0.1)));
    return Button(
               [shared, dashboard] {
                   if (dashboard)
                       shared->setPanelPage(PanelPage(PanelPage::Case::environment));
                   else
                       shared->selectScreen(PanelScreen::setup);
               },
               std::move(label))
        .accessibilityIdentifier(environmentBannerIdentifier);
}

// Shows the message exactly as given, so the caller must redact it first, as body does. The text
// has no line limit and fills the width, so a long error wraps and the close button stays at the
// trailing edge.
Node ZentrovaPanelView::errorBanner(const std::string& message, const Environment& env) const {
    const auto palette = MenuBarPalette::forEnvironment(env);
    const auto amber = MBKitColors::warningText(palette);
    auto shared = model;
    return HStack(
               VerticalAlignment::top, 8,
               {
                   Symbol("exclamationmark.triangle.fill").font(12).foreground(amber).accessibilityHidden(),
                   Text(message)
                       .font(11)
                       .foreground(MBKitColors::primaryText(palette))
                       .lineLimit(std::nullopt)
                       .frame(fillingWidth()),
                   Button([shared] { shared->clearError(); }, Text(AppResources::tr("关闭")))
                       .font(10)
                       .foreground(MBKitColors::secondaryText(palette))
                       .accessibilityIdentifier(errorCloseIdentifier),
               })
        .padding(10)
        .background(RoundedRectangle(12).fill(amber.opacity(0.12)))
        .accessibilityElement(AccessibilityChildren::combine)
        .accessibilityIdentifier(errorBannerIdentifier);
}

// Drawing only: it takes no part in accepting the drop, and it is hidden from accessibility.
Node ZentrovaPanelView::dropOverlay(const Environment& env) const {
    const auto accent = MBKitColors::accent(MenuBarPalette::forEnvironment(env));
    return ZStack({
                      RoundedRectangle(14).fill(accent.opacity(0.08)),
                      RoundedRectangle(14).stroke(accent, 2),
                      Text(AppResources::tr("松开，把文件发到手机")).font(13, FontWeight::semibold),
                  })
        .padding(6)
        .accessibilityHidden()
        .accessibilityIdentifier(dropOverlayIdentifier);
}

Node ZentrovaPanelView::body(const Environment& env) const {
    // Must come first: nearly everything below uses the model or the page factory without checking
    // it again.
    if (!model || !pages)
        return Node();
    const bool dashboard = isDashboardMode();
    std::vector<Node> column{mainContent(env)};
    // Repairing goes through the pending confirmation, while revealing the file runs at once
    // because it changes no settings.
    if (const auto health = model->settingsHealth(); health.kind == SettingsFileHealth::Kind::damaged) {
        auto pending = pendingConfirm;
        auto shared = model;
        column.push_back(Node(SettingsCorruptBanner{
            health.damage, [pending] { pending.set(PanelConfirm::repairSettings); },
            [shared](const std::filesystem::path& file) { shared->revealInFileManager(file); }}));
    }
    // In dashboard mode the banner shows on the home page alone; in the other mode it may show on
    // any screen once credentials exist. With two items open, the settings page shows none and
    // home shows the banner.
    if (const auto count = model->environmentNeedsActionCount();
        model->credentialsExist() && count > 0 &&
        (!dashboard || model->panelPage().page() == PanelPage::Case::home))
        column.push_back(environmentBanner(count));
    // Addresses are redacted here, before the text reaches a node.
    if (const auto error = model->errorMessage())
        column.push_back(errorBanner(model->redactingAddresses(*error), env));
    if (!dashboard && model->screen() != PanelScreen::permissions) {
        auto pending = pendingConfirm;
        column.push_back(Node(PanelFooterView{
            model, onOpenOnboarding, [pending](PanelConfirm confirm) { pending.set(confirm); }, onQuit}));
    }

    // The handlers below stay in the node tree after this call returns, so they hold a copy of the
    // view instead of this.
    auto self = *this;
    const bool active = env.window.applicationActive;
    // Only while the panel is seen: a hidden panel's tree stays built, and its poll would wake the
    // application every few seconds for nobody.
    const bool polls = env.window.visible && model->screen() == PanelScreen::status && sleeper != nullptr;
    auto* wait = sleeper;
    // The key decides whether the running task is kept: repeated evaluations with "poll" leave the
    // loop and its sleep alone, and a change to "idle" replaces it. The sleeper is dereferenced
    // only when polls is true, which already implies it is not null.
    KeyedTask poll{polls ? "poll" : "idle",
                   [self, polls, wait] { return polls ? pollPermissionsLoop(self, *wait) : finishedPoll(); }};

    // Derived afresh from the slot on each evaluation, so setting the slot brings the alert up and
    // clearing it takes the alert away.
    std::optional<Alert> alert;
    if (const auto confirm = pendingConfirm.get())
        alert = confirmationAlert(*confirm);

    Node panel = VStack(HorizontalAlignment::center, 12, std::move(column))
                     .padding(EdgeInsets{14, 16, 14, 16})
                     .frame(width, std::nullopt, Alignment::top())
                     .background(Rectangle().fill(panelBackground(env.dark())));
    // Repeats the conditions takeDrop tests before it calls the sender, so the invitation to drop
    // is not shown where the drop would be refused for lack of dashboard mode or a sender.
    if (dropTargeted.get() && dashboard && model->phoneSender())
        panel = std::move(panel).overlay(dropOverlay(env));
    return std::move(panel)
        .onDrop(DropTarget{[self](std::vector<DroppedItem> items) { return self.takeDrop(std::move(items)); },
                           dropTargeted.binding()})
        .alert(std::move(alert))
        .onAppear([self] { self.refreshForShowing(); })
        .onChange(active ? "active" : "inactive",
                  [self, active] {
                      // The value changes when the application turns inactive too, and that change
                      // needs no refresh.
                      if (active)
                          self.refreshForShowing();
                  })
        .task(std::move(poll))
        .accessibilityIdentifier(identifier);
}

} // namespace zentrova::app
