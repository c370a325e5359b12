// The real `zentrova` binary on a virtual X display with a private session bus: its tray item as a
// tray reads it, the panel a tray's activation opens, the fallback window without a tray, the
// launch log's watchdog line, the hand-over of a second start and the quit on SIGTERM; in an
// isolated home, the panel the QA hook opens and keeps.

#include "kit/Usage/UsageLanguage.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "testing/FakeDesktopBus.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/XvfbDisplay.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <spawn.h>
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

extern char** environ;

namespace {

std::map<std::string, std::string> environmentFor(const std::string& display, const std::string& bus) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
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

/// The running application, in a process group of its own.
class RunningApp {
public:
    RunningApp(const std::map<std::string, std::string>& env, const std::filesystem::path& output) {
        std::vector<std::string> entries;
        for (const auto& [k, v] : env)
            entries.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : entries)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = (zentrova::testing::TestEnvironment::buildDir() / "app/zentrova").string();
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv, envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    ~RunningApp() {
        if (pid_ > 0 && !status_) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    /// The exit status once it ended within `limit`; nothing while it still runs.
    std::optional<int> waitExit(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!status_) {
            int raw = 0;
            if (::waitpid(pid_, &raw, WNOHANG) == pid_)
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            else if (std::chrono::steady_clock::now() >= deadline)
                break;
            else
                std::this_thread::sleep_for(50ms);
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

/// Every descendant of `pid` now, from /proc.
std::set<pid_t> descendants(pid_t pid) {
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const auto stat = fileText(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        parents[std::stoi(name)] = parent;
    }
    std::set<pid_t> found{pid};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [child, parent] : parents)
            if (found.count(parent) != 0 && found.insert(child).second)
                grew = true;
    }
    found.erase(pid);
    return found;
}

struct XWindow {
    std::string id;
    std::string name;
    bool viewable = false;
    /// A popup (override-redirect) rather than a window the desktop manages.
    bool overrideRedirect = false;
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
        w.width = numberAfter(info.standardOutput, "Width: ").value_or(0);
        w.height = numberAfter(info.standardOutput, "Height: ").value_or(0);
        found.push_back(w);
    }
    return found;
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

template <typename F>
bool within(std::chrono::milliseconds limit, F&& condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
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
    RunningApp app(env, dir / "app.log");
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
    const auto artifacts = zentrova::testing::TestEnvironment::buildDir() / "artifacts";
    std::filesystem::create_directories(artifacts);
    auto shot = platform::BoundedCommandProcess::run(
        "/usr/bin/xwd", {"-root", "-silent", "-out", (artifacts / "tray-panel.xwd").string()},
        std::map<std::string, std::string>{{"DISPLAY", display.name()}}, 20s);
    EXPECT_EQ(shot.exitCode, 0) << shot.standardError;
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

    const auto children = descendants(app.pid());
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
    RunningApp app(env, dir / "app.log");
    ASSERT_GT(app.pid(), 0);
    // The 4 s check finds no tray; allow the start itself a few seconds on a loaded machine.
    EXPECT_TRUE(within(12s, [&] { return fallbackMapped(display.name()); })) << fileText(dir / "app.log");
    EXPECT_NE(fileText(launchLog(app.pid()))
                  .find("launch: fallback window shown (status item reachable: false, daemon needs "
                        "attention: false)"),
              std::string::npos);

    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.waitExit(18s), std::optional<int>(0)) << fileText(dir / "app.log");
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
    RunningApp app(env, dir / "app.log");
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
