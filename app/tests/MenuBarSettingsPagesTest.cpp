// The settings page and its sub-pages as trees over a central model in a test data home: rows by
// state, the switches passing or flipping their value, the inject switch's consent through the
// landed controller, the confirmations' table, and the sub-pages' contents, actions and appear
// actions (the devices page against a scripted account service).

#include "app/UI/Panel/MenuBarSettingsPages.hpp"

#include "app/Inject/Service/TerminalInjectController.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/Mirror/Controller/MirrorEngineControl.hpp"
#include "app/Mirror/Controller/MirrorSettingsBox.hpp"
#include "app/Mirror/Controller/TerminalMirrorController.hpp"
#include "app/UI/Kit/MBKitColors.hpp"
#include "app/UI/Kit/MBPageHeader.hpp"
#include "app/UI/Kit/MBRow.hpp"
#include "app/UI/Kit/MBToggleRow.hpp"
#include "app/UI/Login/DevicesPage.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"
#include "kit/Auth/AccountCapabilities.hpp"
#include "kit/Auth/AccountDevice.hpp"
#include "kit/Auth/AccountProfile.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/ui/ViewInspector.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/qt/HostedView.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/UnscriptedAccountAPI.hpp"

#include <gtest/gtest.h>

#include <filesystem>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace settings_pages_test {

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using zentrova::ui::ViewInspector;
using Page = PanelPage::Case;
using platform::Async;

/// A mirror engine that does nothing.
class QuietMirrorEngine final : public MirrorEngineControl {
public:
    // With nothing awaited in the body, the coroutine ends without waiting for anything, so a
    // controller that awaits an engine call moves straight on and the tests see just the
    // controller's own state.
    Async<void> start(std::chrono::milliseconds) override { co_return; }
    Async<void> stop() override { co_return; }
    Async<void> stopAndEndRunning() override { co_return; }
    Async<void> tick() override { co_return; }
    Async<MirrorPurgeResult> purgeAll(std::optional<UsageAccountContext>) override {
        co_return MirrorPurgeResult{};
    }
    Async<std::vector<std::string>> runningPeltoSessionIds() override {
        co_return std::vector<std::string>{};
    }
    Async<TerminalMirrorStatus> status() override { co_return TerminalMirrorStatus{}; }
};

// Takes the place of the controller's openStatus service in addMirror; starting and stopping it
// has no effect.
class QuietMirrorService final : public MirrorServiceControl {
public:
    Async<void> start() override { co_return; }
    Async<void> stop() override { co_return; }
};

// Lets the inject controller switch on and off without a real service behind it. The capability it
// is asked to publish is dropped, so the switch tests look at the controller's flag and the stored
// value instead.
class QuietInjectService final : public TerminalInjectController::Service {
public:
    Async<void> start() override { co_return; }
    Async<void> stop() override { co_return; }
    Async<void> publishCapability(bool) override { co_return; }
};

/// The account service of the devices model: capability, profile, the list, sign-outs.
class DevicesAccount final : public zentrova::testing::UnscriptedAccountAPI {
public:
    // The answer that capabilities() gives. It is true from the start, so running the settings
    // page's task turns the devices row on.
    bool login = true;
    // Counts the calls of devices(), which is how a test tells a fresh load from a list that was
    // merely kept.
    int loads = 0;
    // The account's state, shared by the calls below: devices() returns a copy of it and
    // revokeDevice() erases from it, so a sign-out shows up in the next load but does not change
    // lists already handed out.
    std::vector<kit::AccountDevice> list;
    Async<kit::AccountCapabilities> capabilities() override {
        kit::AccountCapabilities c;
        c.login = login;
        co_return c;
    }
    // The id matches "Desk" in deskAndPhone(). This match is what lets the devices page mark that
    // row as this computer.
    Async<kit::AccountProfile> me(std::string) override {
        kit::AccountProfile p;
        p.deviceId = "m1";
        co_return p;
    }
    Async<std::vector<kit::AccountDevice>> devices(std::string) override {
        ++loads;
        co_return list;
    }
    // Erasing by id succeeds quietly when no device has it, and the list is then unchanged.
    Async<void> revokeDevice(std::string, std::string id) override {
        std::erase_if(list, [&](const kit::AccountDevice& d) { return d.id == id; });
        co_return;
    }
};

/// This computer ("Desk", m1) and a phone ("Phone", p1), the phone first.
std::vector<kit::AccountDevice> deskAndPhone() {
    kit::AccountDevice mine;
    mine.id = "m1";
    mine.name = "Desk";
    mine.kind = "mac_app";
    kit::AccountDevice phone;
    phone.id = "p1";
    phone.name = "Phone";
    phone.kind = "phone";
    // The order counts for the render test, which sets the last-seen time on list[0] and so on the
    // phone.
    return {phone, mine};
}

// A model world plus what the settings pages hand to the outside: confirmations asked for, the
// login settings opened, the consent question. A new world has no mirror, inject or devices part;
// the add methods install them one by one, so a test chooses which rows can exist. The callbacks
// capture this object, so it must outlive the views built from it.
struct SettingsWorld {
    ModelWorld w;
    std::vector<PanelConfirm> confirms;
    int loginSettingsOpened = 0;
    int consentAsked = 0;
    // Read when the question is asked, not when the controller is made, so a test can refuse the
    // first time and allow the second.
    bool consentAllows = false;
    std::shared_ptr<DevicesAccount> account = std::make_shared<DevicesAccount>();

    ZentrovaModel& model() { return *w.model; }

    // Builds a new view on each call, over the same model. Tests that unfold the terminal options
    // keep one view in a variable and rebuild the inspector around it.
    MenuBarSettingsView settings() {
        MenuBarSettingsView view{w.model};
        view.confirm = [this](PanelConfirm c) { confirms.push_back(c); };
        view.openLoginItemSettings = [this] { ++loginSettingsOpened; };
        return view;
    }
    // The page shown is the argument, not the model's current panel page. A test that follows the
    // back button therefore sets the model's page itself.
    MenuBarSubPageView subPage(PanelPage page, MenuBarSubPageEmbeds embeds = {}) {
        MenuBarSubPageView view{std::move(page), w.model};
        view.confirm = [this](PanelConfirm c) { confirms.push_back(c); };
        view.embeds = std::move(embeds);
        return view;
    }
    /// A mirror controller over quiet engines, from stored choices.
    void addMirror(bool enabled, std::vector<std::string> excluded) {
        // The choices go into the defaults before the controller is made, because it takes its
        // starting state from there.
        platform::DefaultsValue::Array paths;
        for (const auto& path : excluded)
            paths.emplace_back(path);
        w.defaults->set(TerminalMirrorController::enabledKey, enabled);
        w.defaults->set(TerminalMirrorController::excludedKey, platform::DefaultsValue(paths));
        TerminalMirrorController::Parts p;
        p.defaults = w.defaults;
        p.box = std::make_shared<MirrorSettingsBox>();
        p.claude = std::make_shared<QuietMirrorEngine>();
        p.codex = std::make_shared<QuietMirrorEngine>();
        p.dsh = std::make_shared<QuietMirrorEngine>();
        p.openStatus = std::make_shared<QuietMirrorService>();
        p.publishNotify = [](bool, bool) -> Async<void> { co_return; };
        p.disconnectPresence = []() -> Async<void> { co_return; };
        p.credentialsBound = [] { return false; };
        p.stateDirectory = w.home.path() / "mirror";
        // Work that the controller sends to its main executor lands in the test's queue and runs
        // when that queue is drained, on the test's own thread of events. The clock and the
        // sleeper come from the same world, so time stays under the test's control.
        p.mainExecutor = ModelWorld::queue().executor();
        p.clock = w.clock;
        p.sleeper = w.sleeper;
        // Once the model holds a controller, the settings page gains the exclusions row, and the
        // unfolded terminal block gains the mirror switch.
        ZentrovaModelTestPeer::terminalMirror(model()).set(TerminalMirrorController::make(std::move(p)));
    }
    // Unlike addMirror, this stores no choice beforehand, so the controller starts switched off
    // and the first tap on its switch is a request to turn it on.
    void addInject() {
        TerminalInjectController::Configuration c;
        c.defaults = w.defaults;
        c.credentialsBound = [] { return false; };
        c.stateDirectory = w.home.path() / "inject";
        c.pool = platform::Runtime::pool();
        // Counts the question and answers it within the same call. There is no dialog to wait for,
        // but the outcome may still need the queue drained before it shows.
        c.confirm = [this](const std::function<void(bool)>& answered) {
            ++consentAsked;
            answered(consentAllows);
        };
        // The parts offered to the service are ignored. The conversion to the base pointer fixes
        // the lambda's return type, which would otherwise be a pointer to the quiet class.
        c.makeService = [](TerminalInjectController::ServiceParts) {
            return std::shared_ptr<TerminalInjectController::Service>(std::make_shared<QuietInjectService>());
        };
        ZentrovaModelTestPeer::terminalInject(model()).set(
            TerminalInjectController::make(std::move(c), ModelWorld::queue().executor()));
    }
    void addDevices(bool capability) {
        // The devices model talks to the shared account with a fixed token, so a test can change
        // account->list later and see the change at the next load.
        ZentrovaModelTestPeer::devicesModel(model()) =
            std::make_shared<DevicesModel>(account, [] { return std::optional<std::string>("tok"); });
        // Set by hand, so the row can be tested in either state without running the request that
        // normally finds it out.
        model().devicesModel()->capabilityOn.set(capability);
    }
};

// Rows and switches take their prefix from different classes. Use the helper that fits the kind:
// with the wrong one, a check that something is absent could pass without testing anything.
std::string rowID(const std::string& id) {
    return std::string(MBRow::identifierPrefix) + id;
}
std::string toggleID(const std::string& id) {
    return std::string(MBToggleRow::identifierPrefix) + id;
}

TEST(PanelConfirmTest, IdsTextsAndRolesOfEveryCase) {
    struct Case {
        PanelConfirm confirm;
        const char* id;
        const char* title;
        std::string button; // as shown
        ui::ButtonRole role;
    };
    // The title is a key that the loop translates, while the button is stored already translated,
    // because the logout button comes from the account table and the others from the default one.
    // Restart and repair have no special role; the four that end or delete something are
    // destructive.
    const Case cases[] = {
        {PanelConfirm::unbind, "unbind", "解除绑定？", AppResources::tr("解除绑定"),
         ui::ButtonRole::destructive},
        {PanelConfirm::restartDaemon, "restart", "重启后台服务？", AppResources::tr("重启"),
         ui::ButtonRole::none},
        {PanelConfirm::stopDaemon, "stop", "停止后台服务？", AppResources::tr("停止"),
         ui::ButtonRole::destructive},
        {PanelConfirm::purgeMirror, "purge", "删除已上传的终端会话？", AppResources::tr("删除并关闭同步"),
         ui::ButtonRole::destructive},
        {PanelConfirm::logoutAccount, "logout-account", "退出登录？",
         AppResources::trIn(AppResources::accountTable, "退出"), ui::ButtonRole::destructive},
        {PanelConfirm::repairSettings, "repair-settings", "修复设置文件？", AppResources::tr("修复并重启"),
         ui::ButtonRole::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.confirm.id(), c.id);
        EXPECT_EQ(c.confirm.title(), AppResources::tr(c.title));
        EXPECT_EQ(c.confirm.buttonTitle(), c.button);
        EXPECT_EQ(c.confirm.confirmRole(), c.role) << c.id;
        EXPECT_FALSE(c.confirm.message().empty());
        int confirmed = 0;
        int dismissed = 0;
        // The two counters keep the paths apart. After running the confirm button's action once
        // and the dismiss callback once, both stand at 1, so neither path triggers the other.
        const auto alert = c.confirm.alert([&] { ++confirmed; }, [&] { ++dismissed; });
        // Asserted, since the next lines index both buttons: cancel comes first, the confirming
        // one second.
        ASSERT_EQ(alert.buttons.size(), 2u);
        EXPECT_EQ(alert.buttons[0].title, AppResources::tr("取消"));
        EXPECT_EQ(alert.buttons[0].role, ui::ButtonRole::cancel);
        EXPECT_EQ(alert.buttons[1].title, c.confirm.buttonTitle());
        EXPECT_EQ(alert.buttons[1].role, c.role);
        alert.buttons[1].action();
        alert.onDismiss();
        EXPECT_EQ(confirmed, 1);
        EXPECT_EQ(dismissed, 1);
    }
    EXPECT_EQ(PanelConfirm(PanelConfirm::unbind).message(),
              AppResources::tr("将清除本机的 %@ 登录信息并停止后台服务。", {"Zentrova"}));
    // A confirmation is nothing but its case, so it fits in one byte and carries no text or state
    // of its own; the wording is looked up from the case.
    EXPECT_EQ(sizeof(PanelConfirm), 1u);
    EXPECT_NE(std::hash<PanelConfirm>{}(PanelConfirm::unbind),
              std::hash<PanelConfirm>{}(PanelConfirm::stopDaemon));
}

TEST(MenuBarSettingsViewTest, RowsFollowTheServicesThatExist) {
    // A world without optional parts: the rows tied to devices, inject, mirroring or the shell
    // integration must be absent, while the rows and switches listed at the end of the block do
    // not depend on them.
    SettingsWorld s;
    {
        ViewInspector page(ui::Node(s.settings()));
        EXPECT_TRUE(page.find(MenuBarSettingsView::identifier));
        EXPECT_TRUE(page.find(rowID("bound")));
        EXPECT_FALSE(page.find(rowID("devices")));
        EXPECT_FALSE(page.find(toggleID("inject")));
        EXPECT_FALSE(page.find(MenuBarSettingsView::terminalOptionsIdentifier));
        EXPECT_FALSE(page.find(rowID("exclusions")));
        EXPECT_FALSE(page.find(rowID("onboarding"))) << "never offered in a test runner";
        for (const char* id : {"fileaccess", "permissions", "agents", "environment", "logs", "advanced"})
            EXPECT_TRUE(page.find(rowID(id))) << id;
        for (const char* id : {"usage", "usage-projects", "sleep", "login"})
            EXPECT_TRUE(page.find(toggleID(id))) << id;
    }
    // The devices row follows the capability, and the page's task asks for it.
    s.addDevices(false);
    {
        ViewInspector page(ui::Node(s.settings()));
        EXPECT_FALSE(page.find(rowID("devices")));
        // The inspector does not run the page's task, so the test fetches it from the root element
        // and runs its body to the end on the model's queue. The account answers that login is
        // available, and that turns the capability on.
        const auto* task = page.get(MenuBarSettingsView::identifier).task();
        ASSERT_TRUE(task);
        platform::runToCompletion(ModelWorld::queue(), task->body);
    }
    EXPECT_TRUE(s.model().devicesModel()->capabilityOn.peek());
    EXPECT_TRUE(ViewInspector(ui::Node(s.settings())).find(rowID("devices")));

    // Only the shell integration: the options button unfolds the claude-sync switch alone.
    auto view = s.settings();
    // Set on the view, with neither a mirror nor an inject controller in the model. The options
    // button still appears, because there is one switch for it to unfold.
    view.hasShellIntegration = true;
    {
        ViewInspector page{ui::Node(view)};
        EXPECT_FALSE(page.find(toggleID("inject")));
        EXPECT_FALSE(page.find(toggleID("claude-sync")));
        EXPECT_TRUE(page.get(MenuBarSettingsView::terminalOptionsIdentifier).tap());
    }
    ViewInspector unfolded{ui::Node(view)};
    EXPECT_TRUE(unfolded.find(toggleID("claude-sync")));
    EXPECT_FALSE(unfolded.find(toggleID("mirror")));
    // The button stays after unfolding, since it is also the way to fold the block again.
    EXPECT_TRUE(unfolded.find(MenuBarSettingsView::terminalOptionsIdentifier));
}

TEST(MenuBarSettingsViewTest, TheTerminalBlockAndTheExclusionCount) {
    SettingsWorld s;
    s.addMirror(true, {});
    s.addInject();
    auto view = s.settings();
    {
        ViewInspector page{ui::Node(view)};
        EXPECT_TRUE(page.find(toggleID("inject")));
        EXPECT_FALSE(page.find(toggleID("mirror")));
        // The value is the last text of the row. With no excluded path it is the word for none
        // rather than a count of zero.
        EXPECT_EQ(page.get(rowID("exclusions")).texts().back(), AppResources::tr("无"));
        EXPECT_TRUE(page.get(MenuBarSettingsView::terminalOptionsIdentifier).tap());
    }
    {
        ViewInspector page{ui::Node(view)};
        EXPECT_TRUE(page.find(toggleID("mirror")));
        // The claude-sync switch depends on the shell integration, which is left unset on this
        // view, so a mirror controller alone does not bring it.
        EXPECT_FALSE(page.find(toggleID("claude-sync")));
        EXPECT_TRUE(page.get(MenuBarSettingsView::terminalOptionsIdentifier).tap());
    }
    EXPECT_FALSE(ViewInspector(ui::Node(view)).find(toggleID("mirror"))) << "folded again";

    // A second world, because the excluded paths are read from the defaults when the controller is
    // made. Three stored paths must give a count of 3.
    SettingsWorld t;
    t.addMirror(true, {"/w/a", "/w/b", "/w/c"});
    ViewInspector page(ui::Node(t.settings()));
    const auto exclusions = page.get(rowID("exclusions"));
    EXPECT_NE(
        std::find(exclusions.texts().begin(), exclusions.texts().end(), AppResources::tr("%lld 个", {3LL})),
        exclusions.texts().end());
}

TEST(MenuBarSettingsViewTest, PermissionAndFileAccessValues) {
    SettingsWorld s;
    const MenuBarPalette light{};
    auto item = [](std::string id, PermissionState state) {
        PermissionItem i;
        i.id = std::move(id);
        i.required = true;
        i.state = state;
        return i;
    };
    // The value comes as a pair: the text, and whether it needs attention. An empty snapshot
    // counts as ready.
    EXPECT_EQ(MenuBarSettingsView::permissionsValue({}), std::pair(AppResources::tr("已就绪"), false));
    // Unknown counts as pending just like denied: two denied and one unknown required items make
    // 3, and the flag turns true.
    PermissionSnapshot three{{item("fullDiskAccess", PermissionState::denied),
                              item("accessibility", PermissionState::unknown),
                              item("notifications", PermissionState::denied)}};
    EXPECT_EQ(MenuBarSettingsView::permissionsValue(three),
              std::pair(AppResources::tr("%lld 项待开启", {3LL}), true));

    ZentrovaModelTestPeer::permissions(s.model()).set(three);
    ViewInspector page(ui::Node(s.settings()));
    const auto amber = MBKitColors::warningText(light);
    // Finds the one text node in the row that shows exactly this wording and returns its colour.
    // If the wording is missing the result is empty, which differs from amber, so a wrong text
    // fails the check as surely as a wrong colour.
    auto valueColor = [&](const std::string& id, const std::string& text) {
        for (const auto& t : page.get(rowID(id)).findAll(ui::NodeKind::text))
            if (t.texts() == std::vector<std::string>{text})
                return std::optional(t.environment().foreground);
        return std::optional<ui::Color>();
    };
    EXPECT_EQ(valueColor("permissions", AppResources::tr("%lld 项待开启", {3LL})), amber);
    // The file access row looks at the full-disk item, which is denied in this snapshot, and is
    // worded apart from the count in the permissions row.
    EXPECT_EQ(valueColor("fileaccess", AppResources::tr("未授权")), amber);

    // Not needed on this desktop is not shown as granted.
    for (const auto& [state, text] :
         {std::pair(PermissionState::granted, "已授权"), std::pair(PermissionState::notNeeded, "不需要")}) {
        // Replaces the whole snapshot, so the denied items from above no longer play a part and
        // the full-disk item alone decides the row.
        ZentrovaModelTestPeer::permissions(s.model()).set(
            PermissionSnapshot{{item("fullDiskAccess", state)}});
        ViewInspector ready(ui::Node(s.settings()));
        const auto fileRow = ready.get(rowID("fileaccess")).texts();
        EXPECT_NE(std::find(fileRow.begin(), fileRow.end(), AppResources::tr(text)), fileRow.end())
            << "in force: " << static_cast<int>(state);
        EXPECT_EQ(std::find(fileRow.begin(), fileRow.end(), AppResources::tr("未授权")), fileRow.end());
        if (state == PermissionState::notNeeded) {
            EXPECT_EQ(std::find(fileRow.begin(), fileRow.end(), AppResources::tr("已授权")), fileRow.end());
        }
    }
}

TEST(MenuBarSettingsViewTest, SwitchesPassOrFlipAndRowsNavigate) {
    SettingsWorld s;
    // Builds the page anew for each tap, so the switch starts from the model's present state. The
    // result tells whether the tap was taken; a disabled switch returns false.
    auto tapToggle = [&](const std::string& id) {
        ViewInspector page(ui::Node(s.settings()));
        return page.get(toggleID(id)).tap();
    };
    // Usage passes the new value; the project-names switch goes with it.
    ASSERT_TRUE(s.model().usageReportingEnabled().peek());
    EXPECT_TRUE(tapToggle("usage"));
    EXPECT_FALSE(s.model().usageReportingEnabled().peek());
    EXPECT_FALSE(ViewInspector(ui::Node(s.settings())).find(toggleID("usage-projects")));

    // The sleep switch flips the stored flag.
    const bool before = s.model().preventSleep().peek();
    // Two taps with a check after each: the first must invert the flag and the second restore it,
    // whatever value the model started with.
    EXPECT_TRUE(tapToggle("sleep"));
    EXPECT_EQ(s.model().preventSleep().peek(), !before);
    EXPECT_TRUE(tapToggle("sleep"));
    EXPECT_EQ(s.model().preventSleep().peek(), before);

    // A login item waiting for approval opens the desktop's settings instead of toggling.
    ZentrovaModelTestPeer::loginItem(s.model()).set(LoginItemStatus::requiresApproval());
    {
        ViewInspector page(ui::Node(s.settings()));
        const auto texts = page.get(toggleID("login")).texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), AppResources::tr("需在桌面的自动启动设置里允许")),
                  texts.end());
    }
    EXPECT_TRUE(tapToggle("login"));
    // The tap is accepted but ends in the callback, and the login item keeps its status; approval
    // can be given in the desktop's settings alone.
    EXPECT_EQ(s.loginSettingsOpened, 1);
    EXPECT_EQ(s.model().loginItem().peek(), LoginItemStatus::requiresApproval());
    ZentrovaModelTestPeer::loginItem(s.model()).set(LoginItemStatus::unavailable("no autostart folder"));
    EXPECT_FALSE(tapToggle("login")) << "disabled while unavailable";

    const std::pair<const char*, PanelPage> rows[] = {
        {"bound", PanelPage(Page::boundPhone)},        {"fileaccess", PanelPage(Page::fileAccess)},
        {"permissions", PanelPage(Page::permissions)}, {"agents", PanelPage(Page::agents)},
        {"environment", PanelPage(Page::environment)}, {"advanced", PanelPage(Page::advanced)},
    };
    for (const auto& [id, page] : rows) {
        // Each tap moves the model to another page, so it is put back on settings first. Otherwise
        // a row that did nothing could pass on the page left by an earlier one.
        ZentrovaModelTestPeer::panelPage(s.model()).set(PanelPage(Page::settings));
        ViewInspector view(ui::Node(s.settings()));
        EXPECT_TRUE(view.get(rowID(id)).tap());
        EXPECT_EQ(s.model().panelPage().peek(), page) << id;
    }
    ZentrovaModelTestPeer::panelPage(s.model()).set(PanelPage(Page::settings));
    EXPECT_TRUE(ViewInspector(ui::Node(s.settings())).get(MBPageHeader::backIdentifier).tap());
    EXPECT_EQ(s.model().panelPage().peek(), PanelPage());
    EXPECT_TRUE(s.confirms.empty()) << "the settings page asks nothing";
}

TEST(MenuBarSettingsViewTest, TheInjectSwitchAsksConsentOnceAndARefusalChangesNothing) {
    SettingsWorld s;
    s.addInject();
    const auto& inject = s.model().terminalInject().peek();
    auto tapInject = [&] {
        EXPECT_TRUE(ViewInspector(ui::Node(s.settings())).get(toggleID("inject")).tap());
    };

    tapInject();
    // The controller runs its follow-up work on the model's queue, so the outcome can be checked
    // after draining it.
    ModelWorld::queue().drain();
    EXPECT_EQ(s.consentAsked, 1);
    EXPECT_FALSE(inject->enabled());
    // A refusal leaves the key unset, which is different from storing false: the defaults look as
    // if the switch had never been touched.
    EXPECT_FALSE(s.w.defaults->value(TerminalInjectController::enabledKey));

    s.consentAllows = true;
    tapInject();
    ModelWorld::queue().drain();
    // The earlier refusal is not remembered as an answer, so the second attempt asks again and the
    // count goes from 1 to 2. Once allowed, the count stays at 2 through switching off and on.
    EXPECT_EQ(s.consentAsked, 2);
    EXPECT_TRUE(inject->enabled());
    tapInject(); // off
    tapInject(); // on again: the consent stands
    ModelWorld::queue().drain();
    EXPECT_EQ(s.consentAsked, 2);
    EXPECT_TRUE(inject->enabled());
}

// ---- Sub-pages ----------------------------------------------------------------------------------

TEST(MenuBarSubPageViewTest, PageIdentifiersAndHeaderOnlyPages) {
    SettingsWorld s;
    EXPECT_EQ(MenuBarSubPageView::pageIdentifier(PanelPage(Page::devices)), "zentrova.menubar.page.devices");
    // An agent's page adds the agent's id to the page name, so the details of two agents have
    // different identifiers.
    EXPECT_EQ(MenuBarSubPageView::pageIdentifier(PanelPage::agentDetail("codex")),
              "zentrova.menubar.page.agentDetail.codex");
    // These pages have no content in the sub-page view. They get the header with its back button
    // and nothing else: no switch and no element whose identifier starts with the row prefix.
    for (const auto page : {Page::home, Page::sendFiles, Page::settings}) {
        ViewInspector view(ui::Node(s.subPage(PanelPage(page))));
        const auto root = view.get(MenuBarSubPageView::pageIdentifier(PanelPage(page)));
        EXPECT_TRUE(view.find(MBPageHeader::backIdentifier));
        EXPECT_TRUE(root.findAll(ui::NodeKind::toggle).empty());
        EXPECT_EQ(root.findAll([](const ViewInspector::Element& e) {
                          return e.identifier() && e.identifier()->starts_with(MBRow::identifierPrefix);
                      })
                      .size(),
                  0u);
    }
    // Back from an agent leads to the agents list.
    ZentrovaModelTestPeer::panelPage(s.model()).set(PanelPage::agentDetail("claude"));
    EXPECT_TRUE(ViewInspector(ui::Node(s.subPage(PanelPage::agentDetail("claude"))))
                    .get(MBPageHeader::backIdentifier)
                    .tap());
    EXPECT_EQ(s.model().panelPage().peek(), PanelPage(Page::agents));
}

TEST(MenuBarSubPageViewTest, TheBoundPhoneDetailAndItsUnbind) {
    SettingsWorld s;
    // Ten characters are stored but eight are shown, in two groups of four: "abcdef0123" becomes
    // "abcd·ef01".
    ZentrovaModelTestPeer::accountFingerprint(s.model()).set("abcdef0123");
    {
        ViewInspector view(ui::Node(s.subPage(PanelPage(Page::boundPhone))));
        const auto texts = view.texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), AppResources::tr("账号 %@", {"abcd·ef01"})),
                  texts.end())
            << "without a pairing date: the account alone, no separator";
        // The tap asks for a confirmation and goes no further. The unbind itself is left to
        // whoever receives the request.
        EXPECT_TRUE(view.get(rowID("unbind-phone")).tap());
    }
    EXPECT_EQ(s.confirms, std::vector<PanelConfirm>{PanelConfirm::unbind});

    // Counted back from the world's clock, the one the model uses, so the result is 3 days no
    // matter when the test runs. With a date known, the account and the days are joined by the
    // separator.
    ZentrovaModelTestPeer::boundSince(s.model()).set(s.w.clock->now() - std::chrono::hours(24 * 3));
    ViewInspector view(ui::Node(s.subPage(PanelPage(Page::boundPhone))));
    const auto texts = view.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        AppResources::tr("账号 %@", {"abcd·ef01"}) + " · " +
                            AppResources::tr("已绑定 %lld 天", {3LL})),
              texts.end());
}

// Once the account's devices are listed without a phone (the last one signed out on the devices
// page), the settings page's paired-phone row and the paired phone's page say so in place of the
// account and the pairing day; a list with a phone, or none loaded yet, leaves them as they were.
TEST(MenuBarSubPageViewTest, ThePairedPhoneRowsFollowTheDevicesList) {
    SettingsWorld s;
    s.addDevices(true);
    ZentrovaModelTestPeer::accountFingerprint(s.model()).set("abcdef0123");
    ZentrovaModelTestPeer::boundSince(s.model()).set(s.w.clock->now());
    s.account->list = deskAndPhone();
    const auto account = AppResources::tr("账号 %@", {"abcd·ef01"});
    const auto noPhone = AppResources::tr("没有已登录的手机");
    // Checks the same state on both pages, built anew at each call. The settings row shows the
    // value by itself, while the paired phone's page puts the account and a separator in front of
    // it.
    auto shown = [&](const std::string& settingsValue, const std::string& detail) {
        const auto row = ViewInspector(ui::Node(s.settings())).get(rowID("bound")).texts();
        EXPECT_NE(std::find(row.begin(), row.end(), settingsValue), row.end()) << settingsValue;
        const auto page = ViewInspector(ui::Node(s.subPage(PanelPage(Page::boundPhone)))).texts();
        EXPECT_NE(std::find(page.begin(), page.end(), account + " · " + detail), page.end()) << detail;
    };
    // Takes the function and not a coroutine already started. A coroutine lambda reads its
    // captures from the lambda object, so that object has to live until the work is finished.
    auto run = [](std::function<Async<void>()> body) {
        platform::runToCompletion(ModelWorld::queue(), std::move(body));
    };
    auto devices = s.model().devicesModel();

    shown(account, AppResources::tr("今天绑定")); // no list loaded yet
    run([devices]() -> Async<void> { co_await devices->load(); });
    // The loaded list contains a phone, so nothing changes from the state before loading.
    shown(account, AppResources::tr("今天绑定"));
    const auto& listed = devices->rows.peek();
    const auto found = std::find_if(listed.begin(), listed.end(), [](const auto& r) { return r.id == "p1"; });
    ASSERT_NE(found, listed.end());
    // Copied out of the list, because signing the device out changes the rows that the iterator
    // and the reference point into.
    const auto phoneRow = *found;
    run([devices, phoneRow]() -> Async<void> { co_await devices->revoke(phoneRow); });
    // With p1 erased, just the desk computer is left in the list. On the phone's page the account
    // remains and the new wording takes the place of the pairing day; the settings row shows the
    // new wording instead of the account.
    shown(noPhone, noPhone);
    EXPECT_TRUE(s.model().noPhoneSignedIn());
    // The amber of a value that needs attention.
    const ViewInspector settings(ui::Node(s.settings()));
    const auto value = settings.get(rowID("bound")).findAll(ui::NodeKind::text).back();
    EXPECT_EQ(value.environment().foreground, ui::Color::rgb(0.647, 0.392, 0.063));
}

TEST(MenuBarSubPageViewTest, ExclusionsAreDisabledWhileMirroringIsOff) {
    for (const bool on : {true, false}) {
        SettingsWorld s;
        // The path is stored as excluded in both rounds, so its switch starts on and the rounds
        // differ in the mirroring flag alone.
        s.addMirror(on, {"/Users/me/src/app"});
        ViewInspector view(ui::Node(s.subPage(PanelPage(Page::mirrorExclusions))));
        const auto texts = view.texts();
        const char* hint = on ? "勾选的项目不会同步到手机。" : "终端会话同步已关闭，这里的设置暂不生效。";
        EXPECT_NE(std::find(texts.begin(), texts.end(), AppResources::tr(hint)), texts.end());
        const auto row = view.get(toggleID("exclude-/Users/me/src/app"));
        // The title is the last part of the path, "app". The full path is shown too, so two
        // projects with the same folder name can be told apart.
        EXPECT_EQ(row.texts()[0], "app");
        EXPECT_NE(std::find(row.texts().begin(), row.texts().end(), "/Users/me/src/app"), row.texts().end());
        // A tap is taken exactly when mirroring is on; with it off, both the project's switch and
        // the dsh switch refuse.
        EXPECT_EQ(view.get(toggleID("exclude-/Users/me/src/app")).tap(), on);
        EXPECT_EQ(view.get(toggleID("mirror-dsh")).tap(), on);
        if (on) {
            // The switch was on because the project was excluded, so the tap takes the path out of
            // the list. The dsh setting was never stored, starts as on, and the same kind of tap
            // turns it off.
            EXPECT_TRUE(s.model().terminalMirror().peek()->excludedProjects().empty())
                << "the switch turned it off";
            EXPECT_FALSE(s.model().terminalMirror().peek()->dshEnabled());
        } else {
            // With mirroring off the stored exclusion survives the refused tap, so it is still
            // there when mirroring is turned on again.
            EXPECT_EQ(s.model().terminalMirror().peek()->excludedProjects(),
                      std::vector<std::string>{"/Users/me/src/app"});
        }
    }
    SettingsWorld s;
    s.addMirror(true, {});
    ViewInspector view(ui::Node(s.subPage(PanelPage(Page::mirrorExclusions))));
    const auto texts = view.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), AppResources::tr("暂无项目")), texts.end());
    // An empty project list shows its placeholder, but the dsh switch does not depend on projects
    // and stays.
    EXPECT_TRUE(view.find(toggleID("mirror-dsh")));

    // Without a mirror controller in the model there is nothing to set, so even the dsh switch is
    // missing.
    SettingsWorld none;
    ViewInspector headerOnly(ui::Node(none.subPage(PanelPage(Page::mirrorExclusions))));
    EXPECT_FALSE(headerOnly.find(toggleID("mirror-dsh")));
}

TEST(MenuBarSubPageViewTest, AdvancedRowsByDaemonState) {
    struct Case {
        DaemonState state;
        bool stop;
        bool start;
    };
    // Stop is offered for a running daemon and start for the six states from stopped to
    // disconnected. The external state gets neither row. No state offers both, while restart and
    // unbind are present throughout.
    const Case cases[] = {
        {DaemonState::running(7), true, false},    {DaemonState::external(8), false, false},
        {DaemonState::stopped(), false, true},     {DaemonState::failed("x"), false, true},
        {DaemonState::restarting(1), false, true}, {DaemonState::starting(), false, true},
        {DaemonState::stopping(), false, true},    {DaemonState::disconnected(), false, true},
    };
    SettingsWorld s;
    for (const auto& c : cases) {
        ZentrovaModelTestPeer::daemonState(s.model()).set(c.state);
        ViewInspector view(ui::Node(s.subPage(PanelPage(Page::advanced))));
        EXPECT_TRUE(view.find(rowID("restart")));
        EXPECT_EQ(view.find(rowID("stop")).has_value(), c.stop) << static_cast<int>(c.state.kind);
        EXPECT_EQ(view.find(rowID("start")).has_value(), c.start) << static_cast<int>(c.state.kind);
        // The purge row depends on the mirror controller, not on the daemon. It is missing here
        // and appears below once addMirror has run, even though mirroring is switched off there.
        EXPECT_FALSE(view.find(rowID("purge")));
        EXPECT_TRUE(view.find(rowID("unbind")));
    }
    ZentrovaModelTestPeer::daemonState(s.model()).set(DaemonState::running(7));
    s.addMirror(false, {});
    ViewInspector view(ui::Node(s.subPage(PanelPage(Page::advanced))));
    for (const char* id : {"restart", "stop", "purge", "unbind"})
        EXPECT_TRUE(view.get(rowID(id)).tap()) << id;
    // The four taps lead to four confirmations in the same order, so none of these rows acts on
    // its own.
    EXPECT_EQ(s.confirms, (std::vector<PanelConfirm>{PanelConfirm::restartDaemon, PanelConfirm::stopDaemon,
                                                     PanelConfirm::purgeMirror, PanelConfirm::unbind}));
}

TEST(MenuBarSubPageViewTest, EmbeddedPagesGetTheirInputsAndAppearActions) {
    SettingsWorld s;
    int refreshes = 0;
    std::optional<FileAccessCardInputs> card;
    std::optional<std::string> detailFor;
    MenuBarSubPageEmbeds embeds;
    // The builders run while the tree is being built. Each stores what it was given in a local
    // variable, so the inputs can be checked right after the inspector is made, without searching
    // the tree.
    embeds.fileAccessCard = [&](const FileAccessCardInputs& in) {
        card = in;
        return ui::Node(ui::Text("card"));
    };
    // Of the two actions passed in, the test wires up the second, which leads to the agents list,
    // and leaves the first unnamed and unused.
    embeds.environmentCheck = [&](ui::Action, ui::Action onShowAgents) {
        return ui::Node(
            ui::Button(onShowAgents, ui::Text("agents")).accessibilityIdentifier("test.show-agents"));
    };
    embeds.agentsList = [&](std::function<void(const std::string&)> open) {
        return ui::Node(
            ui::Button([open] { open("codex"); }, ui::Text("codex")).accessibilityIdentifier("test.open"));
    };
    embeds.agentDetail = [&](const std::string& id) {
        detailFor = id;
        return ui::Node(ui::Text(id));
    };
    {
        ViewInspector view(ui::Node(s.subPage(PanelPage(Page::fileAccess), embeds)));
        ASSERT_TRUE(card);
        EXPECT_FALSE(card->injectEnabled);
        EXPECT_FALSE(card->fullDiskMessage);
        EXPECT_FALSE(card->offersRelaunch);
        const auto generation = s.model().permissionRefreshGeneration().peek();
        // Runs the appear actions and returns how many there were. The tree alone does not run
        // them, so the generation read just before is still the old one.
        EXPECT_EQ(view.appearAll(), 1u);
        EXPECT_EQ(s.model().permissionRefreshGeneration().peek(), generation + 1) << "a probe on showing";
    }
    // A stale grant gets its note but no relaunch; a relaunch diagnosis offers one.
    for (const auto& [diagnosis, relaunch] : {std::pair{PermissionDiagnosis::staleGrant, false},
                                              std::pair{PermissionDiagnosis::relaunchRequired, true}}) {
        PermissionItem fda;
        fda.id = "fullDiskAccess";
        fda.diagnosis = diagnosis;
        // The card's inputs are overwritten with each new tree, so after rebuilding the page they
        // describe this diagnosis and not the one before.
        ZentrovaModelTestPeer::permissions(s.model()).set(PermissionSnapshot{{fda}});
        ViewInspector view(ui::Node(s.subPage(PanelPage(Page::fileAccess), embeds)));
        EXPECT_TRUE(card->fullDiskMessage);
        EXPECT_EQ(card->offersRelaunch, relaunch);
    }
    {
        ViewInspector view(ui::Node(s.subPage(PanelPage(Page::environment), embeds)));
        EXPECT_TRUE(view.get("test.show-agents").tap());
        EXPECT_EQ(s.model().panelPage().peek(), PanelPage(Page::agents));
        EXPECT_EQ(view.appearAll(), 1u);
    }
    {
        ViewInspector view(ui::Node(s.subPage(PanelPage(Page::agents), embeds)));
        // The embedded list knows nothing of navigation: it passes an id to the callback, and the
        // page turns that into the agent's detail page.
        EXPECT_TRUE(view.get("test.open").tap());
        EXPECT_EQ(s.model().panelPage().peek(), PanelPage::agentDetail("codex"));
    }
    ViewInspector detail(ui::Node(s.subPage(PanelPage::agentDetail("codex"), embeds)));
    EXPECT_EQ(detailFor, std::optional<std::string>("codex"));
    EXPECT_EQ(detail.appearAll(), 1u);
    (void)refreshes;
}

TEST(MenuBarSubPageViewTest, TheDevicesPageLoadsOnEveryShowing) {
    SettingsWorld s;
    s.addDevices(true);
    s.account->list = deskAndPhone();
    // One page object is used for both showings, so the second load comes from appearing again and
    // not from building a new page.
    auto page = s.subPage(PanelPage(Page::devices));
    {
        ViewInspector view{ui::Node(page)};
        EXPECT_TRUE(view.find("zentrova.menubar.page.devices"));
        // Building the tree loads nothing. The appear action queues the load, and draining the
        // model's queue carries it out, which brings the count to 1.
        EXPECT_EQ(view.appearAll(), 1u);
    }
    ModelWorld::queue().drain();
    EXPECT_EQ(s.account->loads, 1);
    ViewInspector view{ui::Node(page)};
    EXPECT_TRUE(view.find("zentrova.menubar.devices-row-m1"));
    EXPECT_TRUE(view.find("zentrova.menubar.devices-row-p1"));
    // The name alone would be "Desk"; the note for this computer is added because the row's id
    // equals the device id in the account's profile.
    EXPECT_EQ(view.get("zentrova.menubar.devices-row-m1").label(),
              AppResources::tr("%@，%@", {"Desk", AppResources::tr("此设备")}));
    view.appearAll();
    ModelWorld::queue().drain();
    // The list already in hand does not spare the request, so a device signed out elsewhere
    // disappears the next time the page is shown.
    EXPECT_EQ(s.account->loads, 2);
}

} // namespace settings_pages_test

namespace settings_pages_test {

TEST(MenuBarSettingsPagesRenderTest, EveryPageInBothAppearancesIsKeptAsAnImage) {
    zentrova::ui::qt::OffscreenDesktop::use();
    SettingsWorld s;
    // The optional parts are installed together, so the pictures include the rows and switches
    // that depend on them.
    s.addMirror(true, {"/w/app", "/w/site"});
    s.addInject();
    s.addDevices(true);
    ZentrovaModelTestPeer::accountFingerprint(s.model()).set("abcdef0123");
    ZentrovaModelTestPeer::daemonState(s.model()).set(DaemonState::running(7));
    s.account->list = deskAndPhone();
    // Seconds since the epoch, taken from the system clock and not the world's clock. Three days
    // are 3 * 86400 = 259200 seconds, which gives the phone a last-seen time in the past.
    s.account->list[0].lastSeenAt =
        static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count()) -
        3 * 86400;
    // The page loads again when it appears; the list is the same.
    platform::runToCompletion(ModelWorld::queue(),
                              [&]() -> Async<void> { co_await s.model().devicesModel()->load(); });
    // Stops here if the load brought no devices; otherwise the devices picture would be kept
    // without its rows and might still pass the size check.
    ASSERT_EQ(s.model().devicesModel()->rows.peek().size(), 2u);
    const auto dir = zentrova::testing::TestEnvironment::buildDir() / "artifacts";
    std::filesystem::create_directories(dir);
    // The settings page is a view type of its own and has no sub-page to name, so it is marked by
    // an empty option; the other five go through subPage().
    const std::pair<const char*, std::optional<PanelPage>> pages[] = {
        {"settings", std::nullopt},
        {"bound-phone", PanelPage(Page::boundPhone)},
        {"permissions", PanelPage(Page::permissions)},
        {"mirror-exclusions", PanelPage(Page::mirrorExclusions)},
        {"advanced", PanelPage(Page::advanced)},
        {"devices", PanelPage(Page::devices)},
    };
    for (const auto& [name, page] : pages)
        for (const bool dark : {false, true}) {
            auto env = dark ? ui::Environment::darkAppearance() : ui::Environment::light();
            env.reduceMotion = true;
            // A common function type for two kinds of view. The lambdas capture the view by value,
            // because the local one is gone at the end of its branch, before the hosted view asks
            // for the body.
            ui::qt::HostedView::Body body;
            if (page) {
                auto view = s.subPage(*page);
                body = [view](const ui::Environment& e) { return view.body(e); };
            } else {
                auto view = s.settings();
                body = [view](const ui::Environment& e) { return view.body(e); };
            }
            auto hosted = std::make_unique<ui::qt::HostedView>(body, env);
            hosted->setPaintsBackground(true);
            hosted->resize({360, hosted->idealSize().height});
            ui::qt::DesktopApplication::processEvents();
            // The name joins page and appearance, for example "settings-advanced-dark.png", so the
            // twelve pictures of six pages do not overwrite one another.
            const auto file = dir / (std::string("settings-") + name + (dark ? "-dark.png" : "-light.png"));
            ASSERT_TRUE(hosted->saveImage(file)) << name;
            // The floor is lower than for the send-files page, since some pages hold just a few
            // rows; it still catches a picture that came out nearly empty.
            EXPECT_GT(std::filesystem::file_size(file), 2000u) << name;
            hosted.reset();
            ui::qt::DesktopApplication::processEvents();
            // Showing a page can queue work on the model, such as the devices page's load.
            // Draining the queue after the view is gone keeps that work from running into the next
            // picture.
            ModelWorld::queue().drain();
        }
}

} // namespace settings_pages_test
