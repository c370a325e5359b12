// The environment check screen as a tree: headlines, the attention card, the optional group and the
// details, each fix action's call, the copy with its "已复制" state in virtual time; and the window's
// content rendered offscreen in both appearances, driven through the real widgets.

#include "app/UI/Health/EnvironmentCheckView.hpp"

#include "HealthViewsTestSupport.hpp"
#include "app/AppMain/HealthWindowFactory.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/qt/HostedView.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"
#include "testing/FakeClipboard.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace envcheck_view_test {

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::healthviews;
using namespace std::chrono_literals;
using EnvState = PermissionState;

namespace {

struct EnvCheckFixture {
    // The body runs after the member initialisers below, so the model and the clipboard exist by
    // then. The redraw closure holds this fixture's address, so a fixture must stay where it was
    // built and not be copied or moved.
    EnvCheckFixture() {
        view.model = w.model();
        view.clipboard = clipboard;
        view.redraw = [this] { ++redraws; };
    }
    /// Signed in, the daemon running, every tool there, the login item on: nothing to do.
    void allClear() {
        // This also sets the probe's answer, so a refresh started later publishes the same
        // snapshot again and the all-clear state lasts through it.
        w.setPermissions(linuxSnapshot());
        w.onMain([&] {
            auto& m = *w.model();
            ZentrovaModelTestPeer::credentialsExist(m).set(true);
            ZentrovaModelTestPeer::daemonState(m).set(DaemonState::running(7));
            ZentrovaModelTestPeer::dependencies(m).set(everythingInstalled());
            ZentrovaModelTestPeer::loginItem(m).set(LoginItemStatus::enabled());
        });
    }
    // Builds a new tree on each call, from the same view and model. Tests call it again after a
    // tap or a model change to see the result, as the tree they already hold was built from the
    // earlier state.
    std::unique_ptr<ui::ViewInspector> inspect(ui::Environment env = {}) const {
        return std::make_unique<ui::ViewInspector>(ui::Node(view), env);
    }

    // Declared first and so destroyed last: the view, which holds the model and the clipboard,
    // goes before the world does.
    HealthViewWorld w;
    std::shared_ptr<zentrova::testing::FakeClipboard> clipboard =
        std::make_shared<zentrova::testing::FakeClipboard>();
    int redraws = 0;
    EnvironmentCheckView view;
};

} // namespace

// Each case makes one adjustment to the all-clear state. The headline counts the items that need
// action, so missing credentials give 1. A daemon that is only starting brings up the card but
// leaves the ready headline, and a disabled login item shows up in the optional group alone.
TEST(EnvironmentCheckViewTest, HeadlineFollowsProbingAndNeedsActionOnly) {
    struct Case {
        const char* what;
        std::function<void(ZentrovaModel&)> adjust;
        std::string headline;
        bool card;
        bool optionalGroup;
    };
    // textsOf joins a node's texts with "|", so this is the headline and its second line as one
    // string. The other expected headlines hold a single text, and comparing for equality also
    // proves that no second line stands under them.
    const std::string ready = AppResources::tr("一切正常") + "|" + AppResources::tr("这台电脑已准备好。");
    const Case cases[] = {
        {"all clear", [](ZentrovaModel&) {}, ready, false, false},
        {"not paired", [](ZentrovaModel& m) { ZentrovaModelTestPeer::credentialsExist(m).set(false); },
         AppResources::tr("%lld 项需要处理", {1}), true, false},
        {"only settling",
         [](ZentrovaModel& m) { ZentrovaModelTestPeer::daemonState(m).set(DaemonState::starting()); }, ready,
         true, false},
        {"probing wins over items",
         [](ZentrovaModel& m) {
             // The dependencies are published as one value, so a single state is changed in a copy
             // and the whole copy set again. Git is then still being checked while the credentials
             // are missing too: without the first, this case would read as one item to handle,
             // like "not paired".
             auto d = m.dependencies().peek();
             d.git = InstallationState::checking();
             ZentrovaModelTestPeer::dependencies(m).set(d);
             ZentrovaModelTestPeer::credentialsExist(m).set(false);
         },
         AppResources::tr("正在检查…"), true, false},
        {"login item off is optional",
         [](ZentrovaModel& m) { ZentrovaModelTestPeer::loginItem(m).set(LoginItemStatus::disabled()); },
         ready, false, true},
    };
    for (const auto& c : cases) {
        // A new world for each case, so that no adjustment carries over into the next one.
        EnvCheckFixture f;
        f.allClear();
        f.w.onMain([&] { c.adjust(*f.w.model()); });
        auto ins = f.inspect();
        EXPECT_EQ(textsOf(*ins, EnvironmentCheckView::statusIdentifier), c.headline) << c.what;
        // Either row stands for the attention card: missing credentials put the pairing row there,
        // a starting daemon the daemon row. Cases that expect no card must show neither.
        EXPECT_EQ(ins->find(std::string(EnvironmentCheckView::rowPrefix) + "pairing").has_value() ||
                      ins->find(std::string(EnvironmentCheckView::rowPrefix) + "daemon").has_value(),
                  c.card)
            << c.what;
        EXPECT_EQ(ins->find(EnvironmentCheckView::optionalDisclosure).has_value(), c.optionalGroup) << c.what;
        // The details are always there, closed.
        EXPECT_TRUE(ins->find(EnvironmentCheckView::detailsDisclosure).has_value()) << c.what;
        // The copy button sits inside the details, so its absence is what shows that they are
        // closed.
        EXPECT_FALSE(ins->find("zentrova.menubar.envcheck-copy").has_value()) << c.what;
    }
}

TEST(EnvironmentCheckViewTest, RowsCarryTheirButtonsNotesAndSpinners) {
    EnvCheckFixture f;
    f.allClear();
    PermissionSnapshot snapshot = linuxSnapshot();
    // Index 0 is fullDiskAccess because linuxSnapshot lists it first. A new order there would deny
    // another item and break the identifiers looked up below.
    snapshot.items[0].state = EnvState::denied;
    snapshot.items[0].diagnosis = PermissionDiagnosis::relaunchRequired;
    // Replaces the snapshot from allClear both in the model and in the probe.
    f.w.setPermissions(snapshot);
    f.w.onMain([&] {
        auto d = everythingInstalled();
        d.dsh = InstallationState::loginMissing(); // dsh has no login command
        d.codex = InstallationState::loginMissing();
        ZentrovaModelTestPeer::dependencies(*f.w.model()).set(d);
    });
    auto ins = f.inspect();
    const std::string row = EnvironmentCheckView::rowPrefix;
    EXPECT_TRUE(ins->find(std::string(EnvironmentCheckView::actionPrefix) + "fullDiskAccess").has_value());
    EXPECT_TRUE(ins->find(std::string(EnvironmentCheckView::notePrefix) + "fullDiskAccess").has_value());
    EXPECT_TRUE(ins->find(std::string(EnvironmentCheckView::actionPrefix) + "agent.login.codex").has_value());
    // Both agents lack a login and both get a row, but only one with a known login command gets a
    // button: codex has one, dsh does not.
    EXPECT_TRUE(ins->find(row + "agent.login.dsh").has_value());
    EXPECT_FALSE(ins->find(std::string(EnvironmentCheckView::actionPrefix) + "agent.login.dsh").has_value());

    // The note's button relaunches; the login button opens the agent's login command.
    ins->get(std::string(EnvironmentCheckView::notePrefix) + "fullDiskAccess").tap();
    // The spawner records the program it was asked to start. That is the shell, not the
    // /usr/bin/true which the world gives as the app's own path.
    EXPECT_EQ(f.w.relaunches, std::vector<std::string>{"/bin/sh"});
    ins->get(std::string(EnvironmentCheckView::actionPrefix) + "agent.login.codex").tap();
    ASSERT_EQ(f.w.terminal->opened.size(), 1u);
    // Compared with the table's entry and not a literal, so a changed command needs no change
    // here. The dereference relies on codex having a login command.
    EXPECT_EQ(f.w.terminal->opened[0], *AgentCLIs::loginCommand(AgentCLI::codex));

    // A settling row has a spinner and no button.
    f.w.onMain([&] { ZentrovaModelTestPeer::daemonState(*f.w.model()).set(DaemonState::restarting(1)); });
    // The daemon state changed after the first tree was built, so the row is read from a new one.
    ins = f.inspect();
    auto settling = ins->get(row + "daemon");
    EXPECT_EQ(settling.findAll(ui::NodeKind::progress).size(), 1u);
    EXPECT_TRUE(settling.findAll(ui::NodeKind::button).empty());
}

// Actions go straight to perform, without a tree, and the world's recorders show what each one
// caused. The counts are exact where a second call would be wrong, such as two relaunches for one
// action.
TEST(EnvironmentCheckViewTest, EachActionMakesItsOneCall) {
    EnvCheckFixture f;
    f.allClear();
    int repairs = 0;
    int shows = 0;
    using Kind = EnvironmentCheckAction::Kind;

    // Without host closures: pairing does nothing, the agents fall back to the panel page.
    f.view.perform(EnvironmentCheckAction::of(Kind::pair));
    f.view.perform(EnvironmentCheckAction::of(Kind::showAgents));
    EXPECT_EQ(f.w.model()->panelPage().peek().page(), PanelPage::Case::agents);

    // Back to the home page, so the next showAgents can tell the two paths apart: if it still used
    // the fallback beside the closure, the page would turn to the agents again and the check for
    // home would fail.
    f.w.onMain([&] { ZentrovaModelTestPeer::panelPage(*f.w.model()).set(PanelPage()); });
    f.view.onRepair = [&] { ++repairs; };
    f.view.onShowAgents = [&] { ++shows; };
    f.view.perform(EnvironmentCheckAction::of(Kind::pair));
    f.view.perform(EnvironmentCheckAction::of(Kind::showAgents));
    EXPECT_EQ(repairs, 1);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(f.w.model()->panelPage().peek().page(), PanelPage::Case::home);

    // "管理智能体" is the same fallback and the same closure.
    f.w.onMain([&] { f.view.detailsExpanded.set(true); });
    f.inspect()->get("zentrova.menubar.envcheck-agents").tap();
    // One call came from perform above and the second from this tap.
    EXPECT_EQ(shows, 2);

    f.view.perform(EnvironmentCheckAction::openTerminalLogin("claude /login"));
    EXPECT_EQ(f.w.terminal->opened, std::vector<std::string>{"claude /login"});

    // A settings link (none opens here) re-probes unforced.
    const auto before = f.w.probe->calls;
    f.w.onMain([&] {
        f.view.perform(EnvironmentCheckAction::openSettings(EnvironmentCheck::loginItemSettingsURL));
    });
    // The probe runs as a coroutine, so its call may come after perform has returned. This waits
    // on the model's queue until the count has grown.
    EXPECT_TRUE(zentrova::testing::eventually(testsupport::ModelWorld::queue(),
                                              [&] { return f.w.probe->calls > before; }));

    f.view.perform(EnvironmentCheckAction::of(Kind::relaunchApp));
    // A relaunch is two steps, starting the new process and asking this one to end. Both are
    // closures of the test world that only record, so the test itself keeps running.
    EXPECT_EQ(f.w.relaunches.size(), 1u);
    EXPECT_EQ(f.w.terminations, 1);
}

TEST(EnvironmentCheckViewTest, GroupsOpenOnClickAndAFreshViewStartsClosed) {
    EnvCheckFixture f;
    f.allClear();
    f.w.onMain([&] {
        auto& m = *f.w.model();
        ZentrovaModelTestPeer::loginItem(m).set(LoginItemStatus::unavailable("no autostart folder"));
        // Raw command output with its trailing newline, as a tool prints it. The dsh row about
        // upgrading Node, checked below, comes from this value.
        ZentrovaModelTestPeer::dshNodeVersionOutput(m).set("v22.14.0\n");
        // Set on the model alone, not through setPermissions, so the probe still holds the
        // all-clear answer. A refresh in this test would replace the empty snapshot and the
        // unverifiable file access row would be gone.
        ZentrovaModelTestPeer::permissions(m).set(
            PermissionSnapshot{}); // nothing probed yet: file access unverifiable
        ZentrovaModelTestPeer::dependencies(m).set(nothingInstalled());
    });
    auto ins = f.inspect();
    // Position 0 means that the group's texts begin with its title; what follows the title is left
    // open.
    EXPECT_EQ(textsOf(*ins, EnvironmentCheckView::optionalDisclosure).find(AppResources::tr("可选功能")), 0u);
    EXPECT_FALSE(ins->find(std::string(EnvironmentCheckView::rowPrefix) + "accessibility").has_value());
    // Both groups are tapped in the same tree. Each tap changes state kept with the view, and the
    // tree built next shows the two of them open.
    ins->get(EnvironmentCheckView::optionalDisclosure).tap();
    ins->get(EnvironmentCheckView::detailsDisclosure).tap();
    ins = f.inspect();
    EXPECT_TRUE(ins->find(std::string(EnvironmentCheckView::rowPrefix) + "accessibility").has_value());
    // The identifier belongs to the disclosure itself, and the group's contents hang beside it, so
    // the texts are collected from the parent.
    const auto details = ins->get(EnvironmentCheckView::detailsDisclosure).parent()->texts();
    // Matches whole texts only; a label that merely contains the words does not count.
    auto has = [&](const std::string& text) {
        return std::find(details.begin(), details.end(), text) != details.end();
    };
    EXPECT_FALSE(has(AppResources::tr("智能体"))); // nothing installed
    EXPECT_TRUE(has("Debian GNU/Linux 12 · 6.1.0-test"));
    EXPECT_TRUE(has(AppResources::tr("未找到")));       // no runtime in this build
    EXPECT_TRUE(has("no autostart folder"));            // the login item's reason
    EXPECT_TRUE(has(AppResources::tr("完全磁盘访问"))); // unverifiable
    EXPECT_TRUE(has(AppResources::tr("暂时无法确认，请点 重新检查")));
    EXPECT_TRUE(has(AppResources::tr("dsh 建议升级 Node")));
    EXPECT_FALSE(has(AppResources::tr("后台服务"))); // no daemon problem

    // The window's next opening builds a new view: both groups closed again.
    EnvironmentCheckView fresh;
    // Shares the model and nothing else, so a group that came up open here could only have got
    // that from state kept outside the view.
    fresh.model = f.w.model();
    ui::ViewInspector again{ui::Node(fresh)};
    EXPECT_FALSE(again.find(std::string(EnvironmentCheckView::rowPrefix) + "accessibility").has_value());
    EXPECT_FALSE(again.find("zentrova.menubar.envcheck-copy").has_value());
}

TEST(EnvironmentCheckViewTest, CopyPutsExactlyTheDiagnosticTextAndShowsCopiedFor1500ms) {
    EnvCheckFixture f;
    f.allClear();
    f.w.onMain([&] { f.view.detailsExpanded.set(true); });
    const std::string copyID = "zentrova.menubar.envcheck-copy";
    f.w.onMain([&] { f.inspect()->get(copyID).tap(); });
    ASSERT_EQ(f.clipboard->strings.size(), 1u);
    // The expected text is built after the tap, which works because nothing changes the model in
    // between.
    EXPECT_EQ(f.clipboard->strings[0], f.w.model()->environmentHealth().diagnosticText());
    EXPECT_EQ(textsOf(*f.inspect(), copyID), AppResources::tr("已复制"));
    // Virtual time makes the limit exact: at 1400 ms the label still says copied, and 200 ms more
    // makes 1600, past the 1500 at which it goes back.
    f.w.world.advance(1400ms);
    EXPECT_EQ(textsOf(*f.inspect(), copyID), AppResources::tr("已复制"));
    // The tap itself asks for no redraw. Only the label's return does, as no user event would
    // rebuild the view at that moment.
    EXPECT_EQ(f.redraws, 0);
    f.w.world.advance(200ms);
    EXPECT_EQ(textsOf(*f.inspect(), copyID), AppResources::tr("复制诊断信息"));
    EXPECT_EQ(f.redraws, 1);
}

TEST(EnvironmentCheckViewTest, AppearingAndActivationRefreshUnforcedAndRecheckForces) {
    EnvCheckFixture f;
    f.allClear();
    // The generation goes up by one for each permission refresh that starts, so the differences
    // from the first value count the refreshes.
    const auto generation = [&] { return f.w.model()->permissionRefreshGeneration().peek(); };
    // Waits for both the permission probe and the wider model refresh to end. Otherwise the next
    // step could meet a refresh still running, and the counts would depend on timing.
    auto settle = [&] {
        return zentrova::testing::eventually(testsupport::ModelWorld::queue(), [&] {
            return !f.w.model()->permissionRefreshInFlight().peek() && !f.w.model()->isRefreshing();
        });
    };
    ui::Environment inactive;
    auto ins = f.inspect(inactive);
    // Taken before the view appears, so the later checks are relative to it: +1 for appearing, +2
    // after activation, +3 after the recheck.
    const auto start = generation();
    // The count of 1 pins a single appear handler; a second one in the tree could start a second
    // refresh.
    f.w.onMain([&] { EXPECT_EQ(ins->appearAll(), 1u); });
    ASSERT_TRUE(settle());
    EXPECT_EQ(generation(), start + 1);

    ui::Environment active;
    active.window.applicationActive = true;
    auto after = f.inspect(active);
    // Changes are found by comparing the new tree with the one before it, so the inactive tree
    // must still be alive here.
    f.w.onMain([&] { EXPECT_EQ(after->runChanges(*ins), 1u); });
    ASSERT_TRUE(settle());
    EXPECT_EQ(generation(), start + 2);

    // Going inactive asks for nothing.
    f.w.onMain([&] { f.inspect(inactive)->runChanges(*after); });
    ASSERT_TRUE(settle());
    EXPECT_EQ(generation(), start + 2);

    // The recheck forces a probe even while one runs.
    f.w.onMain([&] {
        f.view.detailsExpanded.set(true);
        // The flag and its start time are set by hand, with no probe behind them, and the time is
        // now, so it looks like a probe that has just begun. An unforced refresh would leave the
        // generation as it is; the recheck has to raise it.
        ZentrovaModelTestPeer::permissionRefreshInFlight(*f.w.model()).set(true);
        ZentrovaModelTestPeer::permissionRefreshStartedAt(*f.w.model()).set(f.w.world.clock->now());
        f.inspect()->get("zentrova.menubar.envcheck-recheck").tap();
    });
    ASSERT_TRUE(settle());
    EXPECT_EQ(generation(), start + 3);
    // The view asks the host to rebuild it every 2 s while shown.
    EXPECT_EQ(f.inspect()->root().node().modifiers().timelinePeriod, EnvironmentCheckView::pollPeriod);
}

class EnvironmentCheckWindowTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, because Qt needs its application set up
    // before any widget is made.
    static void SetUpTestSuite() { ui::qt::OffscreenDesktop::use(); }
};

// Light comes first and also carries the clicks; the dark pass only renders and saves its picture.
// Both passes share one view, so what the first leaves behind is seen by the second.
TEST_F(EnvironmentCheckWindowTest, RendersInBothAppearancesAndDrivesRecheckAndCopy) {
    EnvCheckFixture f;
    f.allClear();
    // Missing credentials fill the card, the disabled login item fills the optional group, and the
    // details are open, so one picture covers each part of the window.
    f.w.onMain([&] {
        ZentrovaModelTestPeer::credentialsExist(*f.w.model()).set(false);
        ZentrovaModelTestPeer::loginItem(*f.w.model()).set(LoginItemStatus::disabled());
        f.view.detailsExpanded.set(true);
    });
    const auto dir = zentrova::testing::TestEnvironment::buildDir() / "artifacts";
    std::filesystem::create_directories(dir);
    for (const bool dark : {false, true}) {
        ui::Environment env = dark ? ui::Environment::darkAppearance() : ui::Environment::light();
        env.reduceMotion = true;
        env.window.applicationActive = true;
        auto body = HealthWindowFactory::environmentWindowBody(f.view);
        ui::qt::HostedView hosted(body, env);
        hosted.setPaintsBackground(true);
        hosted.resize({420, 620});
        // Qt handles its pending layout and paint events first, then the model's queue runs the
        // work that showing the view started, all before the picture is taken.
        ui::qt::DesktopApplication::processEvents();
        f.w.world.queue().drain();
        const auto file = dir / (dark ? "envcheck-window-dark.png" : "envcheck-window-light.png");
        ASSERT_TRUE(hosted.saveImage(file));
        // A 420 by 620 picture in one flat colour compresses to far less than 10000 bytes, so this
        // tells a drawn window from an empty one.
        EXPECT_GT(std::filesystem::file_size(file), 10000u);
        if (dark)
            continue;

        // Showing the view may already have started a refresh, so the recheck is measured from
        // here and not from zero.
        const auto before = f.w.model()->permissionRefreshGeneration().peek();
        ASSERT_TRUE(hosted.click("zentrova.menubar.envcheck-recheck"));
        // The recheck's refresh ends before the copy: what it reads (the tools' versions) still
        // changes the diagnostic text until then.
        EXPECT_TRUE(zentrova::testing::eventually(testsupport::ModelWorld::queue(), [&] {
            return f.w.model()->permissionRefreshGeneration().peek() > before && !f.w.model()->isRefreshing();
        }));
        ASSERT_TRUE(hosted.click("zentrova.menubar.envcheck-copy"));
        ASSERT_EQ(f.clipboard->strings.size(), 1u);
        EXPECT_EQ(f.clipboard->strings[0], f.w.model()->environmentHealth().diagnosticText());
        EXPECT_TRUE(f.view.copiedDiagnostic.get());
        f.w.world.advance(1600ms);
        EXPECT_FALSE(f.view.copiedDiagnostic.get());
        EXPECT_EQ(f.redraws, 1);
        ASSERT_TRUE(hosted.click("zentrova.menubar.envcheck-copy"));
        EXPECT_EQ(f.clipboard->strings.size(), 2u);
        // Lets the second copy's label run out as well, so that the dark pass begins with the
        // usual label and no timer pending.
        f.w.world.advance(1600ms);
    }
}

} // namespace envcheck_view_test
