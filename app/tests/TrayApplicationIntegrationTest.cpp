// The real `zentrova` binary on a virtual X display with a private session bus: its tray item as a
// tray reads it, the panel a tray's activation opens, the fallback window without a tray, the
// launch log's watchdog line, the hand-over of a second start and the quit on SIGTERM; in an
// isolated home, the panel the QA hook opens and keeps. Signed in, two starts at once of which one
// runs, and the environment its first thread and its children see: none of the markers of an
// enclosing agent session, everything else as it was given. And
// scripts/run-local, the step `make run` ends in, on a desktop session: the services the running
// application owns, seen from outside, and its end.

#include "app/Daemon/DaemonEnvironment.hpp"
#include "app/tests/AccountPeerSupport.hpp"
#include "app/tests/DesktopUserSupport.hpp"
#include "domain/Migration/LegacyIdentityMigration.hpp"
#include "kit/Inject/TerminalInject.hpp"
#include "kit/Usage/UsageLanguage.hpp"
#include "platform/Json.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/process/Spawn.hpp"
#include "testing/FakeDesktopBus.hpp"
#include "testing/FirstThreadRecorder.hpp"
#include "testing/FolderModes.hpp"
#include "testing/LocalHttpServer.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/XvfbDisplay.hpp"
#include "testing/XwdImage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace zentrova;
using namespace std::chrono_literals;
using zentrova::testing::fileText;
using testing_FakeDesktopBus = zentrova::testing::FakeDesktopBus;

namespace {

std::map<std::string, std::string> environmentFor(const std::string& display, const std::string& bus) {
    auto env = app::DaemonEnvironment::processEnvironment();
    env["DISPLAY"] = display;
    env["DBUS_SESSION_BUS_ADDRESS"] = bus;
    env["QT_QPA_PLATFORM"] = "xcb";
    env.erase("WAYLAND_DISPLAY");
    env.erase("ZENTROVA_INSTALL_DRYRUN");
    return env;
}

/// A runtime folder of the test's own (inside its temporary folder), where two starts meet.
std::string runtimeFolder(const zentrova::testing::TempDir& dir) {
    const auto folder = dir / "run";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    return folder.string();
}

std::string applicationBinary() {
    return (zentrova::testing::TestEnvironment::buildDir() / "app/zentrova").string();
}

using zentrova::app::desktop_user::RunLocal;

struct XWindow {
    std::string id;
    std::string name;
    bool viewable = false;
    /// A popup (override-redirect) rather than a window the desktop manages.
    bool overrideRedirect = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/// The number written after `label` in `text` (xwininfo's "Width: 420"), or none.
std::optional<int> numberAfter(const std::string& text, std::string_view label) {
    const auto at = text.find(label);
    if (at == std::string::npos)
        return std::nullopt;
    std::size_t i = at + label.size();
    int value = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 1'000'000; ++i, any = true)
        value = value * 10 + (text[i] - '0');
    return any ? std::optional<int>(value) : std::nullopt;
}

/// A child line of `xwininfo -root -children`: "     0x1a00004 \"Zentrova\": (…)" or
/// "     0x1a00004 (has no name): (…)"; the window id and its name.
std::optional<std::pair<std::string, std::string>> childLine(const std::string& line) {
    std::size_t i = line.find_first_not_of(' ');
    if (i == 0 || i == std::string::npos || line.compare(i, 2, "0x") != 0)
        return std::nullopt;
    const std::size_t idEnd = line.find(' ', i);
    if (idEnd == std::string::npos)
        return std::nullopt;
    std::string id = line.substr(i, idEnd - i);
    if (line.compare(idEnd + 1, 13, "(has no name)") == 0)
        return std::pair{id, std::string()};
    if (idEnd + 1 >= line.size() || line[idEnd + 1] != '"')
        return std::nullopt;
    const std::size_t nameEnd = line.find('"', idEnd + 2);
    if (nameEnd == std::string::npos)
        return std::nullopt;
    return std::pair{id, line.substr(idEnd + 2, nameEnd - idEnd - 2)};
}

/// The top-level windows of the display with their names and map states, as xwininfo sees them.
std::vector<XWindow> windows(const std::string& display) {
    std::map<std::string, std::string> env{{"DISPLAY", display}};
    auto tree = platform::BoundedCommandProcess::run("/usr/bin/xwininfo", {"-root", "-children"}, env, 10s);
    std::vector<XWindow> found;
    std::istringstream lines(tree.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        const auto child = childLine(line);
        if (!child)
            continue;
        XWindow w{child->first, child->second, false};
        auto info = platform::BoundedCommandProcess::run("/usr/bin/xwininfo", {"-id", w.id}, env, 10s);
        w.viewable = info.standardOutput.find("Map State: IsViewable") != std::string::npos;
        w.overrideRedirect = info.standardOutput.find("Override Redirect State: yes") != std::string::npos;
        w.x = numberAfter(info.standardOutput, "Absolute upper-left X:  ").value_or(0);
        w.y = numberAfter(info.standardOutput, "Absolute upper-left Y:  ").value_or(0);
        w.width = numberAfter(info.standardOutput, "Width: ").value_or(0);
        w.height = numberAfter(info.standardOutput, "Height: ").value_or(0);
        found.push_back(w);
    }
    return found;
}

/// The first viewable window that `matches`, or none.
template <typename Match>
std::optional<XWindow> shownWindow(const std::string& display, Match matches) {
    for (const auto& w : windows(display))
        if (w.viewable && matches(w))
            return w;
    return std::nullopt;
}

std::size_t viewableCount(const std::string& display) {
    std::size_t n = 0;
    for (const auto& w : windows(display))
        n += w.viewable ? 1 : 0;
    return n;
}

/// The fallback window: titled "Zentrova", which the onboarding window (530 × 650) is too.
bool fallbackMapped(const std::string& display) {
    for (const auto& w : windows(display))
        if (w.viewable && w.name == "Zentrova" && !(w.width == 530 && w.height == 650))
            return true;
    return false;
}

using zentrova::app::peertest::within;

/// Whether `window` shows more than one colour within 10 s (a window is painted a moment after it
/// is mapped) in the screen as `xwd -root` reads it; the last picture is kept as `name` under the
/// build tree's artifacts for a person to look at.
bool paintedOnTheScreen(const zentrova::testing::XvfbDisplay& display, const XWindow& window,
                        const std::string& name) {
    const auto artifacts = zentrova::testing::TestEnvironment::buildDir() / "artifacts";
    std::filesystem::create_directories(artifacts);
    return within(10s, [&] {
        try {
            display.rootWindowImage(artifacts / name);
            return zentrova::testing::XwdImage::read(artifacts / name)
                       .colours(window.x, window.y, window.width, window.height) > 1;
        } catch (const std::runtime_error& error) {
            ADD_FAILURE() << error.what();
            return true;
        }
    });
}

void requireTools() {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xwininfo", "/usr/bin/xwd"})
        ASSERT_TRUE(std::filesystem::exists(tool))
            << tool << " is missing (packages xvfb, x11-utils, x11-apps): run scripts/install-deps";
}

/// The application is a test process too (it inherits the mark), so its folders are its own
/// sandbox in the temporary folder, named after its pid.
std::filesystem::path launchLog(pid_t app) {
    const char* tmp = std::getenv("TMPDIR");
    return std::filesystem::path(tmp != nullptr ? tmp : "/tmp") /
           ("zentrova-test-home-" + std::to_string(app)) / ".local/state/Zentrova/logs/launch.log";
}

/// access.key and settings.json of an account at `server` (by default a closed loopback port):
/// signed in, so the application's first refresh starts the built-in daemon.
void writeSignedInHome(const std::filesystem::path& home, const std::string& server = "http://127.0.0.1:9") {
    std::filesystem::create_directories(home);
    const std::pair<std::string, std::string> files[] = {
        {"access.key", R"({"token":"tok-binary","secret":"MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY="})"},
        {"settings.json", R"({"serverUrl":")" + server + R"(","machineId":"m-binary"})"},
    };
    for (const auto& [name, text] : files) {
        std::ofstream(home / name) << text;
        std::filesystem::permissions(home / name, std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_write);
    }
}

/// A start of the application whose user defaults are written before it runs: it is a test process,
/// so its defaults live in the sandbox named after its pid, which this shell keeps when it execs
/// the application. Signed in, the application fetches the usage price list at once, and a test
/// process may reach loopback only: the defaults point it at `priceList`.
std::filesystem::path seededStart(const zentrova::testing::TempDir& dir, const std::string& priceList) {
    const auto defaults = platform::Json{{"usagePriceListURL", priceList}}.dump();
    const std::string defaultsDomain(domain::LegacyIdentityMigration::applicationDefaultsDomain);
    const auto script =
        dir.write("seeded-start", "#!/bin/sh\n"
                                  "umask 077\n"
                                  "d=\"${TMPDIR:-/tmp}/zentrova-test-home-$$/.config/zentrova\"\n"
                                  "mkdir -p \"$d\"\n"
                                  "printf '%s\\n' '" +
                                      defaults + "' > \"$d/" + defaultsDomain +
                                      ".json\"\n"
                                      "exec '" +
                                      applicationBinary() + "' \"$@\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

/// The pid the daemon's state file in `home` names; 0 while there is none.
pid_t daemonPid(const std::filesystem::path& home) {
    const auto state = platform::Json::parse(fileText(home / "daemon.state.json"), nullptr, false);
    return state.is_object() ? state.value("pid", 0) : 0;
}

/// The parent of `pid` as /proc tells it; 0 when it is gone.
pid_t parentOf(pid_t pid) {
    const auto stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

/// The descendant of `pid` running the application binary (its command name "zentrova").
std::optional<pid_t> applicationUnder(pid_t pid) {
    for (pid_t child : zentrova::app::peertest::descendants(pid))
        if (fileText("/proc/" + std::to_string(child) + "/comm") == "zentrova\n")
            return child;
    return std::nullopt;
}

/// The folder the application a test starts keeps its files in (it is a test process: they are
/// sandboxed after its pid in the temporary folder).
std::filesystem::path sandboxOf(pid_t app) {
    const char* tmp = std::getenv("TMPDIR");
    return std::filesystem::path(tmp != nullptr ? tmp : "/tmp") /
           ("zentrova-test-home-" + std::to_string(app));
}

} // namespace

TEST(TrayApplicationIntegrationTest,
     TrayReadsTheItemActivationOpensThePanelASecondStartHandsOverAndSigtermQuits) {
    requireTools();
    zentrova::testing::XvfbDisplay display;
    testing_FakeDesktopBus bus(true, testing_FakeDesktopBus::Tray::watcher);
    zentrova::testing::TempDir dir("tray");
    auto env = environmentFor(display.name(), bus.address());
    env["XDG_RUNTIME_DIR"] = runtimeFolder(dir);
    // An isolated home: no onboarding window, whose title is the fallback window's too.
    env["ZENTROVA_HOME_DIR"] = (dir / "home").string();
    RunLocal app(env, dir / "app.log", {}, applicationBinary());
    ASSERT_GT(app.pid(), 0);

    ASSERT_TRUE(within(20s, [&] { return !bus.registeredItems().empty(); })) << fileText(dir / "app.log");
    ASSERT_EQ(bus.registeredItems().size(), 1u);
    const auto item = bus.readItem(bus.registeredItems().front());
    ASSERT_FALSE(item.iconPixmaps.empty()) << "icon name: " << item.iconName;
    EXPECT_TRUE(item.pixmapBytesMatchSizes);
    for (auto [w, h] : item.iconPixmaps)
        EXPECT_GT(w * h, 0);
    // No daemon runs: the usage presentation reads disconnected.
    EXPECT_EQ(item.toolTipTitle + item.toolTipText, kit::UsageLanguage::text("Zentrova · 已断开"))
        << item.toolTipTitle << " / " << item.toolTipText;

    // The watchdog's line: the main thread answered within its 2 s.
    ASSERT_TRUE(within(10s, [&] {
        return fileText(launchLog(app.pid())).find("launch: main thread") != std::string::npos;
    }));
    const auto log = fileText(launchLog(app.pid()));
    const std::string answeredIn = "launch: main thread answered in ";
    const auto answered = log.find(answeredIn);
    ASSERT_NE(answered, std::string::npos) << log;
    const auto seconds = log.substr(answered + answeredIn.size(), 7);
    ASSERT_TRUE(seconds.size() >= 6 && seconds[1] == '.' && seconds.find(" s") != std::string::npos) << log;
    EXPECT_LT(std::strtod(seconds.c_str(), nullptr), 2.0);

    // A tray's activation opens the panel: one more mapped window.
    const auto before = viewableCount(display.name());
    bus.activateItem(bus.registeredItems().front());
    EXPECT_TRUE(within(10s, [&] { return viewableCount(display.name()) == before + 1; }));
    // The panel is the panel shell, 360 points wide, and painted on the screen.
    const auto panel = shownWindow(display.name(), [](const XWindow& w) { return w.width == 360; });
    ASSERT_TRUE(panel);
    EXPECT_TRUE(paintedOnTheScreen(display, *panel, "tray-panel.xwd"));
    // A second activation closes it again.
    bus.activateItem(bus.registeredItems().front());
    EXPECT_TRUE(within(10s, [&] { return viewableCount(display.name()) == before; }));
    // With the tray answering, no fallback window comes after the 4 s check.
    std::this_thread::sleep_for(5s);
    EXPECT_FALSE(fallbackMapped(display.name()));

    // A second start hands over and ends at once; the running one shows its fallback window.
    auto second = platform::BoundedCommandProcess::run(
        (zentrova::testing::TestEnvironment::buildDir() / "app/zentrova").string(), {}, env, 20s);
    EXPECT_EQ(second.exitCode, 0) << second.standardError;
    EXPECT_FALSE(second.timedOut);
    EXPECT_TRUE(within(10s, [&] { return fallbackMapped(display.name()); }));
    EXPECT_FALSE(app.waitExit(0ms)) << "the first instance must keep running";

    const auto children = zentrova::app::peertest::descendants(app.pid());
    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.waitExit(18s), std::optional<int>(0)) << fileText(dir / "app.log");
    for (pid_t child : children)
        EXPECT_NE(::kill(child, 0), 0) << "child " << child << " outlived the application";
}

TEST(TrayApplicationIntegrationTest, WithoutATrayTheFallbackWindowIsMapped) {
    requireTools();
    zentrova::testing::XvfbDisplay display;
    testing_FakeDesktopBus bus(true, testing_FakeDesktopBus::Tray::none);
    zentrova::testing::TempDir dir("notray");
    auto env = environmentFor(display.name(), bus.address());
    env["XDG_RUNTIME_DIR"] = runtimeFolder(dir);
    // An isolated home: no onboarding window, whose title is the fallback window's too.
    env["ZENTROVA_HOME_DIR"] = (dir / "home").string();
    RunLocal app(env, dir / "app.log", {}, applicationBinary());
    ASSERT_GT(app.pid(), 0);
    // The 4 s check finds no tray; allow the start itself a few seconds on a loaded machine.
    EXPECT_TRUE(within(12s, [&] { return fallbackMapped(display.name()); })) << fileText(dir / "app.log");
    // The window holds the same panel, 360 points wide; a screenshot is kept for a person to look at.
    const auto fallback =
        shownWindow(display.name(), [](const XWindow& w) { return w.name == "Zentrova" && w.width == 360; });
    ASSERT_TRUE(fallback);
    EXPECT_TRUE(paintedOnTheScreen(display, *fallback, "fallback-window.xwd"));
    EXPECT_NE(fileText(launchLog(app.pid()))
                  .find("launch: fallback window shown (status item reachable: false, daemon needs "
                        "attention: false)"),
              std::string::npos);

    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.waitExit(18s), std::optional<int>(0)) << fileText(dir / "app.log");
}

// Ctrl+Q, which the tray menu shows beside Quit, quits from any window of the application: the
// fallback window (whose footer has a Quit of its own) and the onboarding window of a first start
// (which has none). A click on the window's corner (beside its controls) gives it the keyboard, and
// one Ctrl+Q through XTest ends the application with status 0.
TEST(TrayApplicationIntegrationTest, CtrlQQuitsFromEveryWindow) {
    requireTools();
    struct Case {
        const char* name;
        bool isolatedHome;
        std::function<bool(const XWindow&)> window;
    };
    const Case cases[] = {
        {"the fallback window", true,
         [](const XWindow& w) { return w.name == "Zentrova" && w.width == 360; }},
        {"the onboarding window", false,
         [](const XWindow& w) { return w.name == "Zentrova" && w.width == 530 && w.height == 650; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zentrova::testing::XvfbDisplay display;
        testing_FakeDesktopBus bus(true, testing_FakeDesktopBus::Tray::none);
        zentrova::testing::TempDir dir("ctrlq");
        auto env = environmentFor(display.name(), bus.address());
        env["XDG_RUNTIME_DIR"] = runtimeFolder(dir);
        if (c.isolatedHome)
            env["ZENTROVA_HOME_DIR"] = (dir / "home").string();
        RunLocal app(env, dir / "app.log", {}, applicationBinary());
        ASSERT_GT(app.pid(), 0);
        std::optional<XWindow> shown;
        ASSERT_TRUE(within(20s, [&] { return (shown = shownWindow(display.name(), c.window)).has_value(); }))
            << fileText(dir / "app.log");
        display.click(shown->x + 3, shown->y + 3);
        display.pressKey("ctrl+q");
        EXPECT_EQ(app.waitExit(18s), std::optional<int>(0)) << "Ctrl+Q did not quit\n"
                                                            << fileText(dir / "app.log");
    }
}

// A hang-up (the terminal the application was started from closed) quits it in order, unless it was
// started with hang-ups ignored, as nohup starts it: then it runs on.
TEST(TrayApplicationIntegrationTest, AHangUpOrAnInterruptQuitsInOrderUnlessTheStartIgnoresIt) {
    requireTools();
    struct Case {
        const char* how;
        int signal;
        /// What starts the binary: nothing, or a program that starts it with the signal ignored.
        std::vector<std::string> wrapper;
    };
    const Case cases[] = {
        {"a hang-up, started from a terminal", SIGHUP, {}},
        {"a hang-up, started under nohup", SIGHUP, {"/usr/bin/nohup"}},
        {"an interrupt, started from a terminal", SIGINT, {}},
        // As a shell script starts a background job: with SIGINT ignored, kept through exec.
        {"an interrupt, started with it ignored", SIGINT, {"/bin/sh", "-c", "trap '' INT; exec \"$0\""}},
    };
    for (const auto& [how, signal, wrapper] : cases) {
        SCOPED_TRACE(how);
        zentrova::testing::XvfbDisplay display;
        testing_FakeDesktopBus bus(true, testing_FakeDesktopBus::Tray::none);
        zentrova::testing::TempDir dir("signal");
        auto env = environmentFor(display.name(), bus.address());
        env["XDG_RUNTIME_DIR"] = runtimeFolder(dir);
        env["ZENTROVA_HOME_DIR"] = (dir / "home").string();
        RunLocal app(env, dir / "app.log", wrapper, applicationBinary());
        ASSERT_GT(app.pid(), 0);
        ASSERT_TRUE(within(20s, [&] { return fallbackMapped(display.name()); })) << fileText(dir / "app.log");
        // Its handlers are in place once it catches SIGTERM; a signal it ignores then is dropped by the
        // kernel as it is sent, and cannot end it.
        const auto has = [&](const char* set, int which) {
            return (zentrova::platform::ProcessTable::signalSet(app.pid(), set).value_or(0) >> (which - 1) &
                    1) != 0;
        };
        ASSERT_TRUE(within(20s, [&] { return has("SigCgt", SIGTERM); })) << fileText(dir / "app.log");
        EXPECT_EQ(has("SigIgn", signal), !wrapper.empty()) << "the signal's disposition";
        ASSERT_EQ(::kill(app.pid(), signal), 0);
        if (wrapper.empty()) {
            EXPECT_EQ(app.waitExit(18s), std::optional<int>(0)) << fileText(dir / "app.log");
            continue;
        }
        ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
        EXPECT_EQ(app.waitExit(18s), std::optional<int>(0)) << fileText(dir / "app.log");
    }
}

TEST(TrayApplicationIntegrationTest, AnIsolatedHomeSkipsOnboardingAndTheQAHookOpensThePanelAndKeepsIt) {
    requireTools();
    zentrova::testing::XvfbDisplay display;
    testing_FakeDesktopBus bus(true, testing_FakeDesktopBus::Tray::watcher);
    zentrova::testing::TempDir dir("isolated");
    auto env = environmentFor(display.name(), bus.address());
    env["XDG_RUNTIME_DIR"] = runtimeFolder(dir);
    env["ZENTROVA_HOME_DIR"] = (dir / "home").string();
    env["ZENTROVA_QA_PANEL"] = "settings";
    RunLocal app(env, dir / "app.log", {}, applicationBinary());
    ASSERT_GT(app.pid(), 0);

    // The hook opens the panel by itself, a second after the launch: one mapped window, no
    // onboarding and no fallback window (the tray answers).
    ASSERT_TRUE(within(20s, [&] { return viewableCount(display.name()) == 1; })) << fileText(dir / "app.log");
    auto panel = [&] {
        for (const auto& w : windows(display.name()))
            if (w.viewable)
                return w;
        return XWindow{};
    };
    // The panel the hook opens is no popup, so it stays when the pointer or the focus goes elsewhere.
    EXPECT_FALSE(panel().overrideRedirect);
    EXPECT_FALSE(panel().width == 530 && panel().height == 650) << "the onboarding window is shown";
    const auto panelID = panel().id;

    // A second start maps the fallback window and activates it; the panel stays mapped beside it.
    auto second = platform::BoundedCommandProcess::run(
        (zentrova::testing::TestEnvironment::buildDir() / "app/zentrova").string(), {}, env, 20s);
    EXPECT_EQ(second.exitCode, 0) << second.standardError;
    EXPECT_TRUE(within(10s, [&] { return fallbackMapped(display.name()); }));
    std::this_thread::sleep_for(2s);
    bool panelStillMapped = false;
    for (const auto& w : windows(display.name()))
        panelStillMapped = panelStillMapped || (w.id == panelID && w.viewable);
    EXPECT_TRUE(panelStillMapped);

    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.waitExit(18s), std::optional<int>(0)) << fileText(dir / "app.log");
}

TEST(TrayApplicationIntegrationTest,
     TwoStartsAtOnceMakeOneInstanceWhoseFirstThreadAndChildrenSeeNoAgentSessionMarkers) {
    zentrova::testing::FakeDesktopBus bus(true, testing_FakeDesktopBus::Tray::none);
    zentrova::testing::TempDir dir("scrub");
    auto env = environmentFor("", bus.address());
    env.erase("DISPLAY");
    env["QT_QPA_PLATFORM"] = "offscreen";
    env["XDG_RUNTIME_DIR"] = runtimeFolder(dir);
    const auto home = dir / "home";
    writeSignedInHome(home);
    env["ZENTROVA_HOME_DIR"] = home.string();
    env["ZENTROVA_SERVER"] = "http://127.0.0.1:9";
    // The login shell, which the tool search runs with this process's own environment, records it.
    const auto records = dir / "shell-records";
    std::filesystem::create_directories(records);
    const auto shell =
        dir.write("recording-shell", "#!/bin/sh\nenv -0 > \"$ZENTROVA_TEST_SHELL_RECORDS/$$\"\n"
                                     "exec /bin/bash \"$@\"\n");
    std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
    env["SHELL"] = shell.string();
    env["ZENTROVA_TEST_SHELL_RECORDS"] = records.string();
    // The stand-in daemon records the environment the application started it with.
    env["ZENTROVA_DAEMON_ENV_FILE"] = (dir / "daemon-env.json").string();
    env["ZENTROVA_NEIGHBOUR"] = "kept as given = with spaces";
    // A shell sets PWD to where it runs; that is the shell's doing, not the application's.
    env.erase("PWD");
    env.erase("OLDPWD");
    for (const auto& key : app::DaemonEnvironment::inheritedClaudeSessionKeys())
        env[key] = "from the enclosing session";
    // The environment the application has when it starts its first thread is recorded from inside.
    const auto firstThreads = dir / "first-thread";
    std::filesystem::create_directories(firstThreads);
    for (const auto& [key, value] : zentrova::testing::FirstThreadRecorder::variables(firstThreads))
        env[key] = value;

    // Two starts at once, as a double click makes them: one runs, the other hands over to it and ends.
    const auto start = seededStart(dir, "http://127.0.0.1:9/prices.json").string();
    RunLocal one(env, dir / "app.log", {}, start);
    RunLocal other(env, dir / "other.log", {}, start);
    ASSERT_GT(one.pid(), 0);
    ASSERT_GT(other.pid(), 0);
    ASSERT_TRUE(within(30s, [&] { return one.waitExit(0ms) || other.waitExit(0ms); }))
        << fileText(dir / "app.log") << fileText(dir / "other.log");
    const bool oneEnded = one.waitExit(0ms).has_value();
    RunLocal& app = oneEnded ? other : one;
    const auto appLog = dir / (oneEnded ? "other.log" : "app.log");
    EXPECT_EQ((oneEnded ? one : other).waitExit(0ms), std::optional<int>(0));
    ASSERT_FALSE(app.waitExit(0ms)) << "both starts ended";

    ASSERT_TRUE(within(60s, [&] { return std::filesystem::exists(dir / "daemon-env.json"); }))
        << fileText(appLog);
    ASSERT_TRUE(within(30s, [&] { return !std::filesystem::is_empty(records); })) << fileText(appLog);

    // No marker was left by the time its first thread started: nothing could read the environment
    // while it was edited.
    const auto atFirstThread = zentrova::testing::FirstThreadRecorder::environmentOf(firstThreads, app.pid());
    ASSERT_TRUE(atFirstThread);
    for (const auto& key : app::DaemonEnvironment::inheritedClaudeSessionKeys())
        EXPECT_EQ(atFirstThread->count(key), 0u) << key;
    EXPECT_EQ(atFirstThread->count("ZENTROVA_NEIGHBOUR"), 1u);

    // The daemon: no marker; what the application does not set for it is passed on as given.
    const auto daemonEnv = platform::json::parse(fileText(dir / "daemon-env.json"));
    for (const auto& key : app::DaemonEnvironment::inheritedClaudeSessionKeys())
        EXPECT_FALSE(daemonEnv.contains(key)) << key;
    EXPECT_EQ(daemonEnv.value("ZENTROVA_NEIGHBOUR", ""), "kept as given = with spaces");
    EXPECT_EQ(daemonEnv.value("ZENTROVA_SERVER", ""), "http://127.0.0.1:9");
    EXPECT_EQ(daemonEnv.value("XDG_RUNTIME_DIR", ""), env["XDG_RUNTIME_DIR"]);

    // The login shell inherits the application's own environment: the markers are gone from the
    // process itself, and every other variable is exactly as the application was given it.
    for (const auto& record : std::filesystem::directory_iterator(records)) {
        const auto seen = zentrova::testing::nulSeparatedEnvironment(fileText(record.path()));
        for (const auto& [key, value] : env) {
            if (app::DaemonEnvironment::inheritedClaudeSessionKeys().count(key) != 0)
                EXPECT_EQ(seen.count(key), 0u) << key << " in " << record.path();
            else
                EXPECT_EQ(seen.count(key) != 0 ? seen.at(key) : "(unset)", value)
                    << key << " in " << record.path();
        }
    }

    // The quit stops the daemon the application started: nothing of it is left.
    ASSERT_TRUE(within(30s, [&] { return daemonPid(home) > 0; })) << fileText(appLog);
    const pid_t daemon = daemonPid(home);
    const auto children = zentrova::app::peertest::descendants(app.pid());
    EXPECT_EQ(children.count(daemon), 1u);
    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.waitExit(18s), std::optional<int>(0)) << fileText(appLog);
    for (pid_t child : children)
        EXPECT_NE(::kill(child, 0), 0) << "child " << child << " outlived the application";
}

TEST(RunLocalIntegrationTest, OnADesktopSessionTheApplicationsServicesRunAndSigtermEndsItAll) {
    requireTools();
    zentrova::testing::XvfbDisplay display;
    testing_FakeDesktopBus bus(true, testing_FakeDesktopBus::Tray::watcher);
    zentrova::testing::LocalRelay relay;
    zentrova::testing::TempDir dir("run-local");
    auto env = environmentFor(display.name(), bus.address());
    env["XDG_RUNTIME_DIR"] = runtimeFolder(dir);
    // The user's own data home (~/.zentrova, not an isolated one), signed in at the local relay. It
    // lies in the build tree: the phone inbox scan passes over temporary folders.
    const zentrova::app::peertest::BuildTreeFolder outside("run-local");
    const auto userHome = outside / "user";
    const auto home = userHome / ".zentrova";
    writeSignedInHome(home, relay.baseURL());
    env["HOME"] = userHome.string();
    env["ZENTROVA_HOME_DIR"] = "~/.zentrova";
    env["ZENTROVA_SERVER"] = relay.baseURL();
    // One priced turn of Claude Code, so that the usage snapshot has an agent to report.
    const auto transcript =
        userHome / ".claude/projects/-work-priced/6e2a8b31-3333-4444-8555-a66677778888.jsonl";
    std::filesystem::create_directories(transcript.parent_path());
    std::ofstream(transcript)
        << R"({"type":"assistant","uuid":"a-1","cwd":"/work/priced","message":{"model":"claude-sonnet-4-5",)"
           R"("stop_reason":"end_turn","usage":{"input_tokens":1200,"output_tokens":300},)"
           R"("content":[{"type":"text","text":"this much"}]}})"
        << '\n';
    // The usage prices come from a price list on loopback.
    zentrova::testing::LocalHttpServer prices;
    prices.route("/prices.json", {200, R"({"claude-sonnet-4-5":{"input_cost_per_token":0.000003}})"});
    env["ZENTROVA_APP"] = seededStart(dir, prices.baseURL() + "/prices.json").string();
    RunLocal script(env, dir / "run-local.log");
    ASSERT_GT(script.pid(), 0);

    // The tray reads one item.
    ASSERT_TRUE(within(30s, [&] { return !bus.registeredItems().empty(); }))
        << fileText(dir / "run-local.log");
    EXPECT_EQ(bus.registeredItems().size(), 1u);
    const auto app = applicationUnder(script.pid());
    ASSERT_TRUE(app) << fileText(dir / "run-local.log");
    const auto sandbox = sandboxOf(*app);

    // The built-in daemon, started by the application itself, answers on its control server.
    ASSERT_TRUE(within(60s, [&] { return daemonPid(home) > 0; })) << fileText(dir / "run-local.log");
    const auto state = platform::json::parse(fileText(home / "daemon.state.json"));
    const pid_t daemon = daemonPid(home);
    EXPECT_EQ(parentOf(daemon), *app);
    const auto status = platform::BoundedCommandProcess::run(
        "/usr/bin/curl",
        {"-s", "-X", "POST", "-H", "Authorization: Bearer " + state.value("controlToken", ""),
         "http://127.0.0.1:" + std::to_string(state.value("httpPort", 0)) + "/status"},
        std::map<std::string, std::string>{}, 20s);
    ASSERT_EQ(status.exitCode, 0) << status.standardError;
    const auto identity = platform::json::parse(status.standardOutput);
    EXPECT_EQ(identity.value("pid", 0), daemon);
    EXPECT_EQ(identity.value("serverUrl", ""), relay.baseURL());

    // The local MCP server answers an agent's tools/list on its socket.
    const auto socket = sandbox / ".local/share/Zentrova/mcp/mcp.sock";
    ASSERT_TRUE(within(20s, [&] { return std::filesystem::exists(socket); }));
    const auto client = platform::BoundedCommandProcess::run(
        "/bin/sh",
        {"-c",
         "cd \"$0\" && exec node --no-warnings client.mjs --socket \"$1\" --steps '[{\"op\":\"listTools\"}]'",
         (zentrova::testing::TestEnvironment::sourceDir() / "testing/mcp-client").string(), socket.string()},
        std::map<std::string, std::string>{
            {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}},
        60s);
    EXPECT_EQ(client.exitCode, 0) << client.standardError;
    std::vector<std::string> tools;
    std::istringstream lines(client.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        const auto step = platform::json::parse(line);
        if (step.value("op", "") == "listTools")
            for (const auto& tool : step["result"]["tools"])
                tools.push_back(tool.value("name", ""));
    }
    EXPECT_NE(std::find(tools.begin(), tools.end(), "notify_phone"), tools.end()) << client.standardOutput;

    // The terminal mirror claims its side for the daemon; the watchdog's line is in the launch log
    // (how soon the main thread answered is the tray test's to check, on a machine less loaded).
    EXPECT_TRUE(within(20s, [&] {
        return std::filesystem::exists(sandbox / ".local/share/Zentrova/terminal-mirror/owner-mac.json");
    }));
    EXPECT_TRUE(within(
        10s,
        [&] { return fileText(launchLog(*app)).find("launch: main thread answered") != std::string::npos; }))
        << fileText(launchLog(*app)) << fileText(dir / "run-local.log");

    // The account's other devices: the phone opens the inject capability this computer publishes,
    // and another device opens the usage snapshot, priced from the list on loopback.
    const std::string secretText = "0123456789abcdef0123456789abcdef";
    const zentrova::app::peertest::AccountPeer peer(relay.baseURL(), "tok-binary",
                                                    platform::Bytes(secretText.begin(), secretText.end()),
                                                    "m-binary", outside / "peer");
    platform::Json capability;
    EXPECT_TRUE(within(60s, [&] {
        capability = peer.openAccountDocument(kit::TerminalInject::capabilityKey("m-binary"));
        return capability.is_object();
    })) << fileText(dir / "run-local.log");
    EXPECT_TRUE(capability.contains("enabled") && capability["enabled"].is_boolean()) << capability.dump();
    EXPECT_TRUE(within(60s, [&] {
        const auto seen = prices.requests();
        return std::find(seen.begin(), seen.end(), "GET /prices.json") != seen.end();
    }));
    platform::Json usage;
    EXPECT_TRUE(within(120s, [&] { return (usage = peer.usageSnapshot()).is_object(); }));
    EXPECT_EQ(usage.is_object() ? usage.value("format", 0) : 0, 2) << usage.dump();

    // A file put into the home data directory's inbox is announced on the desktop.
    std::filesystem::create_directories(home / "inbox");
    std::ofstream(home / "inbox/from-the-phone.txt") << "sent from the phone";
    EXPECT_TRUE(within(30s, [&] { return !bus.notifications().empty(); })) << fileText(dir / "run-local.log");

    // SIGTERM to the script ends the application in order; its status is the script's.
    const auto children = zentrova::app::peertest::descendants(script.pid());
    ASSERT_EQ(::kill(script.pid(), SIGTERM), 0);
    EXPECT_EQ(script.waitExit(25s), std::optional<int>(0)) << fileText(dir / "run-local.log");
    EXPECT_NE(::kill(daemon, 0), 0) << "the daemon outlived the application";
    for (pid_t child : children)
        EXPECT_NE(::kill(child, 0), 0) << "child " << child << " outlived the application";
}

// Signed out, the running copy keeps the terminal mirror's claim at its data folder's path: with the
// folder moved aside while it runs (for a backup, say), the copy makes it again within seconds.
// Started under the umask of 022 many logins have, the folder it makes again is the user's alone,
// and so is every folder it made in its sandbox (the data, state and log folders of a test process).
TEST(TrayApplicationIntegrationTest,
     TheDataFolderItMakesAgainAfterAMoveIsTheUsersAloneAsIsEveryFolderItMakes) {
    requireTools();
    zentrova::testing::XvfbDisplay display;
    testing_FakeDesktopBus bus(true, testing_FakeDesktopBus::Tray::watcher);
    zentrova::testing::TempDir dir("private-folders");
    auto env = environmentFor(display.name(), bus.address());
    env["XDG_RUNTIME_DIR"] = runtimeFolder(dir);
    env["ZENTROVA_HOME_DIR"] = (dir / "home").string();
    RunLocal app(env, dir / "app.log", {"/bin/sh", "-c", "umask 022; exec \"$0\""}, applicationBinary());
    ASSERT_GT(app.pid(), 0);
    const auto sandbox = sandboxOf(app.pid());
    const auto data = sandbox / ".local/share/Zentrova";
    const auto claim = data / "terminal-mirror/owner-mac.json";
    ASSERT_TRUE(within(60s, [&] { return std::filesystem::exists(claim); })) << fileText(dir / "app.log");

    std::filesystem::rename(data, sandbox / ".local/share/Zentrova.aside");
    ASSERT_TRUE(within(60s, [&] { return std::filesystem::exists(claim); })) << fileText(dir / "app.log");
    EXPECT_EQ(zentrova::testing::foldersOpenToOthers(data), std::vector<std::string>{});
    EXPECT_EQ(zentrova::testing::foldersOpenToOthers(sandbox), std::vector<std::string>{});

    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.waitExit(18s), std::optional<int>(0)) << fileText(dir / "app.log");
}
