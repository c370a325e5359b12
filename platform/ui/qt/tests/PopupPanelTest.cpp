#include "platform/ui/qt/PopupPanel.hpp"

#include "platform/ui/Views.hpp"
#include "platform/ui/qt/DesktopWindow.hpp"
#include "platform/ui/qt/TrayIcon.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"

#include <QWidget>
#include <gtest/gtest.h>

using namespace zentrova::ui;
using namespace zentrova::ui::qt;

class PopupPanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OffscreenDesktop::use(); }
    void TearDown() override { DesktopApplication::processEvents(); }
};

TEST_F(PopupPanelTest, PlacementFollowsTheTrayIcon) {
    const Rect screen{0, 0, 1000, 800};
    const Size panel{300, 400};
    struct Case {
        std::optional<Rect> anchor;
        Rect expected;
    } cases[] = {
        {Rect{500, 0, 24, 24}, {362, 30, 300, 400}},    // top bar: below the icon, centred on it
        {Rect{980, 0, 20, 24}, {692, 30, 300, 400}},    // at the right edge: kept on screen
        {Rect{500, 776, 24, 24}, {362, 370, 300, 400}}, // bottom panel: above the icon
        {std::nullopt, {692, 8, 300, 400}},             // unknown: the top right corner
    };
    for (const auto& c : cases)
        EXPECT_EQ(PopupPanel::placement(panel, c.anchor, screen), c.expected);
}

TEST_F(PopupPanelTest, SizesToItsViewAndReportsClosing) {
    int closed = 0;
    PopupPanel panel([](const Environment&) { return Rectangle().frame(320, 200); });
    panel.setAnimates(false);
    panel.setOnClose([&] { ++closed; });
    panel.show(Rect{100, 0, 20, 20});
    DesktopApplication::processEvents();
    auto* frame = static_cast<QWidget*>(panel.nativeWidget());
    EXPECT_TRUE(panel.isShown());
    EXPECT_EQ(frame->size(), QSize(320, 200));
    EXPECT_EQ(frame->windowType(), Qt::Popup);
    panel.setBehavior(PopupPanel::Behavior::applicationDefined);
    EXPECT_TRUE(panel.isShown());
    EXPECT_EQ(frame->windowType(), Qt::Tool);
    panel.close();
    EXPECT_FALSE(panel.isShown());
    EXPECT_EQ(closed, 1);
}

TEST_F(PopupPanelTest, WindowTakesItsContentSizeAndMayBeDroppedWhenClosing) {
    auto window = std::make_unique<DesktopWindow>(
        "环境检查", [](const Environment&) { return Text("检查"); }, DesktopWindow::Style{}, Size{420, 620});
    window->setOnClose([&] { window.reset(); }); // the owner drops the window as it closes
    window->front();
    DesktopApplication::processEvents();
    auto* frame = static_cast<QWidget*>(window->nativeWidget());
    EXPECT_EQ(frame->size(), QSize(420, 620));
    EXPECT_EQ(frame->windowTitle().toStdString(), "环境检查");
    window->close();
    EXPECT_EQ(window, nullptr);
}

TEST_F(PopupPanelTest, TrayBuildsItsMenuAnewAndLeftClickActivates) {
    TrayIcon tray;
    int builds = 0, activations = 0;
    tray.setMenuProvider([&] {
        ++builds;
        return std::vector<MenuItem>{MenuItem::command("打开面板…", [] {}), MenuItem::divider(),
                                     MenuItem::command("退出", [] {}).withShortcut({"q"})};
    });
    tray.setOnActivate([&] { ++activations; });
    Drawing robot;
    robot.size = {20, 18};
    robot.fill(Path().addEllipse({8, 0.5, 4, 4}), Color::white());
    tray.setImage(robot);
    tray.setToolTip("Zentrova");
    EXPECT_EQ(tray.currentMenu().size(), 3u);
    EXPECT_EQ(tray.currentMenu().back().title, "退出");
    EXPECT_EQ(builds, 2);
    tray.activate();
    EXPECT_EQ(activations, 1);
}
