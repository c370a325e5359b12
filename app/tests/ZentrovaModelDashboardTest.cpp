// The central model's dashboard members over its own state: the rows from the dependency probe and
// the live sessions, the connection, the account, and the visibility snapshot's installed agents.

#include "ZentrovaModelTestSupport.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "store/Visibility/VisibilitySnapshot.hpp"

#include <gtest/gtest.h>

namespace model_dashboard_test {

using namespace zentrova;
using namespace zentrova::app;
using zentrova::app::testsupport::ModelWorld;

TEST(ZentrovaModelDashboardTest, BuildsFromTheModelsState) {
    ModelWorld world;
    MenuBarDashboardData data;
    store::VisibilitySnapshot shown;
    world.onMain([&] {
        auto& model = *world.model;
        DependencySnapshot installs;
        installs.claude = InstallationState::available("2.0");
        installs.codex = InstallationState::checking();
        installs.dsh = InstallationState::missing();
        ZentrovaModelTestPeer::dependencies(model).set(installs);
        ZentrovaModelTestPeer::liveAgentIDs(model).set({"claude"});
        ZentrovaModelTestPeer::daemonState(model).set(DaemonState::starting());
        ZentrovaModelTestPeer::accountEmailMasked(model).set("m***@x.y");
        ZentrovaModelTestPeer::credentialsExist(model).set(false);
        ZentrovaModelTestPeer::usageReportingEnabled(model).set(false);
        data = model.menuBarDashboardData(std::chrono::system_clock::now());
        shown = model.visibility();
    });
    ASSERT_EQ(data.agents.size(), 1u);
    EXPECT_EQ(data.agents[0].id, "claude");
    EXPECT_EQ(data.agents[0].state, MenuBarAgentState::running);
    EXPECT_EQ(data.runningCount(), 1);
    EXPECT_EQ(data.connection, MenuBarConnection::connecting);
    EXPECT_FALSE(data.accountEmailMasked);
    EXPECT_FALSE(data.usage);
    EXPECT_FALSE(data.quota);
    EXPECT_EQ(data.permissions.size(), 2u);
    EXPECT_FALSE(data.computerName.empty());
    // Installed: the available tool only; one still being checked is not.
    bool claudeInstalled = false;
    bool codexInstalled = false;
    for (const auto& agent : shown.allAgents) {
        claudeInstalled |= agent.agentID == "claude" && agent.installedAny;
        codexInstalled |= agent.agentID == "codex" && agent.installedAny;
    }
    EXPECT_TRUE(claudeInstalled);
    EXPECT_FALSE(codexInstalled);
}

} // namespace model_dashboard_test
