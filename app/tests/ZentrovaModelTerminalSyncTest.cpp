// The model's terminal-sync switch over a shell integration in a temporary home: asked first, then
// installed or removed with the activity line; failures shown as the switch's problem, never as
// activity; the switch always ends equal to what the files say.

#include "app/Localization/AppResources.hpp"
#include "app/System/TerminalShellIntegration.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace model_terminal_sync_test {

using namespace zentrova;
using namespace zentrova::app;

/// A model whose shell integration writes in a home of the test's own.
struct TerminalSyncWorld {
    explicit TerminalSyncWorld(bool withRuntime = true) {
        shell->homeDirectory = userHome.path();
        if (withRuntime)
            shell->nodePath = (userHome.path() / "runtime/node").string();
        shell->entryPath = (userHome.path() / "runtime/pelto/dist/index.mjs").string();
        world = std::make_unique<testsupport::ModelWorld>(
            nullptr, *platform::Url::parse("http://127.0.0.1:1"), [this](ZentrovaModelParts& parts) {
                parts.shellIntegration = shell;
                parts.confirmTerminalClaudeSync = [this](const std::function<void(bool)>& answered) {
                    ++asked;
                    answered(answer);
                };
            });
    }
    void setSync(bool on) {
        world->onMain([&] { world->model->setTerminalClaudeSync(on); });
    }
    bool enabled() const { return world->model->terminalClaudeSyncEnabled().peek(); }
    std::optional<std::string> problem() const { return world->model->terminalClaudeSyncProblem().peek(); }
    std::vector<std::string> activity() const { return world->model->recentActivity().peek(); }
    std::string zshrc() const { return zentrova::testing::fileText(userHome.path() / ".zshrc"); }

    zentrova::testing::TempDir userHome{"zv-terminal-sync"};
    std::shared_ptr<TerminalShellIntegration> shell = std::make_shared<TerminalShellIntegration>();
    bool answer = true;
    int asked = 0;
    std::unique_ptr<testsupport::ModelWorld> world;
};

bool activityHolds(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(ZentrovaModelTerminalSyncTest, TheSwitchAsksInstallsAndRemoves) {
    TerminalSyncWorld w;
    std::ofstream(w.userHome.path() / ".zshrc") << "export EDITOR=vi\n";
    ASSERT_FALSE(w.enabled());

    // Declined: nothing written, nothing said.
    w.answer = false;
    w.setSync(true);
    EXPECT_EQ(w.asked, 1);
    EXPECT_FALSE(w.enabled());
    EXPECT_FALSE(w.problem());
    EXPECT_EQ(w.zshrc(), "export EDITOR=vi\n");
    EXPECT_FALSE(std::filesystem::exists(w.shell->shimPath()));

    const auto on = AppResources::tr("终端里的 claude 已设为同步到手机（新开的终端窗口生效）");
    const auto off = AppResources::tr("已关闭终端里的 claude 同步，并还原 ~/.zshrc");
    w.answer = true;
    w.setSync(true);
    EXPECT_EQ(w.asked, 2);
    EXPECT_TRUE(w.enabled());
    EXPECT_FALSE(w.problem());
    EXPECT_TRUE(activityHolds(w.activity(), on));
    EXPECT_NE(w.zshrc().find(TerminalShellIntegration::beginMarker), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(w.shell->shimPath()));

    // The same position again asks nothing and changes nothing.
    w.setSync(true);
    EXPECT_EQ(w.asked, 2);

    w.setSync(false);
    EXPECT_EQ(w.asked, 2); // switching off is never asked
    EXPECT_FALSE(w.enabled());
    EXPECT_TRUE(activityHolds(w.activity(), off));
    EXPECT_EQ(w.zshrc(), "export EDITOR=vi\n");
    EXPECT_FALSE(std::filesystem::exists(w.shell->shimPath()));
}

TEST(ZentrovaModelTerminalSyncTest, FailuresAreTheSwitchsProblemAndItFollowsTheFiles) {
    {
        // No runtime: the runtime's text, never asked.
        TerminalSyncWorld w(false);
        w.setSync(true);
        EXPECT_EQ(w.asked, 0);
        EXPECT_FALSE(w.enabled());
        EXPECT_EQ(w.problem(), AppResources::tr(TerminalShellIntegration::runtimeUnavailableText));
        EXPECT_FALSE(activityHolds(
            w.activity(), AppResources::tr("终端里的 claude 已设为同步到手机（新开的终端窗口生效）")));
    }
    // A .zshrc that is not UTF-8 stops the install: the write failure names it, the file stays, and a
    // later success clears the problem.
    TerminalSyncWorld w;
    const std::string notText = "export A=\xff\xfe\n";
    std::ofstream(w.userHome.path() / ".zshrc", std::ios::binary) << notText;
    const auto before = w.activity();
    w.setSync(true);
    EXPECT_FALSE(w.enabled());
    ASSERT_TRUE(w.problem());
    EXPECT_EQ(w.problem()->rfind(AppResources::tr(TerminalShellIntegration::writeFailedPrefix), 0), 0u)
        << *w.problem();
    EXPECT_NE(w.problem()->find(".zshrc"), std::string::npos) << *w.problem();
    EXPECT_EQ(w.activity(), before);
    EXPECT_EQ(w.zshrc(), notText);

    std::ofstream(w.userHome.path() / ".zshrc") << "export A=1\n";
    w.setSync(true);
    EXPECT_TRUE(w.enabled());
    EXPECT_FALSE(w.problem());
}

TEST(ZentrovaModelTerminalSyncTest, AModelOverAnInstalledIntegrationShowsItOn) {
    zentrova::testing::TempDir userHome{"zv-terminal-sync-installed"};
    TerminalShellIntegration installed;
    installed.homeDirectory = userHome.path();
    installed.nodePath = (userHome.path() / "node").string();
    installed.entryPath = (userHome.path() / "index.mjs").string();
    installed.install();

    auto shell = std::make_shared<TerminalShellIntegration>(installed);
    testsupport::ModelWorld world(nullptr, *platform::Url::parse("http://127.0.0.1:1"),
                                  [shell](ZentrovaModelParts& parts) { parts.shellIntegration = shell; });
    EXPECT_TRUE(world.model->terminalClaudeSyncEnabled().peek());
    EXPECT_EQ(world.model->shellIntegration(), shell);

    // A test process builds none by itself, and the switch then does nothing.
    testsupport::ModelWorld bare;
    EXPECT_FALSE(bare.model->shellIntegration());
    bare.onMain([&] { bare.model->setTerminalClaudeSync(true); });
    EXPECT_FALSE(bare.model->terminalClaudeSyncEnabled().peek());
    EXPECT_FALSE(bare.model->terminalClaudeSyncProblem().peek());
}

} // namespace model_terminal_sync_test
