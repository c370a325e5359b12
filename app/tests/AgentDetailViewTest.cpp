// The agent detail page as trees: the header's title and label, the primary area by action and
// state, the install overlay in its place in any phase, the command card with its copy, guide and
// note, hiding; then the install sheet's summary, details, log box and buttons, and the overlay's
// bindings to a recording install center.

#include "app/UI/Agents/AgentDetailView.hpp"

#include "app/Agents/UserShell.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/UI/Agents/AgentInstallOverlay.hpp"
#include "app/UI/Agents/AgentInstallSheetView.hpp"
#include "app/tests/AgentPagesTestSupport.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/ui/ViewInspector.hpp"
#include "testing/FakeClipboard.hpp"
#include "testing/FakeDesktopOpener.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace agent_detail_view_test {

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using zentrova::ui::ViewInspector;
using Primary = AgentDetailModel::Primary;
using SheetPhase = kit::AgentInstallPhase;
using Content = AgentDetailContent;

// Gives a page with both commands and the guide filled in, and the tests take away what they want
// absent. The action is passed in and not derived from the state, so a table can pair the two
// freely, such as a login state without an action.
AgentDetailModel detailOf(AgentsPageRowState state, std::optional<Primary> primary, bool mine = true) {
    AgentDetailModel d;
    d.agentID = "codex";
    d.displayName = "Codex";
    d.state = state;
    d.mine = mine;
    d.primary = primary;
    d.loginCommand = "codex login";
    d.installCommand = "npm install -g @openai/codex";
    d.installCommandVerified = true;
    d.guideURL = "https://github.com/openai/codex";
    return d;
}

TEST(AgentDetailViewTest, HeaderTitleAndLabel) {
    struct HeaderCase {
        AgentsPageRowState state;
        bool mine;
        const char* title;
    };
    const HeaderCase cases[] = {
        {AgentsPageRowState::notInstalled, false, "还没有安装"},
        {AgentsPageRowState::notInstalled, true, "未安装"},
        {AgentsPageRowState::ready, false, "可用"},
        {AgentsPageRowState::needsLogin, true, "需要登录"},
    };
    // For an agent that isn't installed the wording depends on mine, which is why that state
    // stands in the table twice. The title must be part of the spoken label and also appear as a
    // text of its own. Expected strings go through tr(), so the check doesn't depend on the
    // language in use.
    for (const auto& c : cases) {
        Content content;
        content.detail = detailOf(c.state, std::nullopt, c.mine);
        ViewInspector page{ui::Node(content)};
        const auto header = page.get(Content::headerIdentifier);
        EXPECT_EQ(header.label(), AppResources::tr("%@，%@", {"Codex", AppResources::tr(c.title)}))
            << c.title;
        const auto texts = header.texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), AppResources::tr(c.title)), texts.end()) << c.title;
    }
}

TEST(AgentDetailViewTest, PrimaryAreaByActionAndState) {
    struct PrimaryCase {
        const char* name;
        AgentsPageRowState state;
        std::optional<Primary> primary;
        std::optional<std::string> button;
        std::vector<std::string> calls;
        // True just for the ready case: a state without a button does not by itself bring up the
        // ready line.
        bool readyLine;
    };
    const PrimaryCase cases[] = {
        {"install",
         AgentsPageRowState::notInstalled,
         Primary::install,
         Content::installIdentifier,
         {"install"},
         false},
        {"terminal",
         AgentsPageRowState::notInstalled,
         Primary::openTerminal,
         Content::terminalIdentifier,
         {"terminal:npm install -g @openai/codex"},
         false},
        {"login",
         AgentsPageRowState::needsLogin,
         Primary::login,
         Content::loginIdentifier,
         {"login:codex login"},
         false},
        {"ready", AgentsPageRowState::ready, std::nullopt, std::nullopt, {}, true},
        {"logged out without a command",
         AgentsPageRowState::needsLogin,
         std::nullopt,
         std::nullopt,
         {},
         false},
        {"checking", AgentsPageRowState::checking, std::nullopt, std::nullopt, {}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> calls;
        Content content;
        content.detail = detailOf(c.state, c.primary);
        // The callbacks write down their argument as well, so the table also proves which command
        // is handed over: the install command for the terminal, the login command for login.
        content.onInstall = [&] { calls.push_back("install"); };
        content.onOpenTerminal = [&](const std::string& line) { calls.push_back("terminal:" + line); };
        content.onLogin = [&](const std::string& line) { calls.push_back("login:" + line); };
        ViewInspector page{ui::Node(content)};
        for (const char* id :
             {Content::installIdentifier, Content::terminalIdentifier, Content::loginIdentifier})
            EXPECT_EQ(page.find(id).has_value(), c.button == std::string(id)) << c.name << " " << id;
        if (c.button) {
            ASSERT_TRUE(page.get(*c.button).tap()) << c.name;
        }
        // Where no button was expected nothing was pressed, and the list must still be empty after
        // the page is built.
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(page.find(Content::readyIdentifier).has_value(), c.readyLine) << c.name;
        EXPECT_TRUE(page.find(Content::hideIdentifier)) << c.name;
    }
}

TEST(AgentDetailViewTest, TheCommandCardOnlyWhereAnInstallHelps) {
    struct CardCase {
        AgentsPageRowState state;
        bool hasCommand;
        bool card;
    };
    // The card needs two things: a state in which installing helps, not installed or needing
    // attention, and a command to show. Ready, login and checking hide it even though the command
    // is there.
    const CardCase cases[] = {
        {AgentsPageRowState::notInstalled, true, true},   {AgentsPageRowState::needsAttention, true, true},
        {AgentsPageRowState::notInstalled, false, false}, {AgentsPageRowState::ready, true, false},
        {AgentsPageRowState::needsLogin, true, false},    {AgentsPageRowState::checking, true, false},
    };
    for (const auto& c : cases) {
        Content content;
        content.detail = detailOf(c.state, std::nullopt);
        if (!c.hasCommand)
            content.detail.installCommand.reset();
        ViewInspector page{ui::Node(content)};
        EXPECT_EQ(page.find(Content::commandsIdentifier).has_value(), c.card) << static_cast<int>(c.state);
    }
}

TEST(AgentDetailViewTest, UnfoldedCardCopiesTheWholeCommandOpensTheGuideAndNotesAnUncheckedOne) {
    const std::string fourLines =
        "curl -fsSL https://example.test/a.sh \\\n  | bash -s -- \\\n  --yes \\\n  --quiet";
    // The guide and the note on an unchecked command are independent, so all four combinations are
    // tried.
    for (const bool verified : {true, false})
        for (const bool guide : {true, false}) {
            std::vector<std::string> guides;
            auto board = std::make_shared<zentrova::testing::FakeClipboard>();
            Content content;
            content.detail = detailOf(AgentsPageRowState::notInstalled, std::nullopt);
            content.detail.installCommand = fourLines;
            content.detail.installCommandVerified = verified;
            if (!guide)
                content.detail.guideURL.reset();
            content.onCopy = [board](const std::string& text) { board->setString(text); };
            content.onOpenGuide = [&](const std::string& url) { guides.push_back(url); };
            {
                // Pressing the card changes a fold state that copies of the content share, but
                // this tree was built before the press. A second tree from the same content is
                // therefore needed to see the unfolded card.
                ViewInspector folded{ui::Node(content)};
                EXPECT_EQ(folded.get(Content::commandsIdentifier).value(), AppResources::tr("已收起"));
                // The copy button belongs to the unfolded part, so it can't be reached before the
                // press.
                EXPECT_FALSE(folded.find(Content::copyIdentifier));
                ASSERT_TRUE(folded.get(Content::commandsIdentifier).tap());
            }
            ViewInspector page{ui::Node(content)};
            EXPECT_EQ(page.get(Content::commandsIdentifier).value(), AppResources::tr("已展开"));
            ASSERT_TRUE(page.get(Content::copyIdentifier).tap());
            // The clipboard must get the command with its line breaks and backslashes, not the
            // shortened text on screen.
            EXPECT_EQ(board->strings, std::vector<std::string>{fourLines});
            EXPECT_EQ(page.get(Content::commandIdentifier).environment().lineLimit, std::optional<int>(3))
                << "three lines shown, all four copied";
            EXPECT_EQ(page.find(Content::guideIdentifier).has_value(), guide);
            if (guide) {
                ASSERT_TRUE(page.get(Content::guideIdentifier).tap());
                EXPECT_EQ(guides, std::vector<std::string>{"https://github.com/openai/codex"});
            }
            // The note appears exactly when the command is unverified, whether or not there is a
            // guide.
            EXPECT_EQ(page.find(Content::unverifiedIdentifier).has_value(), !verified);
        }
}

struct DetailWorld {
    std::shared_ptr<FakeAgentPagesModel> model = std::make_shared<FakeAgentPagesModel>();
    std::shared_ptr<RecordingInstallCenter> center = std::make_shared<RecordingInstallCenter>();
    std::shared_ptr<zentrova::testing::FakeClipboard> clipboard =
        std::make_shared<zentrova::testing::FakeClipboard>();
    std::shared_ptr<zentrova::testing::FakeDesktopOpener> opener =
        std::make_shared<zentrova::testing::FakeDesktopOpener>();
    AgentDetailView view;

    explicit DetailWorld(const std::string& agentID) {
        // The model hands out the same center that the test holds; otherwise presses would be
        // recorded where no check looks.
        model->center = center;
        view.model = model;
        view.agentID = agentID;
        view.clipboard = clipboard;
        view.opener = opener;
        view.executor = platform::MainQueue::shared().executor();
    }
    kit::AgentInstallStatus& job(AgentCLI agent, SheetPhase phase) {
        // Creates the entry on first use and later changes it in place. The reference leads into
        // the center's own map, so the next tree built from the view shows the new phase.
        auto& s = center->statuses[agent];
        s.jobId = "j1";
        s.agent = AgentCLIs::rawValue(agent);
        s.agentName = AgentCLIs::displayName(agent);
        s.phase = phase;
        return s;
    }
};

TEST(AgentDetailViewTest, TheOverlayStandsInPlaceOfThePrimaryAreaInAnyPhase) {
    DetailWorld w("kimi");
    {
        // Without a job the page offers its own install button, and pressing it starts the job for
        // this agent at the center.
        ViewInspector page{ui::Node(w.view)};
        EXPECT_FALSE(page.find(AgentInstallSheetView::identifier));
        ASSERT_TRUE(page.get(Content::installIdentifier).tap());
        EXPECT_EQ(w.center->calls, std::vector<std::string>{"start:kimi"});
    }
    for (const auto phase :
         {SheetPhase::preflight, SheetPhase::awaitingNodeConfirm, SheetPhase::installing, SheetPhase::failed,
          SheetPhase::installedUnverified, SheetPhase::ready, SheetPhase::cancelled}) {
        w.job(AgentCLI::kimi, phase);
        // A new tree is built for each phase, as an existing one doesn't follow the status.
        ViewInspector page{ui::Node(w.view)};
        EXPECT_TRUE(page.find(AgentInstallSheetView::identifier)) << static_cast<int>(phase);
        // The sheet takes the place of the primary area, so a second install can't be started
        // beside a job, even one that has failed or was cancelled.
        EXPECT_FALSE(page.find(Content::installIdentifier)) << static_cast<int>(phase);
        EXPECT_TRUE(page.find(Content::headerIdentifier));
        EXPECT_TRUE(page.find(Content::commandsIdentifier)) << "the card stays";
        EXPECT_TRUE(page.find(Content::hideIdentifier));
    }
    // A finished job closed in the sheet: the primary area comes back.
    {
        ViewInspector page{ui::Node(w.view)};
        // This works because the list above ends with cancelled, a phase whose sheet has a close
        // button. Adding a running phase at the end would leave nothing to press here.
        ASSERT_TRUE(page.get("zentrova.menubar.install-close").tap());
    }
    ViewInspector page{ui::Node(w.view)};
    EXPECT_FALSE(page.find(AgentInstallSheetView::identifier));
    EXPECT_TRUE(page.find(Content::installIdentifier));
    // An agent that is no tool of this computer never shows the overlay and installs nothing.
    DetailWorld other("gemini");
    ViewInspector gemini{ui::Node(other.view)};
    EXPECT_FALSE(gemini.find(AgentInstallSheetView::identifier));
    EXPECT_FALSE(gemini.find(Content::installIdentifier));
}

TEST(AgentDetailViewTest, CopyGuideHideAndTerminalThroughTheModel) {
    DetailWorld w("codex");
    w.model->tools.codex = InstallationState::loginMissing();
    {
        ViewInspector page{ui::Node(w.view)};
        ASSERT_TRUE(page.get(Content::loginIdentifier).tap());
    }
    // Changing the tool's state moves the page from the login button to the command card, which
    // needs a state where installing helps.
    w.model->tools.codex = InstallationState::upgradeRequired("0.1");
    {
        // Unfolding has its own tree, because the copy and guide buttons exist just in a tree
        // built afterwards.
        ViewInspector page{ui::Node(w.view)};
        ASSERT_TRUE(page.get(Content::commandsIdentifier).tap());
    }
    {
        ViewInspector page{ui::Node(w.view)};
        ASSERT_TRUE(page.get(Content::copyIdentifier).tap());
        ASSERT_TRUE(page.get(Content::guideIdentifier).tap());
        ASSERT_TRUE(page.get(Content::hideIdentifier).tap());
    }
    // The text is the one the model provides for codex, not the npm line that detailOf() fills in
    // for the content tests.
    EXPECT_EQ(w.clipboard->strings,
              std::vector<std::string>{"curl -fsSL https://chatgpt.com/codex/install.sh | sh"});
    EXPECT_EQ(w.opener->openedURLs, std::vector<std::string>{"https://github.com/openai/codex"});
    // The guide goes out as a URL; the opener's other list must stay empty.
    EXPECT_TRUE(w.opener->opened.empty());
    // Login runs as a terminal command. Hiding is followed by the step to the parent page, in that
    // order, so the user isn't left on the page of a hidden agent. Copying and the guide don't
    // pass through the model's calls.
    EXPECT_EQ(w.model->calls, (std::vector<std::string>{"terminal:codex login", "hide:codex", "parent"}));
}

// ---- The install sheet ---------------------------------------------------------------------------

kit::AgentInstallStatus sheetStatus(SheetPhase phase, std::string message = "正在安装") {
    kit::AgentInstallStatus s;
    s.jobId = "j1";
    s.agent = "dsh";
    s.agentName = "DeepSeek Harness";
    s.phase = phase;
    s.message = std::move(message);
    return s;
}

TEST(AgentInstallSheetViewTest, SummaryRules) {
    struct SummaryCase {
        SheetPhase phase;
        const char* message;
        bool dryRun;
        std::string summary;
    };
    // Raw installer output is replaced by this sentence when the message names EBADENGINE or
    // speaks of the full log. The match respects case, so "ebadengine" in small letters is shown
    // as it came.
    const std::string shortFailure = AppResources::tr("没装好。请展开安装详情查看原因。");
    const SummaryCase cases[] = {
        {SheetPhase::failed, "npm ERR! EBADENGINE node 18", false, shortFailure},
        {SheetPhase::failed, "没装好，完整日志在这里", false, shortFailure},
        {SheetPhase::failed, "ebadengine in lower case", false, "ebadengine in lower case"},
        {SheetPhase::failed, "网络断开", false, "网络断开"},
        {SheetPhase::awaitingLogin, "x", false, AppResources::tr("装好了。请在电脑上按提示登录。")},
        {SheetPhase::awaitingNodeConfirm, "x", false,
         AppResources::tr("%@ 需要 Node.js 才能运行。可以一起安装。", {"DeepSeek Harness"})},
        {SheetPhase::installing, "正在安装 dsh", false, "正在安装 dsh"},
        {SheetPhase::ready, "已就绪", false, "已就绪"},
        {SheetPhase::failed, "EBADENGINE (演练)", true, "EBADENGINE (演练)"},
        {SheetPhase::awaitingLogin, "演练：登录", true, "演练：登录"},
        {SheetPhase::awaitingNodeConfirm, "演练：Node", true, "演练：Node"},
    };
    for (const auto& c : cases) {
        auto s = sheetStatus(c.phase, c.message);
        // A dry run shows its message untouched in the phases where a real run would put a fixed
        // sentence, as the last three cases prove.
        s.dryRun = c.dryRun;
        // The rule is checked as a function and again as the label on screen, so a sheet that
        // showed the raw message would be caught.
        EXPECT_EQ(AgentInstallSheetView::summary(s), c.summary) << c.message;
        ViewInspector sheet{ui::Node(AgentInstallSheetView{s})};
        EXPECT_EQ(sheet.get(AgentInstallSheetView::messageIdentifier).label(), c.summary);
    }
}

TEST(AgentInstallSheetViewTest, DetailsFoldFailureTextPathHintStepsAndLog) {
    auto s = sheetStatus(SheetPhase::failed, "npm ERR! EBADENGINE node 18");
    s.pathHint = "export PATH=\"/h/prefix/bin:$PATH\"";
    s.steps = {{"check", "检查环境", kit::AgentInstallStepState::done},
               {"install", "安装", kit::AgentInstallStepState::failed},
               {"verify", "验证", kit::AgentInstallStepState::pending}};
    int added = 0;
    AgentInstallSheetView view{s};
    view.profileName = "~/.bash_profile";
    // Counts the presses, to show further down that the offer doesn't use itself up.
    view.onAddPath = [&] { ++added; };
    {
        ViewInspector folded{ui::Node(view)};
        EXPECT_EQ(folded.get(AgentInstallSheetView::logIdentifier).value(), AppResources::tr("已收起"));
        EXPECT_FALSE(folded.find(AgentInstallSheetView::failureIdentifier)) << "collapsed until opened";
        ASSERT_TRUE(folded.get(AgentInstallSheetView::logIdentifier).tap());
    }
    ViewInspector sheet{ui::Node(view)};
    // The summary replaces this message with a short sentence, so the details are where the
    // original text can still be read.
    EXPECT_EQ(sheet.get(AgentInstallSheetView::failureIdentifier).label(), s.message);
    const auto hint = sheet.get(AgentInstallSheetView::pathHintIdentifier);
    const auto texts = hint.texts();
    EXPECT_NE(
        std::find(texts.begin(), texts.end(),
                  AppResources::tr("要在新的终端里直接运行，需要把这一行加入 %@：", {"~/.bash_profile"})),
        texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), *s.pathHint), texts.end());
    // All three presses go to the same tree, and each must reach the callback.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(sheet.get("zentrova.menubar.install-add-path").tap());
    EXPECT_EQ(added, 3);
    // The quotes around circle matter: the bare word is also part of "checkmark.circle.fill" and
    // would match a finished step.
    const std::pair<const char*, const char*> marks[] = {{"check", "checkmark.circle.fill"},
                                                         {"install", "exclamationmark.circle.fill"},
                                                         {"verify", "\"circle\""}};
    for (const auto& [step, symbol] : marks)
        EXPECT_NE(sheet.get(std::string(AgentInstallSheetView::stepPrefix) + step).dump().find(symbol),
                  std::string::npos)
            << step << "\n"
            << sheet.get(std::string(AgentInstallSheetView::stepPrefix) + step).dump();
    EXPECT_EQ(sheet.get(std::string(AgentInstallSheetView::stepPrefix) + "check").value(), "done");
    EXPECT_EQ(sheet.get(std::string(AgentInstallSheetView::stepPrefix) + "install").value(), "failed");
    EXPECT_EQ(sheet.get(std::string(AgentInstallSheetView::stepPrefix) + "verify").value(), "pending");
    // A failed job without output shows one line saying so, not an empty box.
    EXPECT_EQ(sheet.get(AgentInstallSheetView::logBoxIdentifier).texts(),
              std::vector<std::string>{AppResources::tr("还没有输出")});
    // A job that does not fail keeps its message out of the details; no hint, no offer.
    AgentInstallSheetView running{sheetStatus(SheetPhase::installing)};
    // Sets the fold state directly, which spares the press and the second tree used above.
    running.showsLog.set(true);
    ViewInspector plain{ui::Node(running)};
    // The details are open here, so the failure text and the hint are absent because of the job
    // and not because they are folded away.
    EXPECT_FALSE(plain.find(AgentInstallSheetView::failureIdentifier));
    EXPECT_FALSE(plain.find(AgentInstallSheetView::pathHintIdentifier));
}

TEST(AgentInstallSheetViewTest, ProfileNamesOfTheLoginShells) {
    zentrova::testing::TempDir home{"profile"};
    EXPECT_EQ(AgentInstallSheetView::loginProfileName("/bin/zsh", home.path()), "~/.zprofile");
    // For bash the answer depends on the home folder: .bash_profile when it exists, otherwise
    // .profile. The order counts here, since the file is written right after this check.
    EXPECT_EQ(AgentInstallSheetView::loginProfileName("/bin/bash", home.path()), "~/.profile");
    home.write(".bash_profile", "");
    EXPECT_EQ(AgentInstallSheetView::loginProfileName("/bin/bash", home.path()), "~/.bash_profile");
    // Zsh is recognised in another folder too, and the .bash_profile that now exists has no effect
    // on it.
    EXPECT_EQ(AgentInstallSheetView::loginProfileName("/usr/bin/zsh", home.path()), "~/.zprofile");
}

TEST(AgentInstallSheetViewTest, LogBoxKeepsTheLastEightLinesAndTheFullLogLine) {
    auto s = sheetStatus(SheetPhase::installing);
    // The last two lines are equal on purpose. A list that told its rows apart by their text would
    // merge them and show seven.
    for (int i = 1; i <= 20; ++i)
        s.logTail.push_back(i == 19 || i == 20 ? "same line" : "line " + std::to_string(i));
    AgentInstallSheetView view{s};
    view.showsLog.set(true);
    std::vector<std::string> expected;
    // Of twenty lines the last eight are 13 to 20: six numbered ones and the two equal ones.
    for (int i = 13; i <= 18; ++i)
        expected.push_back("line " + std::to_string(i));
    expected.push_back("same line");
    expected.push_back("same line");
    {
        ViewInspector sheet{ui::Node(view)};
        EXPECT_EQ(sheet.get(AgentInstallSheetView::logBoxIdentifier).texts(), expected);
    }
    // The path arrives later: one line more, nothing else changes.
    view.logPath = "/h/logs/dsh.log";
    expected.push_back(AppResources::tr("完整日志：%@", {"/h/logs/dsh.log"}));
    ViewInspector sheet{ui::Node(view)};
    EXPECT_EQ(sheet.get(AgentInstallSheetView::logBoxIdentifier).texts(), expected);
}

TEST(AgentInstallSheetViewTest, ActionsOfEachPhase) {
    struct ActionCase {
        SheetPhase phase;
        // Written as button=callback. While Node is awaiting an answer the cancel button answers
        // no and does not cancel the job, and checking again after an unverified install uses the
        // same callback as finishing a login.
        std::vector<std::string> buttons; // in order, with the callback each calls
    };
    const ActionCase cases[] = {
        {SheetPhase::preflight, {"install-cancel=cancel"}},
        {SheetPhase::installingNode, {"install-cancel=cancel"}},
        {SheetPhase::installing, {"install-cancel=cancel"}},
        {SheetPhase::verifying, {"install-cancel=cancel"}},
        {SheetPhase::awaitingNodeConfirm, {"install-node-yes=node:true", "install-cancel=node:false"}},
        {SheetPhase::awaitingLogin,
         {"install-login=login", "install-finish=finish", "install-cancel=cancel"}},
        {SheetPhase::installedUnverified,
         {"install-recheck=finish", "install-login=login", "install-close=close"}},
        {SheetPhase::failed, {"install-retry=retry", "install-close=close"}},
        {SheetPhase::ready, {"install-close=close"}},
        {SheetPhase::cancelled, {"install-close=close"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> calls;
        AgentInstallSheetView view{sheetStatus(c.phase)};
        view.onCancel = [&] { calls.push_back("cancel"); };
        view.onConfirmNode = [&](bool accept) { calls.push_back(accept ? "node:true" : "node:false"); };
        view.onLogin = [&] { calls.push_back("login"); };
        view.onFinish = [&] { calls.push_back("finish"); };
        view.onRetry = [&] { calls.push_back("retry"); };
        view.onClose = [&] { calls.push_back("close"); };
        ViewInspector sheet{ui::Node(view)};
        std::vector<std::string> shown;
        // Keeps the identifiers in the order of the tree, so the comparison also fixes the order
        // of the buttons. rfind with position 0 means "starts with".
        for (const auto& id : sheet.identifiers())
            if (id.rfind("zentrova.menubar.install-", 0) == 0)
                shown.push_back(id.substr(std::string("zentrova.menubar.").size()));
        std::vector<std::string> pressed;
        for (const auto& id : shown) {
            ASSERT_TRUE(sheet.get("zentrova.menubar." + id).tap());
            // The last recorded call is the one this press made; joined with the name of the
            // button it gives the form used in the table.
            pressed.push_back(id + "=" + calls.back());
        }
        EXPECT_EQ(pressed, c.buttons) << static_cast<int>(c.phase);
        // The pairs show just the last call of each press, so the total is compared too: a button
        // that fired two callbacks would make it too large.
        EXPECT_EQ(calls.size(), c.buttons.size()) << "one callback per press";
    }
}

TEST(AgentInstallSheetViewTest, PhaseTitleTint) {
    for (const bool dark : {false, true}) {
        const MenuBarPalette palette{dark};
        struct TintCase {
            SheetPhase phase;
            ui::Color phaseTint, summaryTint;
        };
        // The title and the summary are tinted apart: ready colours the title alone, a failure
        // both, and a running phase neither.
        const TintCase cases[] = {{SheetPhase::ready, palette.positive(), palette.secondaryText()},
                                  {SheetPhase::failed, palette.caution(), palette.caution()},
                                  {SheetPhase::installing, palette.secondaryText(), palette.secondaryText()}};
        for (const auto& c : cases) {
            AgentInstallSheetView view{sheetStatus(c.phase, "x")};
            view.palette = palette;
            ViewInspector sheet{ui::Node(view)};
            EXPECT_EQ(sheet.get("zentrova.install.phase").environment().foreground, c.phaseTint);
            EXPECT_EQ(sheet.get(AgentInstallSheetView::messageIdentifier).environment().foreground,
                      c.summaryTint);
        }
    }
}

// ---- The overlay ---------------------------------------------------------------------------------

struct OverlayWorld {
    std::shared_ptr<RecordingInstallCenter> center = std::make_shared<RecordingInstallCenter>();
    int closes = 0;
    int redraws = 0;
    std::vector<std::string> callsAtClose;
    AgentInstallOverlay overlay;

    OverlayWorld() {
        overlay.center = center;
        overlay.agent = AgentCLI::dsh;
        overlay.onClose = [this] {
            ++closes;
            // A snapshot of the calls made so far, which shows whether the job was dismissed
            // before the host was told.
            callsAtClose = center->calls;
        };
        overlay.redraw = [this] { ++redraws; };
        overlay.executor = platform::MainQueue::shared().executor();
        overlay.profileName = "~/.zprofile";
    }
    void put(SheetPhase phase, std::string jobId = "j1") {
        // Replaces the whole status, so a path hint or steps set earlier are gone and have to be
        // set again after this call.
        auto s = sheetStatus(phase);
        s.jobId = std::move(jobId);
        center->statuses[AgentCLI::dsh] = s;
    }
    /// Runs the log fetch the shown sheet carries, as the host does.
    void runFetch() {
        ViewInspector tree{ui::Node(overlay)};
        // The fetch hangs on one element of the tree as a task. Nothing starts it by itself in an
        // inspected tree, so it is taken out and run on the main queue until it ends.
        auto found = tree.findAll([](const auto& e) { return e.task() != nullptr; });
        ASSERT_EQ(found.size(), 1u);
        auto body = found.front().task()->body;
        platform::runToCompletion(platform::MainQueue::shared(), [body]() { return body(); });
    }
};

TEST(AgentInstallOverlayTest, EachButtonReachesItsCenterOperation) {
    OverlayWorld w;
    {
        ViewInspector empty{ui::Node(w.overlay)};
        EXPECT_FALSE(empty.find(AgentInstallSheetView::identifier));
        // Without a job there is no log to ask for, and the overlay must not query the center
        // merely because it is on the page.
        EXPECT_TRUE(empty.findAll([](const auto& e) { return e.task() != nullptr; }).empty())
            << "no log fetch without a job";
    }
    struct BindingCase {
        SheetPhase phase;
        const char* button;
        std::vector<std::string> calls;
    };
    const BindingCase cases[] = {
        {SheetPhase::installing, "install-cancel", {"cancel:dsh"}},
        {SheetPhase::awaitingNodeConfirm, "install-node-yes", {"confirmNode:dsh:true"}},
        {SheetPhase::awaitingNodeConfirm, "install-cancel", {"confirmNode:dsh:false"}},
        {SheetPhase::awaitingLogin, "install-login", {"openLogin:dsh"}},
        {SheetPhase::awaitingLogin, "install-finish", {"finishLogin:dsh"}},
        {SheetPhase::installedUnverified, "install-recheck", {"finishLogin:dsh"}},
        {SheetPhase::failed, "install-retry", {"dismiss:dsh", "start:dsh"}},
        {SheetPhase::installing, "install-add-path", {"addPathLine:dsh"}},
    };
    for (const auto& c : cases) {
        // The cases share one overlay, so calls left from the case before would spoil the
        // comparison.
        w.center->calls.clear();
        w.put(c.phase);
        // Set after put(), which starts from a status without a hint. The details are opened as
        // well, since the offer to add the path is part of them.
        w.center->statuses[AgentCLI::dsh].pathHint = "export PATH=\"/p:$PATH\"";
        w.overlay.showsLog.set(true);
        {
            ViewInspector tree{ui::Node(w.overlay)};
            ASSERT_TRUE(tree.get(std::string("zentrova.menubar.") + c.button).tap()) << c.button;
        }
        // Runs whatever the press queued on the main queue, so that the calls are complete when
        // they are read. A retry must give two: the old job is dismissed, then a new one starts.
        platform::MainQueue::shared().drain();
        EXPECT_EQ(w.center->calls, c.calls) << c.button;
    }
    // None of these buttons closes the overlay. A retry dismisses the job too, yet the host must
    // not hear of a close.
    EXPECT_EQ(w.closes, 0);
}

TEST(AgentInstallOverlayTest, CloseDismissesThenCallsTheHostOnce) {
    for (const auto phase :
         {SheetPhase::ready, SheetPhase::cancelled, SheetPhase::failed, SheetPhase::installedUnverified}) {
        OverlayWorld w;
        w.put(phase);
        {
            ViewInspector tree{ui::Node(w.overlay)};
            ASSERT_TRUE(tree.get("zentrova.menubar.install-close").tap());
        }
        // The calls are read without draining the queue, so a close has to take effect during the
        // press itself.
        EXPECT_EQ(w.center->calls, std::vector<std::string>{"dismiss:dsh"});
        EXPECT_EQ(w.closes, 1);
        EXPECT_EQ(w.callsAtClose, std::vector<std::string>{"dismiss:dsh"})
            << "dismissed before the host hears";
        ViewInspector after{ui::Node(w.overlay)};
        // With the job dismissed the center has no status left for the agent, and the overlay
        // draws nothing.
        EXPECT_FALSE(after.find(AgentInstallSheetView::identifier));
    }
}

TEST(AgentInstallOverlayTest, LogPathOncePerJobAgainAfterARetryAndNilWithoutOne) {
    OverlayWorld w;
    w.put(SheetPhase::installing);
    w.runFetch();
    // The sheet still carries its task the second time, but the job id has not changed, so the
    // center isn't asked again.
    w.runFetch();
    EXPECT_EQ(w.center->calls, std::vector<std::string>{"logFileURL:dsh"}) << "once per job";
    EXPECT_EQ(w.overlay.logPath.get(), std::optional<std::string>("/logs/install.log"));
    // The path arrives after the sheet was drawn, so one redraw is needed to show it; the repeated
    // fetch must not cause another.
    EXPECT_EQ(w.redraws, 1);
    w.overlay.showsLog.set(true);
    {
        ViewInspector tree{ui::Node(w.overlay)};
        const auto texts = tree.get(AgentInstallSheetView::logBoxIdentifier).texts();
        EXPECT_EQ(texts.back(), AppResources::tr("完整日志：%@", {"/logs/install.log"}));
    }
    // A retry: new job id, the old path stays until the new fetch, the details stay unfolded.
    w.put(SheetPhase::failed);
    {
        ViewInspector tree{ui::Node(w.overlay)};
        ASSERT_TRUE(tree.get("zentrova.menubar.install-retry").tap());
    }
    // The new job has another id than "j1", and that difference is what makes the next fetch ask
    // again.
    EXPECT_EQ(w.center->statuses[AgentCLI::dsh].jobId, "job-1");
    {
        ViewInspector tree{ui::Node(w.overlay)};
        // The fold state belongs to the overlay and not to the job, so a user who was reading the
        // details doesn't have to open them again.
        EXPECT_EQ(tree.get(AgentInstallSheetView::logIdentifier).value(), AppResources::tr("已展开"));
        EXPECT_EQ(tree.get(AgentInstallSheetView::logBoxIdentifier).texts().back(),
                  AppResources::tr("完整日志：%@", {"/logs/install.log"}));
    }
    // Now the center has no log to offer, so the next fetch has to clear the old path and not keep
    // it.
    w.center->logURL.reset();
    w.runFetch();
    // The calls were not cleared in between: one request belongs to the first job and one to the
    // retry.
    EXPECT_EQ(std::count(w.center->calls.begin(), w.center->calls.end(), "logFileURL:dsh"), 2)
        << "fetched again for the new job";
    EXPECT_EQ(w.overlay.logPath.get(), std::nullopt);
    ViewInspector tree{ui::Node(w.overlay)};
    // With no path and no output the box is back to its single line, so nothing of the first job
    // remains.
    EXPECT_EQ(tree.get(AgentInstallSheetView::logBoxIdentifier).texts(),
              std::vector<std::string>{AppResources::tr("还没有输出")});
}

} // namespace agent_detail_view_test
