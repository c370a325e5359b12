/*
 * Shows tray popups, desktop windows and the tray icon on an offscreen screen, and checks their
 * geometry, closing and keyboard handling. Placement is checked as plain arithmetic. The other
 * window tests show real widgets, process events so that layout and activation settle, then read
 * the frames Qt reports. Expected sizes come from the available screen area, so they hold whatever
 * size the offscreen platform gives. The tray tests go through the menu provider, both directly
 * and through key presses sent to open windows.
 */
#include "platform/ui/qt/PopupPanel.hpp"

#include "platform/ui/Views.hpp"
#include "platform/ui/qt/DesktopWindow.hpp"
#include "platform/ui/qt/QtStyle.hpp"
#include "platform/ui/qt/TrayIcon.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace zentrova::ui;
using namespace zentrova::ui::qt;

// Qt needs its application before the first widget, so it is created once for the suite. Events
// left over from a test are drained before the next one starts.
class PopupPanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OffscreenDesktop::use(); }
    void TearDown() override { DesktopApplication::processEvents(); }
};

TEST_F(PopupPanelTest, PlacementFollowsTheTrayIcon) {
    // The expected numbers follow from a gap of 6 to the icon and a margin of 8 to the screen
    // edge. For the first icon, x is 500 + 12 - 150 = 362 and y is 24 + 6 = 30. At the right edge,
    // centring would give 840, so x is held at 1000 - 300 - 8 = 692. For the bottom icon, y is 776
    // - 6 - 400 = 370.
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
    // Without animation the state after close() can be checked at once, with no waiting.
    panel.setAnimates(false);
    panel.setOnClose([&] { ++closed; });
    panel.show(Rect{100, 0, 20, 20});
    DesktopApplication::processEvents();
    auto* frame = static_cast<QWidget*>(panel.nativeWidget());
    EXPECT_TRUE(panel.isShown());
    EXPECT_EQ(frame->size(), QSize(320, 200));
    EXPECT_EQ(frame->windowType(), Qt::Popup);
    // Qt hides a widget when its window flags change, so the panel must be visible again after
    // switching from popup to tool window.
    panel.setBehavior(PopupPanel::Behavior::applicationDefined);
    EXPECT_TRUE(panel.isShown());
    EXPECT_EQ(frame->windowType(), Qt::Tool);
    // No events are processed after this: the panel must be hidden and the callback run by the
    // time close() returns.
    panel.close();
    EXPECT_FALSE(panel.isShown());
    EXPECT_EQ(closed, 1);
}

TEST_F(PopupPanelTest, WindowTakesItsContentSizeAndMayBeDroppedWhenClosing) {
    auto window = std::make_unique<DesktopWindow>(
        "环境检查", [](const Environment&) { return Text("检查"); }, DesktopWindow::Style{}, Size{420, 620});
    // This destroys the window while its own close() is still running, so close() must not touch
    // any member after making this call.
    window->setOnClose([&] { window.reset(); }); // the owner drops the window as it closes
    window->front();
    DesktopApplication::processEvents();
    auto* frame = static_cast<QWidget*>(window->nativeWidget());
    EXPECT_EQ(frame->size(), QSize(420, 620));
    EXPECT_EQ(frame->windowTitle().toStdString(), "环境检查");
    window->close();
    // From here on frame dangles, because the widget went with its window.
    EXPECT_EQ(window, nullptr);
}

// Without a window manager no title bar offers a close button: the keyboard closes the window,
// wherever its focus is, and only the window that has the keyboard.
TEST_F(PopupPanelTest, CtrlWClosesTheWindowThatHasTheKeyboard) {
    const auto body = [](const Environment&) {
        return VStack({Text("检查"), Button([] {}, Text("重新检查")).accessibilityIdentifier("recheck")});
    };
    // Separate counters show which window closed, not just that one did.
    int firstClosed = 0, secondClosed = 0;
    DesktopWindow first("first", body, DesktopWindow::Style{}, Size{300, 200});
    DesktopWindow second("second", body, DesktopWindow::Style{}, Size{300, 200});
    first.setOnClose([&] { ++firstClosed; });
    second.setOnClose([&] { ++secondClosed; });
    first.front();
    second.front();
    DesktopApplication::processEvents();
    auto* secondFrame = static_cast<QWidget*>(second.nativeWidget());
    // The key press below goes to the application's focus widget, so the test means nothing unless
    // the second window is the active one.
    ASSERT_EQ(QApplication::activeWindow(), secondFrame);
    // Works because the accessibility identifier is also the widget's Qt object name.
    QWidget* button = secondFrame->findChild<QWidget*>("recheck");
    ASSERT_TRUE(button);
    // Moves the focus from the window to a child, so the shortcut has to work from inside the
    // content.
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    DesktopApplication::processEvents();
    EXPECT_FALSE(second.isVisible());
    EXPECT_EQ(secondClosed, 1);
    EXPECT_TRUE(first.isVisible()) << "only the window with the keyboard closes";
    EXPECT_EQ(firstClosed, 0);

    // A plain W, or Escape, is no close.
    first.front();
    DesktopApplication::processEvents();
    auto* firstFrame = static_cast<QWidget*>(first.nativeWidget());
    ASSERT_EQ(QApplication::activeWindow(), firstFrame);
    QTest::keyClick(firstFrame, Qt::Key_W);
    QTest::keyClick(firstFrame, Qt::Key_Escape);
    DesktopApplication::processEvents();
    EXPECT_TRUE(first.isVisible());
    // The same key with Ctrl does close it, which shows that the plain W above did reach a window
    // able to respond.
    QTest::keyClick(firstFrame, Qt::Key_W, Qt::ControlModifier);
    DesktopApplication::processEvents();
    EXPECT_FALSE(first.isVisible());
    EXPECT_EQ(firstClosed, 1);
}

TEST_F(PopupPanelTest, WindowsFitTheScreenAndOpenBesideEachOther) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The available area leaves out space the desktop reserves, such as panels, so it can be
    // smaller than the full screen.
    const QRect area = screen->availableGeometry();
    // Taller than the screen: the window takes the screen's height and its view scrolls.
    DesktopWindow tall(
        "tall", [](const Environment&) { return Text("tall"); }, DesktopWindow::Style{},
        Size{300, static_cast<double>(area.height() + 200)});
    tall.front();
    DesktopApplication::processEvents();
    auto* tallFrame = static_cast<QWidget*>(tall.nativeWidget());
    EXPECT_EQ(tallFrame->frameGeometry().height(), area.height()); // with its decoration
    EXPECT_TRUE(area.contains(tallFrame->frameGeometry()));
    auto* scroller = tallFrame->findChild<QScrollArea*>();
    ASSERT_NE(scroller, nullptr);
    // The view keeps the full height it asked for. Only the window around it is cut to the screen.
    const int viewHeight = static_cast<QWidget*>(tall.view().nativeWidget())->height();
    EXPECT_EQ(viewHeight, area.height() + 200);
    // The scroll range is what the viewport cannot show: a view 800 high in a viewport of 600
    // gives a maximum of 200.
    EXPECT_EQ(scroller->verticalScrollBar()->maximum(), viewHeight - scroller->viewport()->height());
    EXPECT_GE(scroller->viewport()->width(), 300); // the scroll bar beside the content, not over it

    // A second window would be centred over the first: it opens beside it instead.
    DesktopWindow second(
        "second", [](const Environment&) { return Text("second"); }, DesktopWindow::Style{}, Size{200, 150});
    // The first window stays open, so its frame is the one to avoid.
    second.front();
    DesktopApplication::processEvents();
    auto* secondFrame = static_cast<QWidget*>(second.nativeWidget());
    EXPECT_EQ(secondFrame->size(), QSize(200, 150));
    EXPECT_FALSE(secondFrame->frameGeometry().intersects(tallFrame->frameGeometry()));
    EXPECT_TRUE(area.contains(secondFrame->frameGeometry()));
}

// A window that follows its content and grows past the screen lays the content out at the height
// the screen holds: the content's own scroll view takes the rest and what lies below it (a message)
// stays in view. The window does not scroll as a whole, with a scroll bar beside its content and the
// message past the screen's edge.
TEST_F(PopupPanelTest, AWindowThatOutgrowsTheScreenScrollsInsideItsContent) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    // Enough rows to outgrow any screen height: at 600 this gives 30 + 20 = 50 rows, 1000 high,
    // before the header and the message add 80.
    const int count = area.height() / 20 + 20;
    DesktopWindow window(
        "grows",
        [&](const Environment&) -> Node {
            std::vector<Node> rows;
            for (int i = 0; i < count; ++i)
                rows.push_back(Text("row " + std::to_string(i)).frame(300, 20));
            return VStack(HorizontalAlignment::leading, 0,
                          {Text("header").frame(300, 40),
                           ScrollView(VStack(HorizontalAlignment::leading, 0, std::move(rows))),
                           Text("message").frame(300, 40).accessibilityIdentifier("message")});
        },
        DesktopWindow::Style{});
    // No size was passed to the constructor, so the window takes its size from the content.
    window.front();
    DesktopApplication::processEvents();
    auto* frame = static_cast<QWidget*>(window.nativeWidget());
    EXPECT_TRUE(area.contains(frame->frameGeometry()));
    // The rows, header and message are all 300 wide, so any extra width could only come from a
    // scroll bar.
    EXPECT_EQ(frame->width(), 300) << "a scroll bar beside the content";
    // Direct children only, so that a scroll area nested deeper in the content is not mistaken for
    // the window's own.
    auto* outer = frame->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(outer, nullptr);
    // A maximum of 0 means the outer area has nothing to scroll.
    EXPECT_EQ(outer->verticalScrollBar()->maximum(), 0) << "the window scrolls as a whole";
    const auto message = window.view().frameOf("message");
    ASSERT_TRUE(message);
    EXPECT_LE(message->maxY(), frame->height()) << "the message lies below the window's edge";
}

TEST_F(PopupPanelTest, AWindowCentredAloneStepsAsideForOneWiderThanTheRoomBesideIt) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    // A centred window of this width leaves one third free on either side, and the second window
    // is 40 wider than that. On a screen 900 wide, the first spans 300 to 600 and the second needs
    // 340, so it fits only if the first moves. Together they take 640, so there is room for both.
    const double third = area.width() / 3.0;
    DesktopWindow first(
        "first", [](const Environment&) { return Text("first"); }, DesktopWindow::Style{},
        Size{third, area.height() / 2.0});
    first.front();
    DesktopApplication::processEvents();
    DesktopWindow second(
        "second", [](const Environment&) { return Text("second"); }, DesktopWindow::Style{},
        Size{third + 40, area.height() / 2.0});
    second.front();
    DesktopApplication::processEvents();
    // Both frames are read only now, since opening the second window may have moved the first.
    const QRect a = static_cast<QWidget*>(first.nativeWidget())->frameGeometry();
    const QRect b = static_cast<QWidget*>(second.nativeWidget())->frameGeometry();
    EXPECT_FALSE(a.intersects(b));
    EXPECT_TRUE(area.contains(a));
    EXPECT_TRUE(area.contains(b));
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
    // Each currentMenu() call asks the provider again, so two calls make two builds. Setting the
    // provider, image and tooltip builds nothing.
    EXPECT_EQ(builds, 2);
    tray.activate();
    EXPECT_EQ(activations, 1);
}

// The shortcut the tray's menu shows beside its Quit works in every window of the application: a
// window of its own, a window whose box carries the same shortcut (the panel's Quit, which then runs
// once, not both), and the open panel; a disabled item's shortcut does nothing. The menu the tray
// opens is drawn in the views' font.
TEST_F(PopupPanelTest, TheTrayMenusShortcutsWorkInEveryWindowAndItsMenuTakesTheViewsFont) {
    TrayIcon tray;
    // The first two count the tray's own commands, and boxQuits counts the button inside the
    // window, so the test can tell which of the two answered Ctrl+Q.
    int quits = 0, refreshes = 0, boxQuits = 0;
    tray.setMenuProvider([&] {
        return std::vector<MenuItem>{
            MenuItem::command("Refresh Now", [&] { ++refreshes; }).withShortcut({"r"}).withDisabled(),
            MenuItem::divider(), MenuItem::command("Quit", [&] { ++quits; }).withShortcut({"q"})};
    });
    struct Case {
        const char* name;
        bool boxShortcut;
        bool panel;
    };
    for (const Case& c :
         {Case{"a window", false, false}, Case{"a window with a Quit of its own", true, false},
          Case{"the panel", false, true}, Case{"the panel with a Quit of its own", true, true}}) {
        SCOPED_TRACE(c.name);
        // The quit counters start afresh for each case. The refresh counter is never reset,
        // because it must stay 0 through all of them.
        quits = 0;
        boxQuits = 0;
        const auto body = [&](const Environment&) -> Node {
            std::vector<Node> items{Text("Sessions").font(13)};
            if (c.boxShortcut)
                items.push_back(Button([&] { ++boxQuits; }, Text("Quit").font(10))
                                    .keyboardShortcut(KeyboardShortcut{"q"}));
            return VStack(HorizontalAlignment::leading, 8, std::move(items)).frame(300, 200);
        };
        // Only one of the two is filled in each round. Both are scoped to the loop body, so the
        // window is destroyed before the next case opens its own.
        std::unique_ptr<DesktopWindow> window;
        std::unique_ptr<PopupPanel> panel;
        QWidget* shown = nullptr;
        if (c.panel) {
            panel = std::make_unique<PopupPanel>(body);
            panel->setAnimates(false);
            panel->show(Rect{900, 0, 24, 24});
            shown = static_cast<QWidget*>(panel->nativeWidget());
        } else {
            window = std::make_unique<DesktopWindow>("Sessions", body, DesktopWindow::Style{});
            window->front();
            shown = static_cast<QWidget*>(window->nativeWidget());
        }
        DesktopApplication::processEvents();
        // The content may hold nothing that takes the focus, and then the keys go to the window
        // itself.
        QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : shown;
        // Stops the test if the focus is still in some other window, where the key presses would
        // prove nothing about this case.
        ASSERT_EQ(target->window(), shown);
        QTest::keyClick(target, Qt::Key_R, Qt::ControlModifier);
        QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
        DesktopApplication::processEvents();
        EXPECT_EQ(quits, 1);
        // The tray's command takes precedence even when a button in the window carries the same
        // shortcut.
        EXPECT_EQ(boxQuits, 0);
        EXPECT_EQ(refreshes, 0) << "a disabled item's shortcut ran";
        if (panel)
            panel->close();
        if (window)
            window->close();
        DesktopApplication::processEvents();
    }

    tray.activate();
    // The menu opens only if the tray accepts the point, so the test passes the cursor's current
    // position and requires a true result.
    ASSERT_TRUE(tray.showMenuIfOver(
        Point{static_cast<double>(QCursor::pos().x()), static_cast<double>(QCursor::pos().y())}));
    DesktopApplication::processEvents();
    // The tray hands out no pointer to its menu, so the test looks for a visible QMenu among the
    // application's top-level widgets.
    QMenu* menu = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m != nullptr && m->isVisible())
            menu = m;
    ASSERT_NE(menu, nullptr);
    // Families and point size are compared one by one, so other font attributes may differ.
    const QFont views = QtStyle::font(Font::body());
    EXPECT_EQ(menu->font().families(), views.families());
    EXPECT_EQ(menu->font().pointSizeF(), views.pointSizeF());
    // Closes the popup so that it does not stay open into the next test.
    menu->close();
}
