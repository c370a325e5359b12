// The panel's port over a real central model: screens and pages map both ways, messages and the
// mirror read through, the tip's key lands in the model's defaults and a damaged file is shown in
// the file manager.

#include "app/UI/Panel/ZentrovaPanelViewLiveModel.hpp"

#include "app/UI/Panel/MenuBarFallback.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"
#include "testing/FakeDesktopOpener.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using zentrova::app::testsupport::ModelWorld;

TEST(ZentrovaPanelViewLiveModelTest, ReadsAndCallsGoToTheCentralModel) {
    ModelWorld world;
    auto opener = std::make_shared<zentrova::testing::FakeDesktopOpener>();
    world.onMain([&] {
        auto port = makeLivePanelModel(world.model, opener);
        for (auto screen : {PanelScreen::setup, PanelScreen::agents, PanelScreen::status}) {
            port->selectScreen(screen);
            EXPECT_EQ(port->screen(), screen);
        }
        // The permissions screen also moves the page there (the model's rule).
        port->selectScreen(PanelScreen::permissions);
        EXPECT_EQ(world.model->screen().get(), ZentrovaModel::Screen::permissions);
        EXPECT_EQ(port->panelPage(), PanelPage(PanelPage::Case::permissions));
        port->setPanelPage(PanelPage::agentDetail("codex"));
        EXPECT_EQ(world.model->panelPage().get(), PanelPage::agentDetail("codex"));

        EXPECT_FALSE(port->credentialsExist());
        ZentrovaModelTestPeer::errorMessage(*world.model).set("失败");
        EXPECT_EQ(port->errorMessage(), std::optional<std::string>("失败"));
        port->clearError();
        EXPECT_FALSE(world.model->errorMessage().get().has_value());
        ZentrovaModelTestPeer::statusMessage(*world.model).set("设置文件已修复");
        EXPECT_EQ(port->statusMessage(), "设置文件已修复");
        EXPECT_EQ(port->statusTitle(), world.model->statusTitle());
        EXPECT_FALSE(port->terminalMirror().has_value());
        EXPECT_EQ(port->redactingAddresses("http://relay.example.com:8080/x"),
                  ZentrovaModel::redactingAddresses("http://relay.example.com:8080/x"));

        port->defaults().set(MenuBarFallbackPolicy::tipDismissedKey, true);
        EXPECT_TRUE(world.defaults->boolValue(MenuBarFallbackPolicy::tipDismissedKey));
        port->revealInFileManager(world.data() / "settings.json");
    });
    EXPECT_EQ(opener->revealed, std::vector<std::filesystem::path>{world.data() / "settings.json"});
}
