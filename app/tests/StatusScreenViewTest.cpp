// The panel's status and setup screens as trees: the three layouts (an open sign-in sheet keeping its
// card when the setup list would take its place), the wizard's rows and details,
// the install and postpone buttons, the status card's rows and tones, the login view model made when
// signed out; the setup screen's buttons and the second button only while the tools are missing.

#include "app/UI/Panel/StatusScreenView.hpp"

#include "HealthViewsTestSupport.hpp"
#include "app/Account/ScanLoginViewModel.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/UI/Kit/HealthScreenTones.hpp"
#include "app/UI/Kit/MBKitColors.hpp"
#include "app/UI/Login/LoginView.hpp"
#include "app/UI/Panel/SetupScreenView.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "platform/ui/Views.hpp"

#include <gtest/gtest.h>

namespace status_screen_test {

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::healthviews;

namespace {

// Holds one world and one view over its model. A test changes the model with set() and then calls
// inspect() again, since each call builds a new inspector for the state at that moment.
struct StatusFixture {
    StatusFixture() { view.model = w.model(); }
    void set(const std::function<void(ZentrovaModel&)>& change) {
        // The closure holds the change by reference and the tests inspect straight after set(), so
        // the change has to be done by the time onMain returns.
        w.onMain([&] { change(*w.model()); });
    }
    std::unique_ptr<ui::ViewInspector> inspect(ui::Environment env = {}) const {
        // The same view member goes into each tree, so what it keeps between inspections, such as
        // the login card made on appearing, is there again in the next one.
        return std::make_unique<ui::ViewInspector>(ui::Node(view), env);
    }
    // Declared before the view so that it is built first, as the constructor takes the model from
    // it, and destroyed last, after the view that points to that model.
    HealthViewWorld w;
    StatusScreenView view;
};

// Gives the identifier of a wizard row. Its link adds a suffix: ".guide" for the installation
// guide, ".login" for the login command.
std::string statusScreenWizardRow(const char* key) {
    return std::string(StatusScreenView::wizardRowPrefix) + key;
}

std::string statusScreenRow(const char* key) {
    return std::string(StatusScreenView::statusRowPrefix) + key;
}

/// The colour of the value text (the last text) of an info row.
ui::Color statusValueColor(const ui::ViewInspector& ins, const std::string& id) {
    // A row reads as title, then value, so the last text is the value. The row must hold at least
    // one text, because back() on an empty list is undefined.
    auto texts = ins.get(id).findAll(ui::NodeKind::text);
    return texts.back().environment().foreground;
}

/// A scan login model that never talks to anyone.
class IdleScanModel final : public ScanLoginViewModel {
public:
    // Only its being there counts: the sheet test puts one into the card's scanViewModel to open
    // the scan sheet and sets nullptr to close it.
    IdleScanModel() = default;
};

/// How many nodes of the tree present a sheet.
std::size_t presentedSheets(const ui::ViewInspector& inspector) {
    // Counts over the whole tree and not just inside the login card, so a sheet presented twice or
    // from another place would show as a wrong number.
    return inspector
        .findAll([](const ui::ViewInspector::Element& e) { return e.node().modifiers().sheet != nullptr; })
        .size();
}

} // namespace

// Walks one fixture through the layouts. The steps build on each other: the postponement set
// midway stays in force for all that follows, and the login model made then is the one counted at
// the end.
TEST(StatusScreenViewTest, ChoosesTheWizardTheLoginOrTheStatusCard) {
    StatusFixture f;
    f.set([](ZentrovaModel& m) { ZentrovaModelTestPeer::dependencies(m).set(nothingInstalled()); });
    EXPECT_TRUE(f.inspect()->find(StatusScreenView::setupListIdentifier).has_value());

    // Still probing the base components: no wizard.
    f.set([](ZentrovaModel& m) {
        auto d = nothingInstalled();
        // Only git differs from the step before, so this single unfinished probe is what keeps the
        // wizard away.
        d.git = InstallationState::checking();
        ZentrovaModelTestPeer::dependencies(m).set(d);
    });
    EXPECT_FALSE(f.inspect()->find(StatusScreenView::setupListIdentifier).has_value());

    // Postponed: never again in this run, though components are missing.
    f.set([](ZentrovaModel& m) {
        // Git goes back to its finished state as well. Left at checking, it would hide the wizard
        // by itself and the postponement would prove nothing.
        ZentrovaModelTestPeer::dependencies(m).set(nothingInstalled());
        ZentrovaModelTestPeer::setupDeferred(m).set(true);
    });
    auto ins = f.inspect();
    EXPECT_FALSE(ins->find(StatusScreenView::setupListIdentifier).has_value());
    EXPECT_TRUE(ins->find(statusScreenRow("service")).has_value());
    // Signed out: rows that need credentials are absent, and the login form comes once its model exists.
    EXPECT_FALSE(ins->find(statusScreenRow("sessions")).has_value());
    EXPECT_FALSE(ins->find("zentrova.menubar.row.sleep").has_value());
    EXPECT_FALSE(ins->find(LoginView::identifier).has_value());
    // Building the tree makes no login model; running the appear handlers does. The tree in hand
    // was built before that, so a new one is needed to see the form.
    f.w.onMain([&] { ins->appearAll(); });
    EXPECT_EQ(f.w.loginModelsMade, 1);
    ins = f.inspect();
    EXPECT_TRUE(ins->find(LoginView::identifier).has_value());
    // No daemon state has been set in this test, and the value keeps the plain secondary colour.
    // StatusCardRowsAndTones sets states and gets amber and green.
    EXPECT_EQ(statusValueColor(*ins, statusScreenRow("service")), MBKitColors::secondaryText({}));

    // Signed in: the card alone; signed out later, the same login model shows again.
    f.set([](ZentrovaModel& m) { ZentrovaModelTestPeer::credentialsExist(m).set(true); });
    // Kept beyond its own checks, because runChanges below needs it as the earlier tree.
    auto signedIn = f.inspect();
    EXPECT_FALSE(signedIn->find(LoginView::identifier).has_value());
    EXPECT_TRUE(signedIn->find(statusScreenRow("sessions")).has_value());
    f.set([](ZentrovaModel& m) { ZentrovaModelTestPeer::credentialsExist(m).set(false); });
    // Hands the signed-in tree to the new signed-out one as its predecessor, so the change
    // handlers run for the sign-out. The count staying at 1 shows that no second login model was
    // made.
    f.w.onMain([&] { f.inspect()->runChanges(*signedIn); });
    EXPECT_EQ(f.w.loginModelsMade, 1);
}

// Holds the order of the layouts: missing components normally bring the setup list, but not while
// the card presents a sheet. Replacing the card at that moment would take the open sheet away with
// it.
TEST(StatusScreenViewTest, AnOpenSignInSheetKeepsItsCardWhenTheFirstCheckBringsUpTheSetupList) {
    struct Case {
        const char* sheet;
        std::function<void(const LoginView&)> open;
        std::function<void(const LoginView&)> close;
    };
    // The two sheets are driven differently, one by a model pointer being set and the other by a
    // flag, so each needs its own way to open and close.
    const Case cases[] = {
        {"scan", [](const LoginView& card) { card.scanViewModel.set(std::make_shared<IdleScanModel>()); },
         [](const LoginView& card) { card.scanViewModel.set(nullptr); }},
        {"reset", [](const LoginView& card) { card.showsResetSheet.set(true); },
         [](const LoginView& card) { card.showsResetSheet.set(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        // Made anew for each case, since the first one ends with the check finished and the setup
        // list showing, which is not where the second may begin.
        StatusFixture f;
        // The first dependency check still runs: the signed-out layout with the sign-in card.
        f.set([](ZentrovaModel& m) {
            auto d = nothingInstalled();
            // One component still being probed is enough to hold the setup list back, which leaves
            // the sign-in card on screen.
            d.git = InstallationState::checking();
            ZentrovaModelTestPeer::dependencies(m).set(d);
        });
        // The appear handlers make the login model, and the card is there afterwards. The
        // inspector can be dropped at once because the view keeps the card.
        f.w.onMain([&] { f.inspect()->appearAll(); });
        ASSERT_TRUE(f.inspect()->find(LoginView::identifier).has_value());
        // The card is dereferenced just below, so a null pointer has to end the test here.
        ASSERT_TRUE(f.view.loginCard.get());
        f.w.onMain([&] { c.open(*f.view.loginCard.get()); });
        EXPECT_EQ(presentedSheets(*f.inspect()), 1u);

        // The check ends with components missing while the sheet shows: the card and its sheet stay.
        f.set([](ZentrovaModel& m) { ZentrovaModelTestPeer::dependencies(m).set(nothingInstalled()); });
        // The dependencies are now the same as those that bring up the setup list in the first
        // test, so only the open sheet can be holding it back.
        auto ins = f.inspect();
        EXPECT_FALSE(ins->find(StatusScreenView::setupListIdentifier).has_value());
        EXPECT_TRUE(ins->find(LoginView::identifier).has_value());
        EXPECT_EQ(presentedSheets(*ins), 1u);

        // Once the sheet closed, the setup list comes.
        f.w.onMain([&] { c.close(*f.view.loginCard.get()); });
        // Nothing but the sheet changed since the last look. Closing it is enough to switch the
        // layout, without another dependency check.
        ins = f.inspect();
        EXPECT_TRUE(ins->find(StatusScreenView::setupListIdentifier).has_value());
        EXPECT_EQ(presentedSheets(*ins), 0u);
    }
}

// Gives each row a different state in a single tree, then compares title and detail as one string,
// with textsOf putting "|" between the texts.
TEST(StatusScreenViewTest, WizardRowsShowTheirStateAndActions) {
    StatusFixture f;
    f.set([](ZentrovaModel& m) {
        auto d = nothingInstalled();
        // The wizard shows only the number: "2.1.3 (Claude Code)" becomes "2.1.3" in the row. The
        // setup screen, tested further down, keeps the whole string.
        d.claude = InstallationState::available("2.1.3 (Claude Code)");
        d.codex = InstallationState::loginMissing();
        d.dsh = InstallationState::loginMissing(); // no login command
        d.pelto = InstallationState::upgradeRequired("0.1");
        // An available component may come without a version. The row then says it is installed and
        // leaves out the number.
        d.git = InstallationState::available("");
        ZentrovaModelTestPeer::dependencies(m).set(d);
    });
    auto ins = f.inspect();
    auto detail = [&](const char* key) { return textsOf(*ins, statusScreenWizardRow(key)); };
    EXPECT_EQ(detail("claude"), "Claude Code|" + AppResources::tr("已安装 %@", {"2.1.3"}));
    EXPECT_EQ(detail("git"), "Git|" + AppResources::tr("已安装"));
    // The old version, "0.1", does not appear in the text; the row only says that an update is
    // needed.
    EXPECT_EQ(detail("pelto"),
              AppResources::tr("后台服务") + "|" + AppResources::tr("后台服务版本过旧，需要更新"));
    // With a login missing and no command to offer, the row has no second text at all, so the
    // string is the name without a "|".
    EXPECT_EQ(detail("dsh"), AgentCLIs::displayName(AgentCLI::dsh));
    // The same missing state reads differently by component: optional for opencode, a hint at the
    // button below for the command line tools, and a link to the guide for kimi.
    EXPECT_EQ(detail("opencode"),
              AgentCLIs::displayName(AgentCLI::opencode) + "|" + AppResources::tr("未找到 · 可选"));
    EXPECT_EQ(detail("commandLineTools"),
              AppResources::tr("命令行工具") + "|" + AppResources::tr("未找到 · 点下方按钮安装"));

    // An agent with a guide opens it from its whole row, which reads as the link; one awaiting login
    // opens its login command.
    EXPECT_EQ(textsOf(*ins, statusScreenWizardRow("kimi") + ".guide"),
              AgentCLIs::displayName(AgentCLI::kimi) + "|" + AppResources::tr("未找到 · 点击查看安装方法"))
        << "only the line reacts, not its row";
    f.w.onMain([&] { ins->get(statusScreenWizardRow("kimi") + ".guide").tap(); });
    // Stops the test when nothing was opened, since the first element is read below.
    ASSERT_EQ(f.w.opener->openedURLs.size(), 1u);
    EXPECT_TRUE(f.w.opener->opened.empty()) << "an address is no file";
    EXPECT_EQ(f.w.opener->openedURLs[0], *AgentCLIs::guideURL(AgentCLI::kimi));
    // This link goes to the terminal with the agent's login command, not to the URL opener.
    f.w.onMain([&] { ins->get(statusScreenWizardRow("codex") + ".login").tap(); });
    EXPECT_EQ(f.w.terminal->opened, std::vector<std::string>{*AgentCLIs::loginCommand(AgentCLI::codex)});

    // Marks: green when available, grey for an optional row, amber otherwise.
    auto tileSymbol = [&](const char* key) {
        // Takes the first symbol of the row as its mark. The row must contain one, because front()
        // on an empty list is undefined.
        return ins->get(statusScreenWizardRow(key))
            .findAll(ui::NodeKind::symbol)
            .front()
            .node()
            .contentAs<ui::SymbolContent>()
            ->name;
    };
    EXPECT_EQ(tileSymbol("claude"), "checkmark");
    EXPECT_EQ(tileSymbol("opencode"), "exclamationmark");
}

// While the one-click install installs a component, its row says so, as the header's "正在安装 Codex…"
// does; the rows still waiting keep their state.
TEST(StatusScreenViewTest, TheRowBeingInstalledSaysSo) {
    StatusFixture f;
    f.set([](ZentrovaModel& m) {
        ZentrovaModelTestPeer::dependencies(m).set(nothingInstalled());
        ZentrovaModelTestPeer::isWorking(m).set(true);
        // Names the component whose turn it is, while isWorking only says that an install is
        // running. Both are set, as during a real run.
        ZentrovaModelTestPeer::installingComponent(m).set(ZentrovaModel::InstallableComponent::codex);
    });
    auto ins = f.inspect();
    EXPECT_EQ(textsOf(*ins, statusScreenWizardRow("codex")), "Codex|" + AppResources::tr("正在安装…"));
    // The guide link goes away while the component is being installed, so the row cannot be tapped
    // for instructions meanwhile.
    EXPECT_FALSE(ins->find(statusScreenWizardRow("codex") + ".guide"));
    EXPECT_EQ(textsOf(*ins, statusScreenWizardRow("claude")),
              "Claude Code|" + AppResources::tr("未找到 · 点击查看安装方法"));
    // isWorking stays true here. The row still returns to its missing text, so it follows
    // installingComponent and not the working flag.
    f.set([](ZentrovaModel& m) { ZentrovaModelTestPeer::installingComponent(m).set(std::nullopt); });
    EXPECT_EQ(textsOf(*f.inspect(), statusScreenWizardRow("codex")),
              "Codex|" + AppResources::tr("未找到 · 点击查看安装方法"));
}

TEST(StatusScreenViewTest, InstallButtonOnlyWithSomethingInstallableAndDisabledWhileWorking) {
    StatusFixture f;
    f.set([](ZentrovaModel& m) { ZentrovaModelTestPeer::dependencies(m).set(nothingInstalled()); });
    const std::string install = std::string("zentrova.menubar.") + StatusScreenView::installMissingID;
    const std::string skip = std::string("zentrova.menubar.") + StatusScreenView::skipID;
    // get() needs the element to exist, so this and the check after the change also show that the
    // button stays in place while it is disabled.
    EXPECT_FALSE(f.inspect()->get(install).isDisabled());
    f.set([](ZentrovaModel& m) { ZentrovaModelTestPeer::isWorking(m).set(true); });
    EXPECT_TRUE(f.inspect()->get(install).isDisabled());

    // Runtime there, Codex, Claude Code and the tools not missing: nothing to install.
    f.set([](ZentrovaModel& m) {
        // Uses states that are neither available nor missing: a login missing for Codex, an
        // upgrade required for Claude Code and the tools. None of them counts as something to
        // install.
        auto d = nothingInstalled();
        d.pelto = InstallationState::available("1");
        d.codex = InstallationState::loginMissing();
        d.claude = InstallationState::upgradeRequired("0.1");
        d.commandLineTools = InstallationState::upgradeRequired("");
        ZentrovaModelTestPeer::dependencies(m).set(d);
        ZentrovaModelTestPeer::isWorking(m).set(false);
    });
    auto ins = f.inspect();
    // Git is still missing, so the wizard stays. The button is therefore gone for want of anything
    // installable, not because the layout changed.
    EXPECT_TRUE(ins->find(StatusScreenView::setupListIdentifier).has_value());
    EXPECT_FALSE(ins->find(install).has_value());
    f.w.onMain([&] { ins->get(skip).tap(); });
    // Tapping the skip button sets the same flag that the first test sets through the peer, and
    // the next tree has no setup list.
    EXPECT_TRUE(f.w.model()->setupDeferred().peek());
    EXPECT_FALSE(f.inspect()->find(StatusScreenView::setupListIdentifier).has_value());
}

TEST(StatusScreenViewTest, StatusCardRowsAndTones) {
    StatusFixture f;
    f.set([](ZentrovaModel& m) {
        auto d = everythingInstalled();
        // Leaves kimi as the only available agent in the map. The agents with fields of their own
        // are cleared separately below, except dsh, which stays installed.
        for (auto& [agent, state] : d.others)
            state =
                agent == AgentCLI::kimi ? InstallationState::available("1") : InstallationState::missing();
        d.opencode = d.hermes = d.openclaw = InstallationState::missing();
        ZentrovaModelTestPeer::dependencies(m).set(d);
        ZentrovaModelTestPeer::credentialsExist(m).set(true);
    });
    struct Case {
        // No value means the count is not known yet and reads as checking. Zero is a known count
        // and reads as idle, so the two must not be merged.
        std::optional<int> count;
        std::string text;
        bool accent;
    };
    const Case cases[] = {{std::nullopt, AppResources::tr("检测中"), false},
                          {0, AppResources::tr("空闲"), false},
                          {3, AppResources::tr("%lld 个任务", {3}), true}};
    for (const auto& c : cases) {
        f.set([&](ZentrovaModel& m) { ZentrovaModelTestPeer::activeSessionCount(m).set(c.count); });
        auto ins = f.inspect();
        EXPECT_EQ(textsOf(*ins, statusScreenRow("sessions")), AppResources::tr("正在运行") + "|" + c.text);
        EXPECT_EQ(statusValueColor(*ins, statusScreenRow("sessions")),
                  c.accent ? MBKitColors::accent({}) : MBKitColors::secondaryText({}));
    }
    auto ins = f.inspect();
    // One agent comes from a field, dsh, and one from the map, kimi. Both end up in a single
    // value, joined by the localized separator, with dsh first.
    EXPECT_EQ(textsOf(*ins, statusScreenRow("others")),
              AppResources::tr("其他智能体") + "|" + AgentCLIs::displayName(AgentCLI::dsh) +
                  AppResources::tr("、") + AgentCLIs::displayName(AgentCLI::kimi));
    EXPECT_FALSE(ins->find("zentrova.terminal-mirror").has_value());
    EXPECT_TRUE(ins->find("zentrova.usage-report").has_value());

    // The service row: amber when the daemon is down, green while it restarts.
    f.set([](ZentrovaModel& m) { ZentrovaModelTestPeer::daemonState(m).set(DaemonState::stopped()); });
    EXPECT_EQ(statusValueColor(*f.inspect(), statusScreenRow("service")), HealthScreenTones::attention({}));
    f.set([](ZentrovaModel& m) { ZentrovaModelTestPeer::daemonState(m).set(DaemonState::restarting(1)); });
    EXPECT_EQ(statusValueColor(*f.inspect(), statusScreenRow("service")), HealthScreenTones::good({}));

    // The status card words a missing component with its name, while the setup screen's detail()
    // below just says that it was not found.
    EXPECT_EQ(StatusScreenView::installationText(InstallationState::missing(), "Codex"),
              AppResources::tr("未检测到 %@", {"Codex"}));
}

TEST(SetupScreenViewTest, ButtonsFollowTheRuntimeTheToolsAndTheInstall) {
    struct Case {
        const char* what;
        InstallationState pelto;
        InstallationState tools;
        bool working;
        // In these cases the service button is disabled when the runtime is available or an
        // install runs, but shows progress only for the running install. A runtime that is too old
        // leaves it enabled, so the update can be started.
        bool serviceDisabled;
        bool serviceLoading;
        // Expected only when the tools are known to be missing. While they are still being checked
        // the button stays away, just as when they are there.
        bool toolsButton;
    };
    const Case cases[] = {
        {"runtime there", InstallationState::available("1.2"), InstallationState::available(""), false, true,
         false, false},
        {"runtime too old", InstallationState::upgradeRequired("0.1"), InstallationState::missing(), false,
         false, false, true},
        {"installing", InstallationState::missing(), InstallationState::missing(), true, true, true, true},
        {"tools still checked", InstallationState::missing(), InstallationState::checking(), false, false,
         false, false},
    };
    for (const auto& c : cases) {
        HealthViewWorld w;
        w.onMain([&] {
            auto d = nothingInstalled();
            d.pelto = c.pelto;
            d.commandLineTools = c.tools;
            ZentrovaModelTestPeer::dependencies(*w.model()).set(d);
            ZentrovaModelTestPeer::isWorking(*w.model()).set(c.working);
        });
        ui::ViewInspector ins{ui::Node(SetupScreenView{w.model(), {}, false})};
        const std::string service = std::string("zentrova.menubar.") + SetupScreenView::installServiceID;
        const std::string tools = std::string("zentrova.menubar.") + SetupScreenView::installToolsID;
        EXPECT_EQ(ins.get(service).isDisabled(), c.serviceDisabled) << c.what;
        // A loading button holds exactly one progress node and an idle one holds none.
        EXPECT_EQ(ins.get(service).findAll(ui::NodeKind::progress).size(), c.serviceLoading ? 1u : 0u)
            << c.what;
        EXPECT_EQ(ins.find(tools).has_value(), c.toolsButton) << c.what;
        if (c.toolsButton) {
            EXPECT_EQ(ins.get(tools).isDisabled(), c.working) << c.what;
            // Both buttons are disabled during an install, but the progress shows on the service
            // button alone.
            EXPECT_TRUE(ins.get(tools).findAll(ui::NodeKind::progress).empty()) << c.what;
        }
        // The screen was built with false as its last argument, which leaves the header with its
        // back button out. The next test passes true.
        EXPECT_FALSE(ins.find("zentrova.menubar.back").has_value());
    }
}

TEST(SetupScreenViewTest, RowsShowTheWholeVersionAndTheHeaderOnlyWhenAsked) {
    EXPECT_EQ(SetupScreenView::detail(InstallationState::available("git version 2.39.2")),
              AppResources::tr("已安装 %@", {"git version 2.39.2"}));
    EXPECT_EQ(SetupScreenView::detail(InstallationState::missing()), AppResources::tr("未找到"));
    EXPECT_EQ(SetupScreenView::detail(InstallationState::loginMissing()),
              AppResources::tr("已安装，但未登录"));
    HealthViewWorld w;
    // Declared before the inspector, whose view holds a closure that refers to this counter.
    int backs = 0;
    ui::ViewInspector ins{ui::Node(SetupScreenView{w.model(), [&] { ++backs; }, true})};
    ins.get("zentrova.menubar.back").tap();
    EXPECT_EQ(backs, 1);
}

} // namespace status_screen_test
