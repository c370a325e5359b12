// The model's terminal mirror and inject wiring: what is built (nothing in a preview), the one-time
// switch-on of mirroring a moment after the sign-in, and the purge's activity texts.

#include "app/Inject/Service/TerminalInjectController.hpp"
#include "app/Mirror/Controller/TerminalMirrorController.hpp"
#include "app/Transfers/PhoneFileSendController.hpp"
#include "app/Transfers/PhoneInboxController.hpp"
#include "app/UI/Kit/MBSwitch.hpp"
#include "app/UI/Kit/MBToggleRow.hpp"
#include "app/UI/Panel/MenuBarSettingsPages.hpp"
#include "app/tests/ZentrovaModelDaemonFixture.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"
#include "platform/ui/ViewInspector.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono_literals;

namespace {

/// A model with its terminal services, on the process's main queue (which outlives their pool work).
struct ServicesWorld : testsupport::ModelWorld {
    ServicesWorld()
        : ModelWorld(nullptr, *platform::Url::parse("http://127.0.0.1:1"),
                     [](ZentrovaModelParts& parts) { parts.services.terminalServices = true; }) {}
};

TEST(ZentrovaModelMirrorTest, ServicesAreBuiltOnceOutsideAPreview) {
    {
        testsupport::ScopedVariable preview("ZENTROVA_UI_PREVIEW_STATE", "signed-in");
        ServicesWorld w;
        auto model = w.model;
        EXPECT_FALSE(model->terminalMirror().peek());
        EXPECT_FALSE(model->terminalInject().peek());
        EXPECT_FALSE(model->phoneInbox().peek());
        EXPECT_FALSE(model->phoneSender().peek());
        EXPECT_FALSE(model->mcpServer().peek());
        // The handoff box exists all the same: a login refreshes it.
        w.onMain([&] { model->refreshHandoffCommand(); });
        EXPECT_EQ(model->currentHandoffCommand(), std::nullopt);
    }
    testsupport::ScopedVariable preview("ZENTROVA_UI_PREVIEW_STATE", std::nullopt);
    ServicesWorld w;
    auto model = w.model;
    ASSERT_TRUE(model->terminalMirror().peek());
    EXPECT_TRUE(model->terminalInject().peek());
    EXPECT_TRUE(model->phoneInbox().peek());
    EXPECT_TRUE(model->phoneSender().peek());
    // The MCP server never starts in a test runner's own process unless asked.
    EXPECT_FALSE(model->mcpServer().peek());
    // Not signed in: nothing switched mirroring on.
    EXPECT_FALSE(model->terminalMirror().peek()->decided());
}

// Mirroring goes on by itself 1.5 s after a sync that finds the computer signed in and the user
// undecided, unless the user decided or signed out in between.
TEST(ZentrovaModelMirrorTest, AutomaticSwitchOn) {
    enum class Between { nothing, userTurnsOff, signsOut };
    struct Case {
        std::string name;
        bool signedIn;
        std::optional<bool> stored;
        Between between;
        bool enabledAt1400ms;
        bool enabledAt2s;
    };
    const std::vector<Case> cases{
        {"undecided", true, std::nullopt, Between::nothing, false, true},
        {"not signed in", false, std::nullopt, Between::nothing, false, false},
        {"decided off before", true, false, Between::nothing, false, false},
        {"decided on before", true, true, Between::nothing, true, true},
        {"user turns it off in between", true, std::nullopt, Between::userTurnsOff, false, false},
        {"signs out in between", true, std::nullopt, Between::signsOut, false, false},
    };
    for (const auto& c : cases) {
        ServicesWorld w;
        if (c.stored)
            w.defaults->set(TerminalMirrorController::enabledKey, platform::DefaultsValue(*c.stored));
        std::shared_ptr<TerminalMirrorController> mirror;
        w.onMain([&] {
            // A controller that read the stored choice, as at a launch.
            mirror = w.model->terminalMirror().peek();
            if (c.stored)
                mirror->setEnabled(*c.stored);
            ZentrovaModelTestPeer::credentialsExist(*w.model).set(c.signedIn);
            w.model->syncTerminalMirror();
        });
        ASSERT_TRUE(mirror) << c.name;
        w.advance(1000ms);
        if (c.between == Between::userTurnsOff)
            w.onMain([&] { mirror->setEnabled(false); });
        if (c.between == Between::signsOut)
            w.onMain([&] { ZentrovaModelTestPeer::credentialsExist(*w.model).set(false); });
        w.advance(400ms);
        EXPECT_EQ(mirror->enabled(), c.enabledAt1400ms) << c.name;
        w.advance(600ms);
        EXPECT_EQ(mirror->enabled(), c.enabledAt2s) << c.name;
        if (c.enabledAt2s && !c.stored) {
            EXPECT_TRUE(mirror->decided()) << c.name;
            EXPECT_EQ(w.defaults->value(TerminalMirrorController::enabledKey), platform::DefaultsValue(true))
                << c.name;
        }
        platform::runToCompletion(testsupport::ModelWorld::queue(),
                                  [mirror]() -> platform::Async<void> { co_await mirror->shutdown(); });
    }
}

// The settings page's switches show their services' state: a change a service makes after the
// page's own press (the typing switch once its confirmation is answered) or without one (mirroring
// switched on by itself after the sign-in) draws the page again, with the switch on.
TEST(ZentrovaModelMirrorTest, TheSettingsSwitchesFollowTheirServices) {
    ServicesWorld w;
    w.defaults->set(TerminalInjectController::consentedKey, true); // the confirmation was answered
    w.onMain([&] {
        auto& model = *w.model;
        MenuBarSettingsView settings{w.model};
        settings.showTerminalOptions.set(true);
        auto row = [&](const char* id) {
            return ui::ViewInspector{ui::Node(settings)}
                .get(std::string(MBToggleRow::identifierPrefix) + id)
                .value();
        };
        const std::vector<std::pair<const char*, std::function<void()>>> switches{
            {"inject", [&] { model.terminalInject().peek()->setEnabled(true); }},
            {"mirror", [&] { model.terminalMirror().peek()->setEnabled(true); }},
        };
        for (const auto& [id, turnOn] : switches) {
            EXPECT_EQ(row(id), MBSwitch::offValue) << id;
            int redraws = 0;
            model.observation().track([&] { (void)ui::ViewInspector{ui::Node(settings)}; },
                                      [&] { ++redraws; });
            turnOn();
            EXPECT_EQ(redraws, 1) << id;
            EXPECT_EQ(row(id), MBSwitch::onValue) << id;
        }
    });
    auto mirror = w.model->terminalMirror().peek();
    platform::runToCompletion(testsupport::ModelWorld::queue(),
                              [mirror]() -> platform::Async<void> { co_await mirror->shutdown(); });
}

TEST(ZentrovaModelMirrorTest, PurgeTexts) {
    EXPECT_EQ(
        ZentrovaModel::terminalPurgeText(3, 1),
        "已删除 3 个已同步的终端会话，1 个删除失败（可再次点“删除并关闭同步”重试），终端会话同步已关闭");
    EXPECT_EQ(ZentrovaModel::terminalPurgeText(0, 0), "已删除 0 个已同步的终端会话，并关闭终端会话同步");
    EXPECT_EQ(ZentrovaModel::terminalPurgeText(12, 0), "已删除 12 个已同步的终端会话，并关闭终端会话同步");
}

// Without an account there is nothing on the server to delete: mirroring goes off all the same and
// the shorter text reports no deletion.
TEST(ZentrovaModelMirrorTest, PurgeTurnsMirroringOff) {
    ServicesWorld w;
    std::shared_ptr<TerminalMirrorController> mirror;
    w.onMain([&] {
        mirror = w.model->terminalMirror().peek();
        mirror->setEnabled(true);
        w.model->purgeTerminalMirrors();
    });
    ASSERT_TRUE(mirror);
    // The purge's deletions run in real time.
    for (int i = 0; i < 500 && w.model->recentActivity().peek().empty(); ++i) {
        w.advance(100ms);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(mirror->enabled());
    ASSERT_FALSE(w.model->recentActivity().peek().empty());
    EXPECT_TRUE(w.model->recentActivity().peek().front().ends_with(ZentrovaModel::terminalPurgeText(0, 0)));
}

} // namespace
