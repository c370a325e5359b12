// A seeded random walk through the release build as a stress tester works it, in the one-machine
// mode (scripts/run-local with LOCAL_RELAY=1, its run folder and home in a folder of the build tree),
// signed in from the test phone first: real pointer clicks and key presses through the X server
// (XTest) on the controls the accessibility tree lists and at random points, double and right
// clicks, Tab, Space, Return, Escape, Ctrl+W, typed text, tray activations and second starts. After
// every step the application still runs, one copy of it runs, and every shown question or sheet is
// stacked above the window it belongs to (the X server's stacking order); after a second start a
// window of the application shows. In three worlds: the test tray, the fallback window on a display
// without a window manager, and the fallback window under openbox; and once more without a window
// manager on the sanitizer build's application, where a use after free that the release build
// survives is a report: any report the sanitizers write fails the walk with its seed and steps.
//
// ZENTROVA_WALK_SEED replays a walk (a fresh seed is drawn and printed when it is unset);
// ZENTROVA_WALK_STEPS makes it longer. A failure prints the seed and every step taken. The controls a
// step meets depend on how fast the application answers, so a replay takes the same draws, and
// mostly the same steps. The walk changes nothing outside its folder: the machine's npm prefix the
// application is shown is a folder beside the run folder that has to stay empty, and the package
// registry it is shown does not answer.

#include "app/tests/AccountPeerSupport.hpp"
#include "app/tests/DesktopUserSupport.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/process/Spawn.hpp"
#include "testing/AccessibilityClient.hpp"
#include "testing/FakeDesktopBus.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/XStacking.hpp"
#include "testing/XvfbDisplay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zentrova::app::random_walk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zentrova::testing::AccessibilityClient;
using zentrova::testing::FakeDesktopBus;
using zentrova::testing::fileText;
using zentrova::testing::StackedWindow;
using namespace zentrova::app::desktop_user;

constexpr const char* walkPhoneToken = "walk-phone-token";
/// The account secret the phone seals to the computer: 64 hex digits.
constexpr const char* walkPhoneSecret = "5b1f0e9c2b7d4a3f8e5c1b0d9a7f6e2c4b3a1d0f9e8c7b6a5d4c3b2a1f0e9d8c";
/// Steps per world when ZENTROVA_WALK_STEPS does not say.
constexpr int defaultSteps = 200;
constexpr int walkScreenWidth = 1280;
constexpr int walkScreenHeight = 800;

/// Draws from a seeded std::mt19937_64, whose sequence the standard fixes; the distributions are
/// written here, since the standard library's differ from one implementation to another.
class Draws {
public:
    explicit Draws(std::uint64_t seed)
        : engine_(seed) {}

    /// Uniform in [0, n), n > 0, without the modulo's bias.
    std::uint64_t below(std::uint64_t n) {
        const std::uint64_t limit =
            std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % n;
        std::uint64_t value = engine_();
        while (value >= limit)
            value = engine_();
        return value % n;
    }
    int between(int low, int high) {
        return low + static_cast<int>(below(static_cast<std::uint64_t>(high - low + 1)));
    }
    /// An index into `weights`, each chosen in proportion to its weight.
    std::size_t weighted(const std::vector<int>& weights) {
        int total = 0;
        for (int w : weights)
            total += w;
        int left = static_cast<int>(below(static_cast<std::uint64_t>(total)));
        for (std::size_t i = 0; i < weights.size(); ++i) {
            if (left < weights[i])
                return i;
            left -= weights[i];
        }
        return weights.size() - 1;
    }

private:
    std::mt19937_64 engine_;
};

std::uint64_t seedOfTheWalk() {
    if (const char* given = std::getenv("ZENTROVA_WALK_SEED"); given != nullptr && *given != '\0')
        return std::stoull(given);
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

/// The walk's time budget per world, steps being cut short when it runs out (ZENTROVA_WALK_SECONDS):
/// well inside the test's own limit of 300 s with the start and the sign-in before it.
std::chrono::seconds budgetOfTheWalk() {
    if (const char* given = std::getenv("ZENTROVA_WALK_SECONDS"); given != nullptr && *given != '\0')
        return std::chrono::seconds(std::max(1, std::stoi(given)));
    return 150s;
}

int stepsOfTheWalk() {
    if (const char* given = std::getenv("ZENTROVA_WALK_STEPS"); given != nullptr && *given != '\0')
        return std::max(1, std::stoi(given));
    return defaultSteps;
}

/// The optimised build `make run` makes, as users run it; or the sanitizer build's (make test's).
enum class Build { release, sanitizer };

fs::path walkedBuild(Build build) {
    return zentrova::testing::TestEnvironment::sourceDir() /
           (build == Build::release ? "build/release/app/zentrova" : "build/asan/app/zentrova");
}

enum class Desk { tray, noWindowManager, openbox };

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

/// A control that ends or restarts the application, which the walk leaves alone: it must live on.
bool endsTheApplication(const AccessibilityClient::Element& e) {
    const auto name = lowered(e.name);
    return name.find("quit") != std::string::npos || name.find("relaunch") != std::string::npos ||
           e.name == "退出";
}

/// What a pointer can work: not the application itself, nor a window's own frame or a pane.
bool aControl(const AccessibilityClient::Element& e) {
    static const std::set<std::string> containers{
        "application",  "frame",     "window",        "filler",     "panel",           "scroll pane",
        "viewport",     "dialog",    "alert",         "tool tip",   "separator",       "unknown",
        "layered pane", "root pane", "page tab list", "status bar", "redundant object"};
    return containers.count(e.role) == 0;
}

/// The world of one walk: the display, its window manager when it has one, the desktop bus with the
/// tray or without, the screen reader, and the walk's folder.
class WalkWorld {
public:
    WalkWorld(Desk desk, Build build)
        : bus(true, desk == Desk::tray ? FakeDesktopBus::Tray::watcher : FakeDesktopBus::Tray::none,
              FakeDesktopBus::Accessibility::on)
        , desk_(desk)
        , build_(build) {
        fs::create_directories(home());
        fs::create_directories(machineNpm());
        fs::create_directories(sanitizerReports());
        fs::create_directories(root / "run");
        fs::permissions(root / "run", fs::perms::owner_all);
        if (desk == Desk::openbox)
            startOpenbox();
    }
    WalkWorld(const WalkWorld&) = delete;
    WalkWorld& operator=(const WalkWorld&) = delete;
    ~WalkWorld() {
        // What the application left running after it ended (its background service, when it was
        // killed or aborted) goes with the world, found by the folder its environment names.
        for (pid_t left : processesOfTheFolder())
            ::kill(left, SIGKILL);
        if (windowManager_ > 0) {
            ::kill(windowManager_, SIGTERM);
            ::waitpid(windowManager_, nullptr, 0);
        }
    }

    bool withTray() const { return desk_ == Desk::tray; }
    fs::path application() const { return walkedBuild(build_); }
    bool managed() const { return windowManagerRuns_; }
    fs::path home() const { return root / "home"; }
    /// Stands for the machine's global npm prefix: the mode must install nothing there.
    fs::path machineNpm() const { return root / "machine-npm"; }

    /// Where the sanitizers write their reports (report.<pid>), each process's own file.
    fs::path sanitizerReports() const { return root / "sanitizer"; }

    /// What the sanitizers reported so far, every report in full; empty when none.
    std::string sanitizerReport() const {
        std::string reports;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(sanitizerReports(), ignored))
            reports += entry.path().string() + ":\n" + fileText(entry.path()) + "\n";
        return reports;
    }

    std::map<std::string, std::string> environment() const {
        // Reports go to files of the world's own (the application's standard error is the script's
        // log); the first one ends the process. Leaks are not looked for: the walk ends the
        // application by a signal, with its services still holding what they hold.
        const auto reports = (sanitizerReports() / "report").string();
        return environmentWith({{"ASAN_OPTIONS", "log_path=" + reports + ":detect_leaks=0:abort_on_error=1"},
                                {"UBSAN_OPTIONS", "log_path=" + reports + ":print_stacktrace=1"},
                                {"DISPLAY", display.name()},
                                {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                {"QT_QPA_PLATFORM", "xcb"},
                                {"XDG_RUNTIME_DIR", (root / "run").string()},
                                {"HOME", home().string()},
                                {"LANGUAGE", "en"},
                                {"LOCAL_RELAY", "1"},
                                {"ZENTROVA_LOCAL_RUN", localRun.string()},
                                {"ZENTROVA_APP", application().string()},
                                {"NPM_CONFIG_PREFIX", machineNpm().string()},
                                {"NPM_CONFIG_REGISTRY", "http://127.0.0.1:9/"},
                                {"NPM_CONFIG_FETCH_RETRIES", "0"}});
    }

    /// Every process whose environment names this world's folder, but this test's own.
    std::set<pid_t> processesOfTheFolder() const {
        std::set<pid_t> found;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const auto name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid())
                continue;
            if (fileText(entry.path() / "environ").find(root.path().string()) != std::string::npos)
                found.insert(std::stoi(name));
        }
        return found;
    }

    /// The processes of the application that run on this walk's run folder, by their environment.
    std::set<pid_t> copies() const {
        std::set<pid_t> found;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const auto name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos ||
                fileText(entry.path() / "comm") != "zentrova\n")
                continue;
            const auto stat = fileText(entry.path() / "stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z')
                continue;
            const auto environment =
                zentrova::testing::nulSeparatedEnvironment(fileText(entry.path() / "environ"));
            if (const auto run = environment.find("ZENTROVA_LOCAL_RUN");
                run != environment.end() && run->second == localRun.string())
                found.insert(std::stoi(name));
        }
        return found;
    }

    zentrova::testing::XvfbDisplay display;
    FakeDesktopBus bus;
    peertest::BuildTreeFolder root{"random-walk"};
    fs::path localRun = root / "local-run";

private:
    void startOpenbox() {
        auto env = environmentWith({{"DISPLAY", display.name()}, {"HOME", (root / "openbox-home").string()}});
        fs::create_directories(root / "openbox-home");
        if (platform::spawnChild({"/usr/bin/openbox", {"--sm-disable"}, env}, windowManager_) != 0) {
            windowManager_ = -1;
            return;
        }
        // openbox names itself on the root window once it manages the screen.
        windowManagerRuns_ = peertest::within(30s, [&] {
            return platform::BoundedCommandProcess::run(
                       "/usr/bin/xprop", {"-display", display.name(), "-root", "_NET_SUPPORTING_WM_CHECK"},
                       std::nullopt, 10s)
                       .standardOutput.find("window id") != std::string::npos;
        });
    }

    Desk desk_;
    Build build_;
    pid_t windowManager_ = -1;
    bool windowManagerRuns_ = false;
};

/// What the tests' tools need; the walk fails at once without them.
void requireTheWalksTools(Desk desk, Build build) {
    for (const char* tool :
         {"/usr/bin/Xvfb", "/usr/bin/zbarimg", "/usr/bin/xwd", "/usr/bin/xdotool", "/usr/bin/xprop"})
        ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: run scripts/install-deps";
    if (desk == Desk::openbox) {
        ASSERT_TRUE(fs::exists("/usr/bin/openbox")) << "openbox is missing: run scripts/install-deps";
    }
    ASSERT_TRUE(fs::exists(walkedBuild(build)))
        << walkedBuild(build)
        << " is missing: " << (build == Build::release ? "make build-release-app" : "make build-asan");
}

/// Every path below `folder` (empty when there is none).
std::set<std::string> filesBelow(const fs::path& folder) {
    std::set<std::string> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        found.insert(it->path().string());
    return found;
}

/// The walk itself: each step drawn, done once, and checked.
class Walk {
public:
    Walk(WalkWorld& world, const AccessibilityClient& reader, RunLocal& script, pid_t application,
         std::uint64_t seed)
        : world_(world)
        , reader_(reader)
        , script_(script)
        , application_(application)
        , seed_(seed)
        , draws_(seed)
        , firstEnvironment_(zentrova::testing::nulSeparatedEnvironment(
              fileText("/proc/" + std::to_string(application) + "/environ")))
        , shots_(zentrova::testing::TestEnvironment::buildDir() / "artifacts" /
                 ("random-walk-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))) {
        std::error_code ignored;
        fs::remove_all(shots_, ignored);
        fs::create_directories(shots_);
    }

    /// `steps` steps, or fewer when one fails (the failure names the seed and every step) or when
    /// `budget` has gone; the number of steps taken.
    int run(int steps, std::chrono::seconds budget) {
        const auto end = std::chrono::steady_clock::now() + budget;
        for (int i = 1; i <= steps && std::chrono::steady_clock::now() < end; ++i) {
            const auto before = std::chrono::steady_clock::now();
            const auto what = step();
            steps_.push_back(what);
            std::cout << "step " << i << ": " << what << std::endl;
            if (const auto fault = checked(what); !fault.empty()) {
                fail(fault);
                break;
            }
            slowest_ = std::max(slowest_, std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - before));
        }
        return static_cast<int>(steps_.size());
    }

    std::chrono::milliseconds slowestStep() const { return slowest_; }

private:
    enum Kind {
        control,
        doubleClick,
        rightClick,
        point,
        tab,
        space,
        enter,
        escape,
        closeKey,
        text,
        tray,
        secondStart
    };

    std::vector<AccessibilityClient::Element> shownElements() const {
        try {
            return reader_.showingElements(tops(world_.bus));
        } catch (const std::runtime_error&) {
            return {};
        }
    }

    /// The controls on the screen now, leaving out those that end the application.
    static std::vector<AccessibilityClient::Element>
    controls(const std::vector<AccessibilityClient::Element>& elements) {
        std::vector<AccessibilityClient::Element> found;
        std::copy_if(
            elements.begin(), elements.end(), std::back_inserter(found),
            [](const AccessibilityClient::Element& e) { return aControl(e) && !endsTheApplication(e); });
        return found;
    }

    std::optional<AccessibilityClient::Extents> placeOf(const AccessibilityClient::Element& e) const {
        try {
            auto place = reader_.extents(e);
            if (place && place->width > 0 && place->height > 0)
                return place;
        } catch (const std::runtime_error&) {
        }
        return std::nullopt;
    }

    /// A file chooser shows (Qt's own, whose labels say so): the walk closes it before anything else,
    /// so that no random click renames, deletes or saves anything in the machine's folders.
    static bool aFileChooserShows(const std::vector<AccessibilityClient::Element>& elements) {
        return std::any_of(elements.begin(), elements.end(), [](const AccessibilityClient::Element& e) {
            return e.name == "Look in:" || e.name == "Files of type:" || e.name == "File name:";
        });
    }

    std::string describe(const AccessibilityClient::Element& e,
                         const AccessibilityClient::Extents& place) const {
        std::ostringstream out;
        out << '"' << e.name << "\" (" << e.role << ") at " << place.centreX() << "," << place.centreY();
        return out.str();
    }

    /// The name of a control that ends the application and whose place (with a margin) holds x, y.
    std::optional<std::string> quitControlAt(const std::vector<AccessibilityClient::Element>& elements, int x,
                                             int y) const {
        for (const auto& element : elements) {
            if (!endsTheApplication(element))
                continue;
            const auto e = placeOf(element);
            if (e && x >= e->x - 4 && x < e->x + e->width + 4 && y >= e->y - 4 && y < e->y + e->height + 4)
                return "\"" + element.name + "\"";
        }
        return std::nullopt;
    }

    /// Draws one step and does it once; what it did, in words.
    std::string step() {
        // Drawn every time, so that a replay draws the same numbers whatever shows.
        const std::vector<int> weights{30, 5, 4, 10, 7, 4, 4, 6, 3, 4, world_.withTray() ? 6 : 0, 2};
        const auto kind = static_cast<Kind>(draws_.weighted(weights));
        const auto pick = draws_.below(1u << 20);
        const int px = draws_.between(0, walkScreenWidth - 1), py = draws_.between(0, walkScreenHeight - 1);
        const auto word = draws_.below(6);
        lastWasSecondStart_ = false;
        // The screen reader's look costs a walk of the whole tree: taken for the steps that need it.
        const bool looks = kind == control || kind == doubleClick || kind == rightClick || kind == point ||
                           kind == space || kind == enter;
        const auto elements = looks ? shownElements() : std::vector<AccessibilityClient::Element>{};
        if (aFileChooserShows(elements)) {
            world_.display.pressKey("Escape");
            return "Escape (a file chooser shows)";
        }
        const auto& display = world_.display;
        switch (kind) {
        case control:
        case doubleClick:
        case rightClick: {
            const auto list = controls(elements);
            if (list.empty())
                return "nothing to click";
            const auto& element = list[pick % list.size()];
            const auto place = placeOf(element);
            if (!place || place->centreX() < 0 || place->centreY() < 0 ||
                place->centreX() >= walkScreenWidth || place->centreY() >= walkScreenHeight)
                return "no place on the screen for \"" + element.name + "\"";
            // A control under an open menu's quit item (the menu stands over it) is not clicked either.
            if (const auto quit = quitControlAt(elements, place->centreX(), place->centreY()))
                return "no click on \"" + element.name + "\" (" + *quit + " stands over it)";
            const int button = kind == rightClick ? 3 : 1;
            const int times = kind == doubleClick ? 2 : 1;
            display.click(place->centreX(), place->centreY(), button, times);
            return std::string(kind == control       ? "click"
                               : kind == doubleClick ? "double click"
                                                     : "right click") +
                   " on " + describe(element, *place);
        }
        case point: {
            // Within a window of the application three times in four, else anywhere on the screen.
            int x = px, y = py;
            const auto windows = applicationWindows();
            if (!windows.empty() && pick % 4 != 0) {
                const auto& w = windows[(pick / 4) % windows.size()];
                x = std::clamp(w.x + static_cast<int>((static_cast<long>(px) * w.width) / walkScreenWidth), 0,
                               walkScreenWidth - 1);
                y = std::clamp(w.y + static_cast<int>((static_cast<long>(py) * w.height) / walkScreenHeight),
                               0, walkScreenHeight - 1);
            }
            if (quitControlAt(elements, x, y))
                return "no click at " + std::to_string(x) + "," + std::to_string(y) + " (a quit control)";
            display.click(x, y);
            return "click at " + std::to_string(x) + "," + std::to_string(y);
        }
        case tab:
            display.pressKey("Tab");
            return "Tab";
        case space:
        case enter: {
            const bool onQuit = std::any_of(elements.begin(), elements.end(),
                                            [](const auto& e) { return e.focused && endsTheApplication(e); });
            const std::string key = kind == space ? "space" : "Return";
            if (onQuit)
                return "no " + key + " (the focus is on a quit control)";
            display.pressKey(key);
            return key;
        }
        case escape:
            display.pressKey("Escape");
            return "Escape";
        case closeKey:
            display.pressKey("ctrl+w");
            return "Ctrl+W";
        case text: {
            static const std::vector<std::string> words{"hello", "a b c",     "12345",
                                                        "x",     "路径 test", "https://"};
            display.type(words[word]);
            return "typed \"" + words[word] + "\"";
        }
        case tray: {
            const auto items = world_.bus.registeredItems();
            if (items.empty())
                return "no tray item";
            world_.bus.activateItem(items.front());
            return "tray activation";
        }
        case secondStart:
            return secondStartOnce();
        }
        return "nothing";
    }

    std::string secondStartOnce() {
        ++secondStarts_;
        lastWasSecondStart_ = true;
        // The application itself once more, in the environment the script gave the first (a start
        // of the script would also start another relay, whose own start is not what is tried here).
        RunLocal second(firstEnvironment_,
                        world_.root / ("second-start-" + std::to_string(secondStarts_) + ".log"), {},
                        world_.application());
        const auto ended = second.waitExit(60s);
        if (ended != std::optional<int>(0))
            secondStartFault_ = "the second start ended with " +
                                (ended ? std::to_string(*ended) : "nothing in 60 s") + ":\n" +
                                second.output();
        else
            secondStartFault_.clear();
        return "second start";
    }

    std::vector<StackedWindow> stacked() const {
        try {
            return zentrova::testing::stackedWindows(world_.display.name());
        } catch (const std::runtime_error&) {
            return {};
        }
    }

    /// The application's viewable windows, bottom to top.
    std::vector<StackedWindow> applicationWindows() const {
        std::vector<StackedWindow> found;
        for (const auto& w : stacked())
            if (w.viewable && w.pid == static_cast<std::uint32_t>(application_) && w.width > 1 &&
                w.height > 1)
                found.push_back(w);
        return found;
    }

    /// The first shown window of the application that lies under the window it is transient for
    /// (a question or sheet hidden under its own window), in words; empty when there is none.
    std::string hiddenUnderItsWindow() const {
        const auto windows = stacked();
        for (std::size_t i = 0; i < windows.size(); ++i) {
            const auto& d = windows[i];
            if (!d.viewable || d.transientFor == 0 || d.pid != static_cast<std::uint32_t>(application_))
                continue;
            for (std::size_t j = i + 1; j < windows.size(); ++j)
                if (windows[j].window == d.transientFor && windows[j].viewable) {
                    std::ostringstream out;
                    out << "\"" << d.title << "\" (0x" << std::hex << d.window
                        << ") lies under the window it belongs to, \"" << windows[j].title << "\" (0x"
                        << windows[j].window << ")";
                    return out.str();
                }
        }
        return {};
    }

    /// What is wrong after the step, or empty: the application ended, another copy runs, a shown
    /// question or sheet stays under its window, or a second start failed or brought no window back.
    std::string checked(const std::string& what) {
        if (const auto report = world_.sanitizerReport(); !report.empty())
            return "a sanitizer report after " + what + ":\n" + report;
        if (const auto ended = script_.waitExit(0ms))
            return "the application ended (run-local's status " + std::to_string(*ended) + ") after " + what;
        if (::kill(application_, 0) != 0 || world_.copies().count(application_) == 0)
            return "the application (pid " + std::to_string(application_) + ") ended after " + what;
        if (lastWasSecondStart_ && !secondStartFault_.empty())
            return secondStartFault_;
        std::set<pid_t> copies;
        if (!peertest::within(5s, [&] { return (copies = world_.copies()).size() == 1; }))
            return std::to_string(copies.size()) + " copies run after " + what;
        std::string hidden;
        if (!peertest::within(5s, [&] { return (hidden = hiddenUnderItsWindow()).empty(); }))
            return hidden + " 5 s after " + what;
        if (lastWasSecondStart_ && !peertest::within(10s, [&] {
                const auto windows = applicationWindows();
                return std::any_of(windows.begin(), windows.end(),
                                   [](const StackedWindow& w) { return !w.overrideRedirect; });
            }))
            return "no window of the application shows 10 s after a second start";
        return {};
    }

    void fail(const std::string& fault) {
        const auto screen = shots_ / "failure.xwd";
        try {
            world_.display.rootWindowImage(screen);
        } catch (const std::runtime_error&) {
        }
        std::ostringstream steps;
        for (std::size_t i = 0; i < steps_.size(); ++i)
            steps << "  " << i + 1 << ". " << steps_[i] << "\n";
        std::ofstream(shots_ / "steps.txt") << "seed " << seed_ << "\n" << steps.str();
        std::ostringstream windows;
        for (const auto& w : stacked())
            windows << "  0x" << std::hex << w.window << std::dec << " \"" << w.title << "\" pid " << w.pid
                    << (w.viewable ? " viewable" : " hidden") << (w.transientFor != 0 ? " transient" : "")
                    << "\n";
        ADD_FAILURE() << fault << "\nthe walk's seed: " << seed_ << " (replay: ZENTROVA_WALK_SEED=" << seed_
                      << "), step " << steps_.size() << "; the steps:\n"
                      << steps.str() << "windows, bottom to top:\n"
                      << windows.str() << "showing:\n"
                      << shownNames(world_.bus, reader_) << "the screen: " << screen.string()
                      << "\nrun-local's output:\n"
                      << script_.output();
    }

    WalkWorld& world_;
    const AccessibilityClient& reader_;
    RunLocal& script_;
    pid_t application_;
    std::uint64_t seed_;
    Draws draws_;
    std::map<std::string, std::string> firstEnvironment_;
    fs::path shots_;
    std::vector<std::string> steps_;
    int secondStarts_ = 0;
    bool lastWasSecondStart_ = false;
    std::string secondStartFault_;
    std::chrono::milliseconds slowest_{0};
};

/// Signed in from the test phone as a new user does it: "Later" on the setup list, "Sign in with
/// your phone", the QR code read off the screen (`xwd -root`), the phone's approval.
void signInFromThePhone(WalkWorld& world, const AccessibilityClient& reader, const RunLocal& script,
                        const std::string& relay) {
    if (world.withTray()) {
        ASSERT_TRUE(peertest::within(60s, [&] { return !world.bus.registeredItems().empty(); }))
            << script.output();
        world.bus.activateItem(world.bus.registeredItems().front());
    }
    ASSERT_TRUE(clickOnce(world.display, world.bus, reader, "zentrova.menubar.setup-skip", 90s))
        << script.output();
    ASSERT_TRUE(clickOnce(world.display, world.bus, reader, "zentrova.login.scan")) << script.output();
    const auto screen = world.root / "qr.xwd";
    std::optional<std::string> qr;
    ASSERT_TRUE(peertest::within(30s, [&] {
        try {
            world.display.rootWindowImage(screen);
        } catch (const std::runtime_error&) {
            return false;
        }
        return (qr = qrIn(screen)).has_value();
    })) << shownNames(world.bus, reader);
    const auto approved = approveWithThePhone(relay, *qr, walkPhoneToken, walkPhoneSecret);
    ASSERT_EQ(approved.exitCode, 0) << approved.standardOutput << approved.standardError;
    ASSERT_TRUE(peertest::within(60s, [&] { return fs::exists(world.localRun / "home/access.key"); }))
        << script.output();
    if (world.withTray())
        ASSERT_TRUE(placeInThePanel(world.bus, reader, "zentrova.menubar.settings")) << script.output();
    else
        ASSERT_TRUE(peertest::within(30s, [&] {
            return showing(world.bus, reader, "zentrova.menubar.settings");
        })) << shownNames(world.bus, reader);
}

/// The build a world walks: its own, or the sanitizer build's for every world when
/// ZENTROVA_WALK_BUILD=sanitizer (longer walks by hand).
Build buildOfTheWalk(Build own) {
    const char* given = std::getenv("ZENTROVA_WALK_BUILD");
    return given != nullptr && std::string(given) == "sanitizer" ? Build::sanitizer : own;
}

void walkIn(Desk desk, Build own = Build::release) {
    const Build build = buildOfTheWalk(own);
    requireTheWalksTools(desk, build);
    if (::testing::Test::HasFatalFailure())
        return;
    const auto seed = seedOfTheWalk();
    const auto steps = stepsOfTheWalk();
    std::cout << "the walk's seed: " << seed << " (ZENTROVA_WALK_SEED=" << seed << " replays it), " << steps
              << " steps" << std::endl;
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    WalkWorld world(desk, build);
    if (desk == Desk::openbox) {
        ASSERT_TRUE(world.managed()) << "openbox did not start on " << world.display.name();
    }
    RunLocal script(world.environment(), world.root / "run-local.log");
    std::optional<std::string> relay;
    ASSERT_TRUE(script.pid() > 0 &&
                peertest::within(60s, [&] { return (relay = script.relayURL()).has_value(); }) &&
                peertest::within(60s, [&] { return !world.bus.accessibleApplications().empty(); }))
        << script.output();
    const AccessibilityClient reader(world.bus.address());
    signInFromThePhone(world, reader, script, *relay);
    if (::testing::Test::HasFatalFailure())
        return;
    const auto copies = world.copies();
    ASSERT_EQ(copies.size(), 1u) << script.output();

    const auto started = std::chrono::steady_clock::now();
    Walk walk(world, reader, script, *copies.begin(), seed);
    const int taken = walk.run(steps, budgetOfTheWalk());
    const auto took =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    std::cout << "walked " << taken << " of " << steps << " steps in " << took.count() << " s, the slowest "
              << walk.slowestStep().count() << " ms" << std::endl;
    ::testing::Test::RecordProperty("steps", taken);
    ::testing::Test::RecordProperty("walkSeconds", static_cast<int>(took.count()));
    if (::testing::Test::HasFailure())
        return;

    // Nothing was installed where the machine keeps its packages, and the home the script was
    // given kept nothing: all the mode wrote is in its run folder.
    EXPECT_EQ(filesBelow(world.machineNpm()), std::set<std::string>{}) << "installed outside the run folder";
    EXPECT_EQ(filesBelow(world.home()), std::set<std::string>{})
        << "written in the home outside the run folder";
    ::kill(script.pid(), SIGTERM);
    EXPECT_EQ(script.waitExit(60s), std::optional<int>(0)) << script.output();
    EXPECT_EQ(world.sanitizerReport(), "") << "the walk's seed: " << seed;
}

TEST(RandomWalkIntegrationTest, WithTheTestTray) {
    walkIn(Desk::tray);
}

TEST(RandomWalkIntegrationTest, OnTheFallbackWindowWithoutAWindowManager) {
    walkIn(Desk::noWindowManager);
}

TEST(RandomWalkIntegrationTest, OnTheFallbackWindowUnderOpenbox) {
    walkIn(Desk::openbox);
}

TEST(RandomWalkIntegrationTest, OnTheSanitizerBuildWithoutAWindowManager) {
    walkIn(Desk::noWindowManager, Build::sanitizer);
}

} // namespace
} // namespace zentrova::app::random_walk
