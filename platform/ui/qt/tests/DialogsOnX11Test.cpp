// Sheets on a real X server under a window manager (openbox, on an Xvfb display of the test's own),
// as the window manager sees them: the dialog window type, transient for their window, titled, and
// neither resizable, maximisable nor movable by the window manager's own account (the actions it
// allows); the tray's panel stays mapped under its sheet, and Qt's file chooser is the panel's dialog. Qt
// picks its platform once per process, and this binary's other tests use the offscreen one, so the test runs
// its probe in a child process of the same binary on that display and takes its verdict.

#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/process/Spawn.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/qt/DesktopApplication.hpp"
#include "platform/ui/qt/DesktopWindow.hpp"
#include "platform/ui/qt/PopupPanel.hpp"
#include "platform/ui/qt/QtFileOpenPanel.hpp"
#include "platform/ui/qt/QtFileSavePanel.hpp"
#include "platform/ui/qt/WindowPlacement.hpp"
#include "testing/Eventually.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/XvfbDisplay.hpp"
#include "testing/XwdImage.hpp"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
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
#include <utility>
#include <vector>

extern char** environ;

using namespace std::chrono_literals;
using namespace zentrova::ui;
using namespace zentrova::ui::qt;
using zentrova::platform::BoundedCommandProcess;

namespace {

constexpr const char* probeVariable = "ZV_X11_DIALOG_PROBE";
constexpr const char* folderVariable = "ZV_X11_DIALOG_FOLDER";

/// The X window of `window` as it is now ("0x…"): its native window's, which a change of the window's
/// kind replaces (the widget's own id can still name the one before).
std::string hex(const QWidget& window) {
    std::ostringstream out;
    out << "0x" << std::hex
        << (window.windowHandle() != nullptr ? window.windowHandle()->winId() : window.winId());
    return out.str();
}

/// What an X client on this display prints; empty when it fails.
std::string client(const std::string& program, const std::vector<std::string>& arguments) {
    const auto outcome = BoundedCommandProcess::run(program, arguments, std::nullopt, 30s);
    return outcome.exitCode == 0 ? outcome.standardOutput : std::string();
}

std::string property(QWidget& window, const char* name) {
    return client("/usr/bin/xprop", {"-id", hex(window), name});
}

/// Runs the event loop until `condition` holds; false when it never did.
bool until(const std::function<bool()>& condition) {
    return zentrova::testing::eventually(condition, zentrova::testing::eventuallyTimeout,
                                         [] { DesktopApplication::processEvents(20); });
}

QDialog* visibleDialogOf(QWidget& owner) {
    for (QDialog* d : owner.findChildren<QDialog*>())
        if (d->isVisible())
            return d;
    return nullptr;
}

/// The checks every sheet passes once the window manager manages it.
void expectPinnedDialogOf(QDialog& sheet, QWidget& owner) {
    ASSERT_TRUE(until([&] {
        return property(sheet, "_NET_WM_ALLOWED_ACTIONS").find("_NET_WM_ACTION") != std::string::npos;
    })) << "the window manager never managed the sheet";
    EXPECT_NE(property(sheet, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos);
    EXPECT_NE(property(sheet, "WM_TRANSIENT_FOR").find("window id # " + hex(owner)), std::string::npos)
        << property(sheet, "WM_TRANSIENT_FOR");
    EXPECT_NE(property(sheet, "WM_NAME").find("\"Zentrova\""), std::string::npos)
        << property(sheet, "WM_NAME");
    const std::string actions = property(sheet, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_NE(actions.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << actions;
    for (const char* refused : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                                "_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_RESIZE"})
        EXPECT_EQ(actions.find(refused), std::string::npos) << refused << " in " << actions;
    // Minimising and maximising are not offered to window managers that read the Motif hints:
    // functions "close" only (openbox keeps its own minimise button on every dialog).
    EXPECT_NE(property(sheet, "_MOTIF_WM_HINTS").find("= 0x3, 0x20,"), std::string::npos)
        << property(sheet, "_MOTIF_WM_HINTS");
}

/// Where the X server shows `window`'s content now (xwininfo's absolute upper left), (-1, -1) when
/// it cannot tell.
QPoint onScreen(QWidget& window) {
    const std::string info = client("/usr/bin/xwininfo", {"-id", hex(window)});
    const auto read = [&](const std::string& label) {
        const auto at = info.find(label);
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + label.size());
    };
    return {read("Absolute upper-left X:"), read("Absolute upper-left Y:")};
}

/// Drags `dialog`'s title bar (just above its content) by `by` with the pointer, as a user does: the
/// button goes down on the title, the pointer moves a little (the window manager takes it for a drag
/// then) and on, and the button goes up; once, through XTest. Answers where the content stood before.
QPoint dragTitleBar(QWidget& dialog, QPoint by) {
    // Once it stands still: the window manager frames a new window and the application places it
    // again in that frame.
    QPoint content = onScreen(dialog);
    until([&] {
        DesktopApplication::processEvents(300);
        const QPoint now = onScreen(dialog);
        return std::exchange(content, now) == now;
    });
    const QPoint from(content.x() + dialog.width() / 3, content.y() - 8);
    const QPoint step = from + QPoint(by.x() / 8, by.y() / 8);
    const QPoint to = from + by;
    client("/usr/bin/xdotool", {"mousemove",
                                std::to_string(from.x()),
                                std::to_string(from.y()),
                                "sleep",
                                "0.1",
                                "mousedown",
                                "1",
                                "sleep",
                                "0.1",
                                "mousemove",
                                std::to_string(step.x()),
                                std::to_string(step.y()),
                                "sleep",
                                "0.1",
                                "mousemove",
                                std::to_string(to.x()),
                                std::to_string(to.y()),
                                "sleep",
                                "0.1",
                                "mouseup",
                                "1"});
    return content;
}

/// Whether every detail column of `dialog`'s file list (size, type, date) holds its title and the
/// texts of the folder shown; the columns that do not, named.
std::string cutColumns(QFileDialog& dialog) {
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (tree == nullptr)
        return "no file list";
    std::string cut;
    QHeaderView* header = tree->header();
    for (int column = 1; column < header->count(); ++column) {
        const int wanted = std::max(static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(column),
                                    header->sectionSizeHint(column));
        if (header->sectionSize(column) < wanted)
            cut += header->model()->headerData(column, Qt::Horizontal).toString().toStdString() + " (" +
                   std::to_string(header->sectionSize(column)) + " of " + std::to_string(wanted) + ") ";
    }
    return cut;
}

/// The Qt file dialog the application shows now, once the window manager manages it.
QFileDialog* managedFileDialog() {
    QFileDialog* dialog = nullptr;
    const bool shown = until([&] {
        dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        return dialog != nullptr && dialog->isVisible() &&
               property(*dialog, "_NET_WM_ALLOWED_ACTIONS").find("_NET_WM_ACTION") != std::string::npos;
    });
    return shown ? dialog : nullptr;
}

/// A file dialog the window manager lets the user move and resize, which follows a drag of its title
/// bar and stays where it was put, with columns that show what they hold; then cancelled.
void expectMovableFileDialog(QFileDialog& dialog, const char* what) {
    SCOPED_TRACE(what);
    const std::string actions = property(dialog, "_NET_WM_ALLOWED_ACTIONS");
    for (const char* allowed : {"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_CLOSE"})
        EXPECT_NE(actions.find(allowed), std::string::npos) << allowed << " not in " << actions;
    DesktopApplication::processEvents(300);
    const QPoint by(-140, 70);
    const QPoint before = dragTitleBar(dialog, by);
    EXPECT_TRUE(until([&] { return onScreen(dialog) == before + by; }))
        << "the drag by " << by.x() << "," << by.y() << " left the dialog at " << onScreen(dialog).x() << ","
        << onScreen(dialog).y() << " from " << before.x() << "," << before.y();
    DesktopApplication::processEvents(300);
    EXPECT_EQ(onScreen(dialog), before + by) << "the dialog went back";
    // Once the home folder's 133-byte file is listed (a size in words, "133 bytes").
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(until([&] { return tree->model()->rowCount(tree->rootIndex()) > 0; })) << "no file listed";
    DesktopApplication::processEvents(300);
    EXPECT_TRUE(until([&] { return cutColumns(dialog).empty(); })) << "cut columns: " << cutColumns(dialog);
}

} // namespace

TEST(DialogsOnX11Test, SheetsAreDialogsOfTheirWindowThatAWindowManagerKeepsOnIt) {
    if (std::getenv(probeVariable) != nullptr)
        GTEST_SKIP() << "the probe's own process";
    for (const char* tool : {"/usr/bin/openbox", "/usr/bin/xprop", "/usr/bin/xwininfo"})
        ASSERT_TRUE(std::filesystem::exists(tool)) << tool << " is missing (scripts/install-deps)";
    zentrova::testing::XvfbDisplay display;
    const zentrova::testing::TempDir files("dialog-files");
    for (const char* name : {"report-with-a-long-name.txt", "zentrova-usage-2026-01-01.csv"})
        files.write(name, std::string(133, 'x'));
    std::map<std::string, std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            environment[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    environment["DISPLAY"] = display.name();
    pid_t windowManager = -1;
    ASSERT_EQ(
        zentrova::platform::spawnChild({"/usr/bin/openbox", {"--sm-disable"}, environment}, windowManager),
        0);
    // openbox names itself on the root window once it manages the screen.
    const bool managing = zentrova::testing::eventually([&] {
        return client("/usr/bin/xprop", {"-display", display.name(), "-root", "_NET_SUPPORTING_WM_CHECK"})
                   .find("window id") != std::string::npos;
    });

    if (managing) {
        environment[probeVariable] = "1";
        // A folder of files whose size reads "133 bytes", where the probe's file dialogs open.
        environment[folderVariable] = files.path().string();
        environment["QT_QPA_PLATFORM"] = "xcb";
        const auto probe = BoundedCommandProcess::run(
            std::filesystem::read_symlink("/proc/self/exe").string(),
            {"--gtest_filter=DialogsOnX11Probe.*", "--gtest_brief=1"}, environment, 180s);
        EXPECT_EQ(probe.exitCode, 0) << probe.standardOutput << probe.standardError;
    }
    ::kill(windowManager, SIGTERM);
    int status = 0;
    ::waitpid(windowManager, &status, 0);
    ASSERT_TRUE(managing) << "openbox did not start on " << display.name();
}

TEST(DialogsOnX11Probe, SheetsOfAWindowAndOfTheTrayPanel) {
    if (std::getenv(probeVariable) == nullptr)
        GTEST_SKIP() << "runs in the process DialogsOnX11Test starts";
    DesktopApplication::ensure();
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");

    // A window's sign-in sheet, presented once the window is on screen, as a press there does.
    bool signingIn = false;
    DesktopWindow window(
        "Owner",
        [&](const Environment&) {
            std::optional<Node> content;
            if (signingIn)
                content = Text("Sign in with your phone").frame(320, 240);
            return Text("window").frame(420, 520).sheet(std::move(content));
        },
        DesktopWindow::Style{});
    window.front();
    auto* owner = static_cast<QWidget*>(window.nativeWidget());
    ASSERT_TRUE(until([&] { return owner->isVisible(); }));
    signingIn = true;
    window.view().update();
    ASSERT_TRUE(until([&] { return visibleDialogOf(*owner) != nullptr; }));
    QDialog* sheet = visibleDialogOf(*owner);
    expectPinnedDialogOf(*sheet, *owner);
    // A drag of its title bar leaves it on its window.
    DesktopApplication::processEvents(300);
    const QPoint pinned = dragTitleBar(*sheet, {-140, 70});
    DesktopApplication::processEvents(500);
    EXPECT_EQ(onScreen(*sheet), pinned) << "the sheet was dragged off its window";

    window.close();
    DesktopApplication::processEvents(50);

    // The tray's panel with a sheet: it stays mapped under it, and the sheet is its dialog.
    bool showing = false;
    PopupPanel panel([&](const Environment&) {
        std::optional<Node> content;
        if (showing)
            content = Text("Sign in with your phone").frame(300, 220);
        return Text("panel").frame(340, 500).sheet(std::move(content), [&] { showing = false; });
    });
    panel.setAnimates(false);
    panel.show(Rect{900, 0, 24, 24});
    auto* frame = static_cast<QWidget*>(panel.nativeWidget());
    ASSERT_TRUE(until([&] { return frame->isVisible(); }));
    showing = true;
    panel.view().update();
    ASSERT_TRUE(until([&] { return visibleDialogOf(*frame) != nullptr; }));
    expectPinnedDialogOf(*visibleDialogOf(*frame), *frame);
    // Only the panel and its dialogs have native windows: a widget inside with one of its own loses
    // it when the panel's window is made anew, and what it paints then shows nowhere.
    for (QWidget* inside : frame->findChildren<QWidget*>())
        EXPECT_TRUE(inside->isWindow() || inside->internalWinId() == 0)
            << inside->metaObject()->className() << " " << inside->objectName().toStdString()
            << " has a native window inside the panel";
    EXPECT_TRUE(panel.isShown());
    EXPECT_NE(client("/usr/bin/xwininfo", {"-id", hex(*frame)}).find("IsViewable"), std::string::npos)
        << "the panel closed under its sheet";
    showing = false;
    panel.view().update();
    ASSERT_TRUE(
        until([&] { return visibleDialogOf(*frame) == nullptr && frame->windowType() == Qt::Popup; }));
    panel.close();
    DesktopApplication::processEvents(50);

    // Send Files' chooser in Chinese over the panel that stays open behind it: transient for the
    // panel, centred on it within the screen, and on the screen as `xwd -root` reads it (kept as a
    // picture under the build tree).
    ASSERT_TRUE(DesktopApplication::useInterfaceLanguage("zh_CN"));
    panel.setBehavior(PopupPanel::Behavior::applicationDefined);
    panel.show(Rect{1200, 0, 24, 24}); // a tray at the top right
    ASSERT_TRUE(until([&] { return frame->isVisible(); }));
    frame->activateWindow();
    ASSERT_TRUE(until([&] { return QApplication::activeWindow() == frame; }));
    const auto folder = zentrova::testing::TestEnvironment::buildDir() / "artifacts" / "dialogs-zh";
    std::filesystem::create_directories(folder);
    bool answered = false;
    QtFileOpenPanel open;
    open.begin({}, [&](std::optional<std::vector<std::filesystem::path>>) { answered = true; });
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(until([&] {
        dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        return dialog != nullptr && dialog->isVisible() &&
               client("/usr/bin/xwininfo", {"-id", hex(*dialog)}).find("IsViewable") != std::string::npos;
    })) << "no file chooser on screen";
    DesktopApplication::processEvents(300);
    EXPECT_NE(property(*dialog, "WM_TRANSIENT_FOR").find("window id # " + hex(*frame)), std::string::npos)
        << property(*dialog, "WM_TRANSIENT_FOR");
    const QRect chooser = dialog->frameGeometry();
    const QRect held = frame->frameGeometry();
    const QRect area = frame->screen()->availableGeometry();
    const Point centred = WindowPlacement::onOwner(
        {static_cast<double>(chooser.width()), static_cast<double>(chooser.height())},
        {static_cast<double>(held.x()), static_cast<double>(held.y()), static_cast<double>(held.width()),
         static_cast<double>(held.height())},
        {static_cast<double>(area.x()), static_cast<double>(area.y()), static_cast<double>(area.width()),
         static_cast<double>(area.height())});
    EXPECT_LE((chooser.topLeft() - QPoint(static_cast<int>(centred.x), static_cast<int>(centred.y)))
                  .manhattanLength(),
              2)
        << "the chooser at " << chooser.x() << "," << chooser.y() << " " << chooser.width() << "x"
        << chooser.height() << " over the panel at " << held.x() << "," << held.y() << " " << held.width()
        << "x" << held.height();
    EXPECT_TRUE(chooser.intersects(held));
    std::vector<std::string> labels;
    for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
        if (const auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name)))
            labels.push_back(label->text().toStdString());
    EXPECT_EQ(labels, (std::vector<std::string>{"查找范围：", "文件名称(&N)：", "文件类型："}));
    bool pictured = false;
    const auto dump = folder / "file-chooser.xwd";
    if (client("/usr/bin/xwd", {"-root", "-silent", "-out", dump.string()}).empty() &&
        std::filesystem::exists(dump)) {
        const auto image = zentrova::testing::XwdImage::read(dump);
        pictured = image.colours(chooser.x(), chooser.y(), chooser.width(), chooser.height()) > 2;
        QImage png(image.width(), image.height(), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                png.setPixel(x, y, image.pixel(x, y));
        png.save(QString::fromStdString((folder / "file-chooser.png").string()));
    }
    EXPECT_TRUE(pictured) << "the chooser is not painted on " << folder.string();
    dialog->reject();
    EXPECT_TRUE(until([&] { return answered; }));
    EXPECT_TRUE(panel.isShown());
}

TEST(DialogsOnX11Probe, FileDialogsAreTheWindowManagersToMoveAndResize) {
    if (std::getenv(probeVariable) == nullptr)
        GTEST_SKIP() << "runs in the process DialogsOnX11Test starts";
    DesktopApplication::ensure();
    ASSERT_TRUE(DesktopApplication::useInterfaceLanguage("en_US"));
    // The chooser opens in the home folder: the test's folder of files for this probe.
    ASSERT_NE(std::getenv(folderVariable), nullptr);
    qputenv("HOME", std::getenv(folderVariable));

    // Send Files' chooser over the fallback window and the usage export's save dialog over the usage
    // window: both a window of the application, active.
    DesktopWindow window(
        "Owner", [](const Environment&) { return Text("window").frame(420, 520); }, DesktopWindow::Style{});
    window.front();
    auto* owner = static_cast<QWidget*>(window.nativeWidget());
    ASSERT_TRUE(until([&] { return owner->isVisible() && QApplication::activeWindow() == owner; }));
    bool answered = false;
    QtFileOpenPanel open;
    open.begin({}, [&](std::optional<std::vector<std::filesystem::path>>) { answered = true; });
    QFileDialog* chooser = managedFileDialog();
    ASSERT_NE(chooser, nullptr) << "no file chooser on screen";
    expectMovableFileDialog(*chooser, "the chooser over a window");
    chooser->reject();
    ASSERT_TRUE(until([&] { return answered; }));

    ASSERT_TRUE(until([&] { return QApplication::activeWindow() == owner; }));
    answered = false;
    QtFileSavePanel save;
    save.begin({"zentrova-usage.csv", {"csv"}, {}, {}, {}},
               [&](std::optional<std::filesystem::path>) { answered = true; });
    QFileDialog* saving = managedFileDialog();
    ASSERT_NE(saving, nullptr) << "no save dialog on screen";
    expectMovableFileDialog(*saving, "the save dialog over a window");
    saving->reject();
    ASSERT_TRUE(until([&] { return answered; }));
    window.close();
    DesktopApplication::processEvents(50);

    // The chooser over the tray's panel, which stays open behind it.
    PopupPanel panel([](const Environment&) { return Text("panel").frame(340, 500); });
    panel.setAnimates(false);
    panel.setBehavior(PopupPanel::Behavior::applicationDefined);
    panel.show(Rect{900, 0, 24, 24});
    auto* frame = static_cast<QWidget*>(panel.nativeWidget());
    ASSERT_TRUE(until([&] { return frame->isVisible(); }));
    frame->activateWindow();
    ASSERT_TRUE(until([&] { return QApplication::activeWindow() == frame; }));
    answered = false;
    open.begin({}, [&](std::optional<std::vector<std::filesystem::path>>) { answered = true; });
    chooser = managedFileDialog();
    ASSERT_NE(chooser, nullptr) << "no file chooser over the panel";
    expectMovableFileDialog(*chooser, "the chooser over the panel");
    chooser->reject();
    EXPECT_TRUE(until([&] { return answered; }));
    EXPECT_TRUE(panel.isShown());
}
