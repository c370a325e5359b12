// The agent detail page over the real install center: "安装" on dsh's page drives a one-click install
// in a temporary home (a fake npm, the user's login shell) to its end while the overlay shows each
// phase, "完成" closes it and the ready line follows the next probe; a cancel while installing leaves no
// process of the job. Then the pages in the 360-point panel, rendered offscreen in both appearances
// and kept as build artefacts, and "安装" clicked through the Qt host.

#include "app/Agents/AgentInstallCenter.hpp"
#include "app/Agents/AgentInstaller.hpp"
#include "app/Agents/InstallLogWriter.hpp"
#include "app/Agents/LiveInstallProbe.hpp"
#include "app/Agents/ManagedInstallRunner.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/System/LiveNodeProvisioner.hpp"
#include "app/System/TerminalCommandOpener.hpp"
#include "app/UI/Agents/AgentDetailView.hpp"
#include "app/UI/Agents/AgentsPageView.hpp"
#include "app/UI/Kit/MBPageHeader.hpp"
#include "app/UI/Panel/ZentrovaPanelView.hpp"
#include "app/tests/AgentPagesTestSupport.hpp"
#include "app/tests/AgentsTestSupport.hpp"
#include "app/tests/PanelShellTestSupport.hpp"
#include "kit/Agents/AgentCatalog.hpp"
#include "kit/Agents/AgentInstallPlanner.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/ui/ViewInspector.hpp"
#include "platform/ui/qt/HostedView.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"
#include "testing/Eventually.hpp"
#include "testing/FakeClipboard.hpp"
#include "testing/FakeDesktopOpener.hpp"
#include "testing/LocalHttpServer.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace agent_pages_integration_test {

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using zentrova::ui::ViewInspector;
using InstallPhase = kit::AgentInstallPhase;
namespace fs = std::filesystem;

// The center and the view both get this queue's executor, and the waits are handed the queue
// itself, so status changes and page updates go through one place the tests can drive.
platform::MainQueue& pagesQueue() {
    return platform::MainQueue::shared();
}

/// dsh's page over the real center, whose jobs run the real installer in a temporary home.
struct LivePagesWorld {
    // Declared first and so destroyed last: members go in reverse order, which keeps the home and
    // the server in place until the view, the center and the model are gone.
    TemporaryHome home;
    zentrova::testing::LocalHttpServer server;
    std::shared_ptr<FakeAgentPagesModel> model = std::make_shared<FakeAgentPagesModel>();
    std::shared_ptr<AgentInstallCenter> center;
    AgentDetailView view;
    // Phase labels in the order the page showed them, with direct repeats folded into one entry.
    std::vector<std::string> phasesShown;
    int finished = 0;
    // Raised by the installer factory, while finished is raised by the center's callback; the
    // destructor waits until the two agree.
    int jobs = 0;

    // Wires the fake npm home, the center and the page together. The factory and both callbacks
    // capture this, so the world has to stay where it was built and must not be copied or moved.
    explicit LivePagesWorld(bool slowInstall) {
        useFakeNpmHome(home, server, slowInstall);
        const std::string homePath = home.path();
        center = AgentInstallCenter::make(pagesQueue().executor(), [this, homePath](AgentCLI agent) {
            auto session = std::make_shared<platform::SystemHttpSession>();
            auto probe = std::make_shared<LiveInstallProbe>(session, "http");
            auto runner = std::make_shared<ManagedInstallRunner>("/bin/bash");
            AgentInstaller::Configuration c;
            c.agent = agent;
            // The counter goes up before it is read, so the first job is "pages-1" and jobs then
            // equals the number of installers made.
            c.jobId = "pages-" + std::to_string(++jobs);
            c.home = homePath;
            c.probe = probe;
            c.runner = runner;
            LiveNodeProvisioner::Options node;
            node.sleeper = &platform::SystemSleeper::shared();
            // The provisioner shares the installer's runner and probe, so both work through the
            // same objects within one job.
            c.node = std::make_shared<LiveNodeProvisioner>(runner, probe, std::chrono::seconds(600), node);
            c.terminal = std::make_shared<TerminalCommandOpener>();
            // The login counts as done as soon as the tool runs.
            c.readinessKnown = [](AgentCLI) { return true; };
            c.readiness = [](AgentCLI) -> platform::Async<std::optional<bool>> { co_return true; };
            // The log goes under the temporary home, so a run writes nothing into the user's own
            // log folder.
            c.log = std::make_shared<InstallLogWriter>(
                AgentCLIs::rawValue(agent), fs::path(homePath) / "logs", std::chrono::system_clock::now());
            c.pollInterval = std::chrono::milliseconds(100);
            // The job's work runs on the pool while the center works on the main queue, so a test
            // waiting on that queue does not hold up the install. The clock and the sleeper are
            // the system's, hence the waits in real time with generous limits.
            c.executor = platform::Runtime::pool();
            c.clock = &platform::SystemClock::shared();
            c.sleeper = &platform::SystemSleeper::shared();
            return AgentInstaller::make(std::move(c));
        });
        // What the page shows at every published status.
        center->onChange = [this] {
            // The page is inspected anew on each change, because the phase element exists only
            // while the sheet is shown. A status can change without a new phase, for example when
            // only its log grows, so a label equal to the last one is not added again.
            ViewInspector page{ui::Node(view)};
            if (auto phase = page.find("zentrova.install.phase"))
                if (phasesShown.empty() || phasesShown.back() != phase->label())
                    phasesShown.push_back(phase->label());
        };
        center->onFinished = [this] { ++finished; };
        // The page reaches the center only through the model, so this has to be set before the
        // first tap.
        model->center = center;
        model->tools.dsh = InstallationState::missing();
        view.model = model;
        view.agentID = "dsh";
        view.executor = pagesQueue().executor();
    }
    // Runs before any member is destroyed, so the callbacks that count finished jobs still have a
    // live object to write to.
    ~LivePagesWorld() {
        // Whatever failed, no job outlives the home it runs in.
        if (center->status(AgentCLI::dsh) && !kit::isTerminal(center->status(AgentCLI::dsh)->phase)) {
            // The cancel is a coroutine and is started from the queue. It holds its own reference
            // to the center, which therefore stays alive until the cancel is through, even if the
            // wait below gives up first.
            pagesQueue().post([c = center] {
                platform::Runtime::spawn(pagesQueue().executor(), [c]() -> platform::Async<void> {
                    co_await c->cancel(AgentCLI::dsh);
                });
            });
        }
        // With no job started this is 0 >= 0 and returns without waiting; after one install it
        // needs the one matching onFinished call.
        zentrova::testing::eventually(
            pagesQueue(), [this] { return finished >= jobs; }, std::chrono::seconds(60));
    }
    // Without a status this answers preflight, so a wait for ready or cancelled simply goes on.
    // Preflight from here therefore does not prove that a job exists.
    InstallPhase phase() const {
        auto s = center->status(AgentCLI::dsh);
        return s ? s->phase : InstallPhase::preflight;
    }
    // Looks the control up in the page as it is now, so a button that came or went with the last
    // status change is handled correctly.
    bool tap(const std::string& identifier) {
        ViewInspector page{ui::Node(view)};
        return page.get(identifier).tap();
    }
};

// Follows one install from the button to the closed overlay. The job moves on by itself after the
// tap; the test only waits, then compares the phases gathered by onChange.
TEST(AgentPagesIntegrationTest, InstallFromThePageToTheReadyLine) {
    LivePagesWorld w(false);
    ASSERT_TRUE(w.tap(AgentDetailContent::installIdentifier));
    // A failed wait prints the job's last log lines, which tell where the install stopped.
    ASSERT_TRUE(zentrova::testing::eventually(
        pagesQueue(), [&] { return w.phase() == InstallPhase::ready; }, std::chrono::seconds(90)))
        << ::testing::PrintToString(w.center->status(AgentCLI::dsh)->logTail);
    // Waited for separately, since a ready phase does not show that onFinished has run as well.
    ASSERT_TRUE(zentrova::testing::eventually(pagesQueue(), [&] { return w.finished == 1; }));
    // Every phase the job went through was on the page, in order.
    std::vector<std::string> expected;
    // No login phase is listed, because the readiness callbacks of this world report the tool as
    // logged in.
    for (const auto phase :
         {InstallPhase::preflight, InstallPhase::installing, InstallPhase::verifying, InstallPhase::ready})
        expected.push_back(kit::title(phase));
    std::vector<std::string> seen;
    // Titles outside the four are dropped, so a further phase in between does not fail the test.
    // Order and repeats still count: preflight, installing, preflight would not match. The failure
    // message prints the unfiltered list.
    for (const auto& title : w.phasesShown)
        if (std::find(expected.begin(), expected.end(), title) != expected.end())
            seen.push_back(title);
    EXPECT_EQ(seen, expected) << ::testing::PrintToString(w.phasesShown);
    EXPECT_TRUE(fs::exists(w.home.dir.path() / "prefix/bin/dsh"));
    {
        // The inspector lives in its own block, so the checks after the tap have to build a new
        // one and see the page without the overlay.
        ViewInspector page{ui::Node(w.view)};
        EXPECT_FALSE(page.find(AgentDetailContent::readyIdentifier))
            << "the overlay stays until it is closed";
        ASSERT_TRUE(page.get("zentrova.menubar.install-close").tap());
    }
    // Closing the overlay makes the center forget the job, which is what brings the plain page
    // back.
    EXPECT_FALSE(w.center->status(AgentCLI::dsh));
    {
        // Until the probe reports it, dsh still reads not installed and offers the install again.
        ViewInspector page{ui::Node(w.view)};
        EXPECT_FALSE(page.find(AgentInstallSheetView::identifier));
        EXPECT_TRUE(page.find(AgentDetailContent::installIdentifier));
    }
    // Only the tool state changes here, which shows that the ready line comes from the probe's
    // result and not from the finished job.
    w.model->tools.dsh = InstallationState::available("1.0.0");
    ViewInspector page{ui::Node(w.view)};
    EXPECT_TRUE(page.find(AgentDetailContent::readyIdentifier));
    EXPECT_FALSE(page.find(AgentDetailContent::installIdentifier));
}

// Searches the process tree below this test for the command the slow install sits in, so the same
// command started elsewhere on the machine does not count. A process may exit between the listing
// and the lookup, so an empty entry is skipped.
bool jobProcessLeft() {
    for (const auto pid : platform::ProcessTable::tree(::getpid())) {
        auto entry = platform::ProcessTable::entry(pid);
        if (entry && entry->commandLine().find("sleep 600") != std::string::npos)
            return true;
    }
    return false;
}

TEST(AgentPagesIntegrationTest, CancelWhileInstallingLeavesNoProcess) {
    LivePagesWorld w(true);
    ASSERT_TRUE(w.tap(AgentDetailContent::installIdentifier));
    // Waits for the output of the install command and not just for the phase, so the cancel hits a
    // command that is already running.
    ASSERT_TRUE(zentrova::testing::eventually(pagesQueue(), [&] {
        auto s = w.center->status(AgentCLI::dsh);
        return s && std::find(s->logTail.begin(), s->logTail.end(), "fetching") != s->logTail.end();
    }));
    EXPECT_EQ(w.phase(), InstallPhase::installing);
    // Proves that the search can find the process at all; without this the check for its absence
    // further down would pass even if nothing had ever run.
    EXPECT_TRUE(jobProcessLeft()) << "the install runs";
    ASSERT_TRUE(w.tap("zentrova.menubar.install-cancel"));
    ASSERT_TRUE(zentrova::testing::eventually(
        pagesQueue(), [&] { return w.phase() == InstallPhase::cancelled; }, std::chrono::seconds(15)));
    EXPECT_TRUE(zentrova::testing::eventually(pagesQueue(), [&] { return w.finished == 1; }));
    // Polled, because the process may still be listed for a moment after the status has turned to
    // cancelled.
    EXPECT_TRUE(zentrova::testing::eventually([] { return !jobProcessLeft(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(fs::exists(w.home.dir.path() / "prefix/bin/dsh"));
    // A cancelled job keeps its sheet, now with a close button in place of the cancel button, so
    // the user can read the outcome before dismissing it.
    ViewInspector page{ui::Node(w.view)};
    EXPECT_EQ(page.get("zentrova.install.phase").label(), kit::title(InstallPhase::cancelled));
    EXPECT_TRUE(page.find("zentrova.menubar.install-close"));
    EXPECT_FALSE(page.find("zentrova.menubar.install-cancel"));
}

// ---- Offscreen renders ---------------------------------------------------------------------------

/// A settings sub-page as the panel shows it: the page header in the panel's appearance over the page.
struct AgentSubPageFrame {
    PanelPage page;
    std::function<ui::Node(const PanelPage&)> content;

    ui::Node body(const ui::Environment& env) const {
        // The catalog turns the agent id carried by the page into the name shown in the header.
        const auto title = page.title([](std::string_view id) { return kit::AgentCatalog::displayName(id); });
        return ui::VStack(ui::HorizontalAlignment::leading, 10,
                          {ui::Node(MBPageHeader{title, MenuBarPalette{env.dark()}, [] {}}), content(page)});
    }
};

/// The panel's pages with the agents pages as the only sub-pages.
class AgentsOnlyPanelPages final : public PanelPageViews {
public:
    // Has to be set before a sub-page is built: calling an empty std::function throws
    // std::bad_function_call.
    std::function<ui::Node(const PanelPage&)> agentPage;

    // This and the other plain texts only fill the interface; the tests here open sub-pages alone.
    ui::Node home(const PanelHomeActions&) const override { return ui::Text("home"); }
    ui::Node sendFiles() const override { return ui::Text("sendFiles"); }
    ui::Node settings(ui::Action, PanelConfirmRequest) const override { return ui::Text("settings"); }
    ui::Node subPage(const PanelPage& page, ui::Action, PanelConfirmRequest) const override {
        return ui::Node(AgentSubPageFrame{page, agentPage});
    }
    ui::Node statusScreen(ui::Binding<bool>) const override { return ui::Text("status"); }
    ui::Node environmentCheck(ui::Action, ui::Action) const override { return ui::Text("environment"); }
    ui::Node setupScreen(ui::Action) const override { return ui::Text("setup"); }
    ui::Node permissionsScreen(ui::Action) const override { return ui::Text("permissions"); }
    // The corner radius grows with the tile: a size of 50 gives a radius of 14.
    ui::Node brandTile(double size) const override {
        return ui::RoundedRectangle(size * 0.28).fill(ui::Color::black()).frame(size, size);
    }
};

// Hosts a body at the panel's width and at the height it asks for. Reduced motion keeps animations
// from affecting the picture, and the events are processed before returning so that the new size
// has taken effect when the caller asks for frames or an image.
std::unique_ptr<ui::qt::HostedView> hostInPanel(ui::qt::HostedView::Body body, bool dark) {
    auto env = dark ? ui::Environment::darkAppearance() : ui::Environment::light();
    env.reduceMotion = true;
    auto hosted = std::make_unique<ui::qt::HostedView>(std::move(body), env);
    hosted->setPaintsBackground(true);
    hosted->resize({360, hosted->idealSize().height});
    ui::qt::DesktopApplication::processEvents();
    return hosted;
}

TEST(AgentPagesRenderTest, PagesInThePanelInBothAppearancesAndInstallClicked) {
    // Comes before anything is hosted, since Qt needs its application set up before the first
    // widget.
    ui::qt::OffscreenDesktop::use();
    auto model = std::make_shared<FakeAgentPagesModel>();
    auto center = std::make_shared<RecordingInstallCenter>();
    model->center = center;
    // Codex and Claude Code are visible through one fact each; the other two have none, so the
    // list has both kinds of row to draw.
    model->snapshot.allAgents = {visibilityRow("codex", 10, installedFact, std::nullopt, "Codex"),
                                 visibilityRow("claude", 20, usedFact, std::nullopt, "Claude Code"),
                                 visibilityRow("dsh", 30, 0, std::nullopt, "DeepSeek Harness"),
                                 visibilityRow("kimi", 40, 0, std::nullopt, "Kimi Code")};
    model->tools.codex = InstallationState::loginMissing();
    model->tools.claude = InstallationState::available("2.0");
    model->tools.dsh = InstallationState::missing();
    const auto dir = zentrova::testing::TestEnvironment::buildDir() / "artifacts";
    fs::create_directories(dir);

    AgentsPageView agents{model, [](const std::string&) {}};
    agents.addOpenOverride.set(true);
    AgentDetailView detail;
    detail.model = model;
    detail.agentID = "dsh";
    // Fakes stand in for the clipboard and the opener, so nothing on the page can reach the real
    // desktop.
    detail.clipboard = std::make_shared<zentrova::testing::FakeClipboard>();
    detail.opener = std::make_shared<zentrova::testing::FakeDesktopOpener>();
    detail.executor = pagesQueue().executor();
    detail.commandsOpen.set(true);
    AgentDetailView installing = detail;
    installing.agentID = "kimi";
    // Given a new State instead of being set through the copied one, so the log switch of detail
    // stays as it was.
    installing.showsLog = ui::State<bool>(true);
    // Indexing creates the status. It is what makes the kimi page show the sheet, while dsh has no
    // entry and keeps its install button.
    auto& job = center->statuses[AgentCLI::kimi];
    job.jobId = "r1";
    job.agent = "kimi";
    job.agentName = "Kimi Code";
    job.phase = InstallPhase::installing;
    job.message = "正在安装";
    // One step in each of three states, so a single picture covers done, running and pending.
    job.steps = {{"preflight", "检查环境", kit::AgentInstallStepState::done},
                 {"install", "安装", kit::AgentInstallStepState::running},
                 {"verify", "验证", kit::AgentInstallStepState::pending}};
    job.logTail = {"$ curl -fsSL https://code.kimi.com/install.sh | bash", "downloading"};
    job.pathHint = "export PATH=\"$HOME/.local/bin:$PATH\"";

    // Inside the panel itself: its frame, header and footer around the sub-page.
    auto shellModel = std::make_shared<paneltest::RecordingPanelModel>();
    // Credentials present and no setup pending, so that the panel shows the chosen page and not
    // the setup.
    shellModel->credentials = true;
    shellModel->setupNeeded = false;
    auto shellPages = std::make_shared<AgentsOnlyPanelPages>();
    // The views are captured by value. The agent id picks between the two detail pages: "kimi"
    // gets the running job, any other id the plain page.
    shellPages->agentPage = [agents, detail, installing](const PanelPage& page) {
        if (page.page() == PanelPage::Case::agents)
            return ui::Node(agents);
        return ui::Node(page.agentID() == "kimi" ? installing : detail);
    };
    platform::NotificationCenter notifications;
    const std::pair<const char*, PanelPage> pages[] = {
        {"agents", PanelPage(PanelPage::Case::agents)},
        {"agent-detail", PanelPage::agentDetail("dsh")},
        {"agent-installing", PanelPage::agentDetail("kimi")},
    };
    // Three pages in two appearances give six images; agent-detail in dark, for instance, becomes
    // agent-detail-dark.png.
    for (const auto& [name, page] : pages)
        for (const bool dark : {false, true}) {
            shellModel->page = page;
            ZentrovaPanelView panel;
            panel.sleeper = &platform::SystemSleeper::shared();
            panel.model = shellModel;
            panel.pages = shellPages;
            panel.notifications = &notifications;
            auto hosted = hostInPanel([panel](const ui::Environment& e) { return panel.body(e); }, dark);
            // Finding the page's own identifier shows that the picture holds the intended page and
            // not merely the panel's frame.
            EXPECT_TRUE(hosted->frameOf(page.page() == PanelPage::Case::agents
                                            ? AgentsListContent::identifier
                                            : AgentDetailContent::identifier))
                << name;
            const auto file = dir / (std::string(name) + (dark ? "-dark.png" : "-light.png"));
            ASSERT_TRUE(hosted->saveImage(file)) << name;
            // A lower bound on the file size, to catch an image in which next to nothing was
            // drawn.
            EXPECT_GT(fs::file_size(file), 2000u) << name;
            // The view goes first, then Qt's pending events and the queue are worked off, so
            // nothing left from this round runs during the next one.
            hosted.reset();
            ui::qt::DesktopApplication::processEvents();
            pagesQueue().drain();
        }

    auto hosted = hostInPanel([detail](const ui::Environment& e) { return detail.body(e); }, false);
    // The renders above used the same center and may have left calls in it; cleared, the list
    // holds only what the click causes.
    center->calls.clear();
    ASSERT_TRUE(hosted->click(AgentDetailContent::installIdentifier));
    ASSERT_FALSE(center->calls.empty());
    EXPECT_EQ(center->calls.front(), "start:dsh");
    // The click changed the status, so the view is updated to bring in the sheet; the events and
    // the queue then run the work the sheet starts, before the calls are compared.
    hosted->update();
    ui::qt::DesktopApplication::processEvents();
    pagesQueue().drain();
    // The shown sheet fetched its job's log path, once.
    EXPECT_EQ(center->calls, (std::vector<std::string>{"start:dsh", "logFileURL:dsh"}));
    EXPECT_TRUE(hosted->frameOf(AgentInstallSheetView::identifier)) << "the sheet in place of the button";
    EXPECT_FALSE(hosted->frameOf(AgentDetailContent::installIdentifier));
    hosted.reset();
    ui::qt::DesktopApplication::processEvents();
    pagesQueue().drain();
}

} // namespace agent_pages_integration_test
