// Windows brought back and questions answered on a real X server (an Xvfb display of the test's own),
// once without a window manager and once under openbox, with real pointer and key events (XTest,
// through xdotool): a window brought to the front keeps its question above it, and the question
// takes the click and the keyboard; a minimised window or a minimised question comes back with the
// other; the window has the keyboard again once its question closed; a window brought to the front
// while a file chooser is open over the tray's panel stays under the chooser, which takes the click;
// a secondary click on the tray icon while the panel is open opens the tray's menu at once; after a
// click on a window or the panel around its sheet, one Ctrl+Q runs the tray menu's Quit. Qt picks its
// platform once per process, and this binary's other tests use the offscreen one, so each world runs the
// probe in a child process of the same binary and takes its verdict.

#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/process/Spawn.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/qt/DesktopApplication.hpp"
#include "platform/ui/qt/DesktopWindow.hpp"
#include "platform/ui/qt/PopupPanel.hpp"
#include "platform/ui/qt/QtFileOpenPanel.hpp"
#include "platform/ui/qt/TrayIcon.hpp"
#include "testing/Eventually.hpp"
#include "testing/XStacking.hpp"
#include "testing/XvfbDisplay.hpp"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using namespace std::chrono_literals;
using namespace zentrova::ui;
using namespace zentrova::ui::qt;
using zentrova::platform::BoundedCommandProcess;

namespace {

/// Set in the probe's process: "openbox" or "none", the window manager of its display.
constexpr const char* probeVariable = "ZV_X11_WINDOW_PROBE";

std::string client(const std::string& program, const std::vector<std::string>& arguments) {
    const auto outcome = BoundedCommandProcess::run(program, arguments, std::nullopt, 30s);
    return outcome.exitCode == 0 ? outcome.standardOutput : std::string();
}

std::string hex(const QWidget& window) {
    std::ostringstream out;
    out << "0x" << std::hex
        << (window.windowHandle() != nullptr ? window.windowHandle()->winId() : window.winId());
    return out.str();
}

bool until(const std::function<bool()>& condition) {
    return zentrova::testing::eventually(condition, zentrova::testing::eventuallyTimeout,
                                         [] { DesktopApplication::processEvents(20); });
}

/// Real input through XTest, as the user's pointer and keyboard make it.
void clickAt(QPoint at, int button = 1) {
    client("/usr/bin/xdotool",
           {"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", std::to_string(button)});
}

void press(const std::string& keys) {
    client("/usr/bin/xdotool", {"key", keys});
}

bool viewable(const QWidget& window) {
    return client("/usr/bin/xwininfo", {"-id", hex(window)}).find("IsViewable") != std::string::npos;
}

QDialog* shownDialogOf(QWidget& owner) {
    for (QDialog* d : owner.findChildren<QDialog*>())
        if (d->isVisible())
            return d;
    return nullptr;
}

QPoint centreOf(const QWidget& widget) {
    return widget.mapToGlobal(widget.rect().center());
}

QPushButton* buttonTitled(QWidget& dialog, const QString& title) {
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == title)
            return b;
    return nullptr;
}

/// A window with the question "Sign out this device?" over it, its buttons counting their answers.
struct QuestionWindow {
    bool asking = false;
    int cancelled = 0;
    int closed = 0;
    std::unique_ptr<DesktopWindow> window;

    QuestionWindow() {
        window = std::make_unique<DesktopWindow>(
            "Owner",
            [this](const Environment&) {
                std::optional<Alert> question;
                if (asking) {
                    Alert alert;
                    alert.title = "Sign out this device?";
                    alert.buttons = {
                        AlertButton{"Cancel", ButtonRole::cancel, [this] { ++cancelled; }, std::nullopt}};
                    alert.onDismiss = [this] { asking = false; };
                    question = std::move(alert);
                }
                return Text("window").frame(420, 520).alert(std::move(question));
            },
            DesktopWindow::Style{});
        window->setOnClose([this] { ++closed; });
    }
    /// Shows the window, then the question over it, as a press in the window asks it.
    QDialog* ask() {
        window->front();
        if (!until([&] { return frame().isVisible() && viewable(frame()); }))
            return nullptr;
        asking = true;
        window->view().update();
        if (!until([&] { return shownDialogOf(frame()) != nullptr && viewable(*shownDialogOf(frame())); }))
            return nullptr;
        return shownDialogOf(frame());
    }
    QWidget& frame() const { return *static_cast<QWidget*>(window->nativeWidget()); }
};

} // namespace

TEST(WindowsOnX11Test, WindowsComeBackWholeWithAndWithoutAWindowManager) {
    if (std::getenv(probeVariable) != nullptr)
        GTEST_SKIP() << "the probe's own process";
    for (const char* tool : {"/usr/bin/openbox", "/usr/bin/xprop", "/usr/bin/xwininfo", "/usr/bin/xdotool"})
        ASSERT_TRUE(std::filesystem::exists(tool)) << tool << " is missing (scripts/install-deps)";
    for (const std::string world : {"none", "openbox"}) {
        SCOPED_TRACE("window manager: " + world);
        zentrova::testing::XvfbDisplay display;
        std::map<std::string, std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (const auto eq = entry.find('='); eq != std::string::npos)
                environment[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        environment["DISPLAY"] = display.name();
        // No session bus: the tray icon is Qt's own window, and no desktop tray answers.
        environment.erase("DBUS_SESSION_BUS_ADDRESS");
        pid_t windowManager = -1;
        if (world == "openbox") {
            ASSERT_EQ(zentrova::platform::spawnChild({"/usr/bin/openbox", {"--sm-disable"}, environment},
                                                     windowManager),
                      0);
            ASSERT_TRUE(zentrova::testing::eventually([&] {
                return client("/usr/bin/xprop",
                              {"-display", display.name(), "-root", "_NET_SUPPORTING_WM_CHECK"})
                           .find("window id") != std::string::npos;
            })) << "openbox did not start on "
                << display.name();
        }
        environment[probeVariable] = world;
        environment["QT_QPA_PLATFORM"] = "xcb";
        const auto probe = BoundedCommandProcess::run(
            std::filesystem::read_symlink("/proc/self/exe").string(),
            {"--gtest_filter=WindowsOnX11Probe.*", "--gtest_brief=1"}, environment, 180s);
        EXPECT_EQ(probe.exitCode, 0) << probe.standardOutput << probe.standardError;
        if (windowManager > 0) {
            ::kill(windowManager, SIGTERM);
            int status = 0;
            ::waitpid(windowManager, &status, 0);
        }
    }
}

class WindowsOnX11Probe : public ::testing::Test {
protected:
    void SetUp() override {
        const char* world = std::getenv(probeVariable);
        if (world == nullptr)
            GTEST_SKIP() << "runs in the process WindowsOnX11Test starts";
        managed_ = std::string(world) == "openbox";
        DesktopApplication::ensure();
        ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    }
    bool managed_ = false;
};

TEST_F(WindowsOnX11Probe, BroughtToTheFrontAWindowKeepsItsQuestionOnTopAndAnswering) {
    QuestionWindow asked;
    QWidget& frame = asked.frame();
    QDialog* question = asked.ask();
    ASSERT_NE(question, nullptr);

    // A second start brings the window to the front, twice, as repeated starts do.
    asked.window->front();
    DesktopApplication::processEvents(200);
    asked.window->front();
    DesktopApplication::processEvents(200);
    // The keyboard is the question's: Escape answers it as cancelled.
    ASSERT_TRUE(until([&] { return QApplication::activeWindow() == question; }))
        << "active: " << (QApplication::activeWindow() ? hex(*QApplication::activeWindow()) : "none");
    press("Escape");
    ASSERT_TRUE(until([&] { return asked.cancelled == 1 && shownDialogOf(frame) == nullptr; }))
        << "Escape did not reach the question";

    // Asked again and brought to the front again: a click on its button lands on it.
    asked.asking = true;
    asked.window->view().update();
    ASSERT_TRUE(until([&] { return shownDialogOf(frame) != nullptr && viewable(*shownDialogOf(frame)); }));
    question = shownDialogOf(frame);
    asked.window->front();
    DesktopApplication::processEvents(200);
    QPushButton* cancel = buttonTitled(*question, "Cancel");
    ASSERT_NE(cancel, nullptr);
    clickAt(centreOf(*cancel));
    ASSERT_TRUE(until([&] { return asked.cancelled == 2 && shownDialogOf(frame) == nullptr; }))
        << "the click on Cancel did not reach the question";

    // The question closed: the window has the keyboard again, so Ctrl+W closes it.
    ASSERT_TRUE(until([&] { return QApplication::activeWindow() == &frame; }));
    press("ctrl+w");
    EXPECT_TRUE(until([&] { return asked.closed == 1; })) << "the window has no keyboard after its question";
}

TEST_F(WindowsOnX11Probe, AMinimisedWindowOrQuestionComesBackWithTheOther) {
    if (!managed_)
        GTEST_SKIP() << "nothing minimises a window without a window manager";
    QuestionWindow asked;
    QWidget& frame = asked.frame();
    QDialog* question = asked.ask();
    ASSERT_NE(question, nullptr);

    // Minimised as a minimise button or a task bar asks it (WM_CHANGE_STATE to the window manager),
    // the window and then the question alone: each time it goes, and at the front both come back.
    for (QWidget* minimised : {&frame, static_cast<QWidget*>(question)}) {
        SCOPED_TRACE(minimised == &frame ? "window minimised" : "question minimised");
        client("/usr/bin/xdotool", {"windowminimize", hex(*minimised)});
        ASSERT_TRUE(until([&] { return !viewable(*minimised); }));
        asked.window->front();
        ASSERT_TRUE(until([&] { return viewable(frame) && viewable(*question); }))
            << "window viewable " << viewable(frame) << ", question viewable " << viewable(*question);
        ASSERT_TRUE(until([&] { return QApplication::activeWindow() == question; }));
    }
    QPushButton* cancel = buttonTitled(*question, "Cancel");
    ASSERT_NE(cancel, nullptr);
    DesktopApplication::processEvents(200);
    clickAt(centreOf(*cancel));
    EXPECT_TRUE(until([&] { return asked.cancelled == 1; })) << "the question does not answer";
}

TEST_F(WindowsOnX11Probe, AWindowBroughtToTheFrontWithItsMenuOpenTakesTheKeyboard) {
    QuestionWindow asked;
    QWidget& frame = asked.frame();
    asked.window->front();
    ASSERT_TRUE(until([&] { return frame.isVisible() && viewable(frame); }));
    // A menu of the window open (the footer's "…"), holding the pointer and the keyboard.
    // On the heap, as the application's menus are: the window it belongs to takes it along.
    QPointer<QMenu> menu = new QMenu(&frame);
    menu->addAction(QStringLiteral("Open Panel…"));
    menu->popup(centreOf(frame));
    ASSERT_TRUE(until([&] { return QApplication::activePopupWidget() == menu && viewable(*menu); }));

    // A second start brings the window forward: the menu closes, and the window has the keyboard.
    asked.window->front();
    ASSERT_TRUE(until([&] { return QApplication::activePopupWidget() == nullptr; }));
    ASSERT_TRUE(until([&] { return QApplication::activeWindow() == &frame; }));
    DesktopApplication::processEvents(200);
    press("ctrl+w");
    EXPECT_TRUE(until([&] { return asked.closed == 1; })) << "Ctrl+W did not reach the window";
}

/// Where `window` lies in the display's stacking order, bottom first; -1 when it is not there.
int stackIndex(const QWidget& window) {
    const auto stack = zentrova::testing::stackedWindows(std::getenv("DISPLAY"));
    const auto id = static_cast<std::uint32_t>(
        window.windowHandle() != nullptr ? window.windowHandle()->winId() : window.winId());
    for (std::size_t i = 0; i < stack.size(); ++i)
        if (stack[i].window == id || stack[i].frame == id)
            return static_cast<int>(i);
    return -1;
}

TEST_F(WindowsOnX11Probe, AWindowBroughtToTheFrontStaysUnderTheFileChooserOpenOverThePanel) {
    PopupPanel panel([](const Environment&) { return Text("panel").frame(340, 400); });
    panel.setAnimates(false);
    panel.show(Rect{1000, 0, 24, 24});
    auto* panelFrame = static_cast<QWidget*>(panel.nativeWidget());
    ASSERT_TRUE(until([&] { return panelFrame->isVisible() && viewable(*panelFrame); }));
    // Send Files' "click to choose": the chooser over the panel, holding the application's input.
    int answers = 0;
    std::optional<std::vector<std::filesystem::path>> chosen{std::vector<std::filesystem::path>{}};
    QtFileOpenPanel files;
    files.begin({}, [&](std::optional<std::vector<std::filesystem::path>> paths) {
        ++answers;
        chosen = std::move(paths);
    });
    QFileDialog* chooser = panelFrame->findChild<QFileDialog*>();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(until([&] { return viewable(*chooser); }));

    // A second start brings the window forward: it shows, and the chooser stays over it with the keyboard.
    QuestionWindow other;
    other.window->front();
    ASSERT_TRUE(until([&] { return viewable(other.frame()); }));
    ASSERT_TRUE(until([&] { return stackIndex(*chooser) > stackIndex(other.frame()); }))
        << "chooser at " << stackIndex(*chooser) << ", window at " << stackIndex(other.frame());
    ASSERT_TRUE(until([&] { return QApplication::activeWindow() == chooser; }));
    DesktopApplication::processEvents(200);
    QPushButton* cancel = nullptr;
    for (QPushButton* b : chooser->findChildren<QPushButton*>())
        if (b->isVisible() && b->text().contains(QStringLiteral("Cancel")))
            cancel = b;
    ASSERT_NE(cancel, nullptr);
    clickAt(centreOf(*cancel));
    EXPECT_TRUE(until([&] { return answers == 1; })) << "the click on Cancel did not reach the chooser";
    EXPECT_FALSE(chosen.has_value());
}

TEST_F(WindowsOnX11Probe, ASecondaryClickOnTheTrayIconWhileThePanelIsOpenOpensTheMenu) {
    PopupPanel panel([](const Environment&) { return Text("panel").frame(340, 400); });
    panel.setAnimates(false);
    TrayIcon tray;
    tray.setMenuProvider([] {
        return std::vector<MenuItem>{MenuItem::command("Open Panel…", [] {}),
                                     MenuItem::command("Quit", [] {})};
    });
    tray.setOnActivate([&] { panel.show(tray.geometry()); });
    panel.setOnSecondaryPressOutside([&](Point at) { tray.showMenuIfOver(at); });

    // The icon is clicked where it stands (the panel opens), then clicked with the secondary button.
    const QPoint icon(1000, 760);
    client("/usr/bin/xdotool", {"mousemove", std::to_string(icon.x()), std::to_string(icon.y())});
    ASSERT_TRUE(until([&] { return QCursor::pos() == icon; }));
    tray.activate();
    auto* frame = static_cast<QWidget*>(panel.nativeWidget());
    ASSERT_TRUE(until([&] { return frame->isVisible() && viewable(*frame); }));
    ASSERT_FALSE(frame->frameGeometry().contains(icon));
    DesktopApplication::processEvents(200);
    clickAt(icon, 3);
    ASSERT_TRUE(until([&] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }))
        << "one secondary click opened no menu";
    EXPECT_FALSE(panel.isShown());
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    std::vector<std::string> titles;
    for (const QAction* action : menu->actions())
        titles.push_back(action->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"Open Panel…", "Quit"}));
    EXPECT_TRUE(until([&] { return viewable(*menu); }));
    press("Escape");
    EXPECT_TRUE(until([&] { return QApplication::activePopupWidget() == nullptr; }));

    // A secondary click elsewhere closes the panel and opens nothing.
    tray.activate();
    ASSERT_TRUE(until([&] { return frame->isVisible() && viewable(*frame); }));
    DesktopApplication::processEvents(200);
    clickAt(QPoint(200, 700), 3);
    ASSERT_TRUE(until([&] { return !panel.isShown(); }));
    DesktopApplication::processEvents(200);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

namespace {

/// Counts the activations of one window (its keyboard given to it), as the application sees them.
class Activations final : public QObject {
public:
    explicit Activations(QWidget& window)
        : window_(&window) {
        QApplication::instance()->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::WindowActivate)
            ++count;
        return false;
    }

private:
    QWidget* window_;
};

} // namespace

// Ctrl+Q, the tray menu's Quit, runs from a window that holds a sheet (the sign-in sheet over the
// fallback window or the panel) after a click on the window around the sheet: the click gives that
// window the keyboard, which Qt gives no key while the sheet blocks it, so the sheet takes the
// keyboard back. One press through XTest runs the command once.
TEST_F(WindowsOnX11Probe, CtrlQAfterAClickAroundASheetRunsTheTraysQuit) {
    TrayIcon tray;
    int quits = 0;
    tray.setMenuProvider([&] {
        return std::vector<MenuItem>{MenuItem::command("Quit", [&] { ++quits; }).withShortcut({"q"})};
    });
    for (const bool overPanel : {false, true}) {
        SCOPED_TRACE(overPanel ? "the panel" : "a window");
        quits = 0;
        bool signingIn = false;
        // The sheet covers the card that presents it; the window around the card stays in view.
        const auto body = [&](const Environment&) -> Node {
            std::optional<Node> sheet;
            if (signingIn)
                sheet = Text("Sign in with your phone").frame(240, 160);
            return VStack(HorizontalAlignment::center, 0,
                          {Text("around").frame(340, 200),
                           Text("card").frame(240, 160).sheet(std::move(sheet), [&] { signingIn = false; })})
                .frame(340, 400);
        };
        std::unique_ptr<DesktopWindow> window;
        std::unique_ptr<PopupPanel> panel;
        if (overPanel) {
            panel = std::make_unique<PopupPanel>(body);
            panel->setAnimates(false);
            panel->show(Rect{1000, 0, 24, 24});
        } else {
            window = std::make_unique<DesktopWindow>("Owner", body, DesktopWindow::Style{});
            window->front();
        }
        auto* frame = static_cast<QWidget*>(overPanel ? panel->nativeWidget() : window->nativeWidget());
        ASSERT_TRUE(until([&] { return frame->isVisible() && viewable(*frame); }));
        signingIn = true;
        (overPanel ? panel->view() : window->view()).update();
        ASSERT_TRUE(
            until([&] { return shownDialogOf(*frame) != nullptr && viewable(*shownDialogOf(*frame)); }));
        QDialog* sheet = shownDialogOf(*frame);
        ASSERT_TRUE(until([&] { return QApplication::activeWindow() == sheet; }));
        DesktopApplication::processEvents(200);

        // Not const: its event filter counts into it while the test runs.
        Activations activations(*frame);
        clickAt(frame->mapToGlobal(QPoint(20, 20)));
        ASSERT_TRUE(until([&] { return activations.count > 0; })) << "the click did not reach the window";
        ASSERT_TRUE(until([&] { return QGuiApplication::focusWindow() == sheet->windowHandle(); }))
            << "the keyboard stayed with the window the sheet blocks";
        DesktopApplication::processEvents(200);
        press("ctrl+q");
        EXPECT_TRUE(until([&] { return quits > 0; }))
            << "one Ctrl+Q after a click around the sheet did nothing";
        DesktopApplication::processEvents(200);
        EXPECT_EQ(quits, 1);
        if (panel)
            panel->close();
        if (window)
            window->close();
        DesktopApplication::processEvents(50);
    }
}
