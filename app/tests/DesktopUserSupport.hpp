#pragma once
// The real binary seen from outside, as a user's desktop meets it: scripts/run-local started as a
// user starts it, what a screen reader finds showing and where, and what a screenshot holds. Shared
// by the tests that work the binary through its windows.

#include "app/tests/AccountPeerSupport.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/process/Spawn.hpp"
#include "testing/AccessibilityClient.hpp"
#include "testing/FakeDesktopBus.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/XvfbDisplay.hpp"
#include "testing/XwdImage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zentrova::app::desktop_user {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zentrova::testing::AccessibilityClient;
using zentrova::testing::FakeDesktopBus;
using zentrova::testing::fileText;

/// The test phone (testing/relay/phone.js, as the README gives it) approving the sign-in of `qr` at
/// `relay` with its own bearer token and the account secret it seals to the computer (64 hex
/// digits); with `deny` it refuses the sign-in instead.
inline platform::CommandOutcome approveWithThePhone(const std::string& relay, const std::string& qr,
                                                    const std::string& token, const std::string& secret,
                                                    bool deny = false) {
    std::vector<std::string> arguments{
        "node",     (zentrova::testing::TestEnvironment::sourceDir() / "testing/relay/phone.js").string(),
        "--relay",  relay,
        "--token",  token,
        "--secret", secret,
        "--qr",     qr};
    if (deny)
        arguments.push_back("--deny");
    return platform::BoundedCommandProcess::run("/usr/bin/env", arguments, std::nullopt, 60s);
}

/// The text of the QR code in a screenshot, read by zbarimg; none when it finds no code.
inline std::optional<std::string> qrIn(const fs::path& file) {
    const auto read = platform::BoundedCommandProcess::run(
        "/usr/bin/zbarimg", {"--quiet", "--raw", file.string()}, std::nullopt, 30s);
    if (read.exitCode != 0)
        return std::nullopt;
    auto text = read.standardOutput;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        return std::nullopt;
    return text;
}

/// Whether the rectangle of a screenshot shows something: more than one colour (a window that stays
/// black, or blank, is one).
inline bool showsSomething(const fs::path& file, const AccessibilityClient::Extents& area) {
    try {
        return zentrova::testing::XwdImage::read(file).colours(area.x, area.y, area.width, area.height) > 1;
    } catch (const std::runtime_error& error) {
        ADD_FAILURE() << error.what();
        return false;
    }
}

/// This process's environment with `changes` over it.
inline std::map<std::string, std::string> environmentWith(const std::map<std::string, std::string>& changes) {
    auto env = DaemonEnvironment::processEnvironment();
    // A user's shell: no Wayland display, the XDG folders as the home gives them.
    for (const char* name : {"WAYLAND_DISPLAY", "ZENTROVA_INSTALL_DRYRUN", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                             "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        env.erase(name);
    for (const auto& [k, v] : changes)
        env[k] = v;
    return env;
}

/// The processes that carry `marker` in their environment: everything a start made, wherever it is
/// now (a process whose parent ended is no longer under the script).
inline std::set<pid_t> processesMarked(const std::string& marker) {
    std::set<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const auto environment = fileText(entry.path() / "environ");
        if (environment.find(std::string("ZENTROVA_RUN_LOCAL_MARK=") + marker + '\0') != std::string::npos)
            found.insert(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

/// scripts/run-local as a user starts it, in a process group of its own, its output in a file.
class RunLocal {
public:
    /// `wrapper`: a program and its arguments that run the script (as its last argument); `program`
    /// another program to start in the script's place (the application itself).
    RunLocal(const std::map<std::string, std::string>& env, fs::path output,
             const std::vector<std::string>& wrapper = {},
             const fs::path& program = zentrova::testing::TestEnvironment::sourceDir() / "scripts/run-local")
        : output_(std::move(output)) {
        const int out = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0)
            return;
        platform::SpawnRequest request;
        const auto script = program.string();
        request.executablePath = script;
        if (!wrapper.empty()) {
            request.executablePath = wrapper.front();
            request.arguments.assign(wrapper.begin() + 1, wrapper.end());
            request.arguments.push_back(script);
        }
        request.environment = env;
        request.standardOutput = out;
        request.standardError = out;
        if (platform::spawnChild(request, pid_) != 0)
            pid_ = -1;
        ::close(out);
    }
    RunLocal(const RunLocal&) = delete;
    RunLocal& operator=(const RunLocal&) = delete;
    ~RunLocal() {
        if (pid_ > 0 && !status_) {
            for (pid_t child : peertest::descendants(pid_))
                ::kill(child, SIGKILL);
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    std::string output() const { return fileText(output_); }
    /// The local relay's address the script printed, once it did.
    std::optional<std::string> relayURL() const {
        static constexpr std::string_view marker = "run-local: local relay on ";
        const auto text = output();
        const auto at = text.find(marker);
        if (at == std::string::npos)
            return std::nullopt;
        const auto end = text.find(' ', at + marker.size());
        return end == std::string::npos
                   ? std::nullopt
                   : std::optional<std::string>(text.substr(at + marker.size(), end - at - marker.size()));
    }
    /// The exit status once it ended within `limit`.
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
    fs::path output_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

/// An XEmbed tray on the screen (trayer along its top edge) and no status notifier watcher on the
/// bus: Qt docks the application's icon in it as a window of the screen, which the pointer clicks as a
/// user's does.
class XEmbedTray {
public:
    explicit XEmbedTray(const zentrova::testing::XvfbDisplay& display)
        : display_(display) {
        const platform::SpawnRequest request{
            "/usr/bin/trayer",
            {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "100", "--height", "24"},
            environmentWith({{"DISPLAY", display.name()}})};
        if (platform::spawnChild(request, pid_) != 0)
            pid_ = -1;
    }
    XEmbedTray(const XEmbedTray&) = delete;
    XEmbedTray& operator=(const XEmbedTray&) = delete;
    ~XEmbedTray() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    /// The centre of the application's icon in the tray, once it docked: the "zentrova" window inside
    /// trayer's "panel" window, as xwininfo gives their absolute places.
    std::optional<std::pair<int, int>> icon() const {
        const auto tree = platform::BoundedCommandProcess::run(
            "/usr/bin/xwininfo", {"-display", display_.name(), "-root", "-tree"}, std::nullopt, 10s);
        std::istringstream lines(tree.standardOutput);
        std::optional<std::size_t> panelDepth;
        for (std::string line; std::getline(lines, line);) {
            const auto depth = line.find_first_not_of(' ');
            if (depth == std::string::npos)
                continue;
            if (line.find("(\"panel\" \"trayer\")") != std::string::npos) {
                panelDepth = depth;
                continue;
            }
            if (panelDepth && depth <= *panelDepth)
                panelDepth.reset();
            if (!panelDepth || line.find("(\"zentrova\" \"zentrova\")") == std::string::npos)
                continue;
            // "...  22x22+0+0  +1257+1": the size, then the place on the screen.
            int width = 0;
            int height = 0;
            int x = 0;
            int y = 0;
            const auto sizeAt = line.find(")", line.find("(\"zentrova\"")) + 1;
            char relative[64] = {};
            if (std::sscanf(line.c_str() + sizeAt, " %dx%d%63s +%d+%d", &width, &height, relative, &x, &y) ==
                5)
                return std::pair{x + width / 2, y + height / 2};
        }
        return std::nullopt;
    }

    /// One click of the pointer on the icon; false when it has not docked within 30 s.
    bool clickIcon() const {
        std::optional<std::pair<int, int>> at;
        if (!peertest::within(30s, [&] { return (at = icon()).has_value(); }))
            return false;
        display_.click(at->first, at->second);
        return true;
    }

private:
    const zentrova::testing::XvfbDisplay& display_;
    pid_t pid_ = -1;
};

/// Where a screen reader looks: the registry's roots and every object announced as shown.
inline std::vector<FakeDesktopBus::AccessibleObject> tops(const FakeDesktopBus& bus) {
    auto found = bus.accessibleApplications();
    const auto shown = bus.shownAccessibles();
    found.insert(found.end(), shown.begin(), shown.end());
    return found;
}

/// Whether an element named `name` shows now.
inline bool showing(const FakeDesktopBus& bus, const AccessibilityClient& reader, const std::string& name) {
    try {
        return reader.find(tops(bus), name).has_value();
    } catch (const std::runtime_error&) {
        return false;
    }
}

/// The names of the showing elements, for a failure's message.
inline std::string shownNames(const FakeDesktopBus& bus, const AccessibilityClient& reader) {
    std::string names;
    try {
        for (const auto& element : reader.showingElements(tops(bus)))
            if (!element.name.empty())
                names += element.name + " (" + element.role + ")\n";
    } catch (const std::runtime_error& error) {
        names += error.what();
    }
    return names;
}

/// Where the showing element named `name` is on the screen, or none.
inline std::optional<AccessibilityClient::Extents>
placeOf(const FakeDesktopBus& bus, const AccessibilityClient& reader, const std::string& name) {
    try {
        const auto element = reader.find(tops(bus), name);
        if (!element)
            return std::nullopt;
        const auto extents = reader.extents(*element);
        if (!extents || extents->width <= 0 || extents->height <= 0)
            return std::nullopt;
        return extents;
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

/// Whether anything of the application shows beside its own root element: a window, its content.
inline bool aWindowShows(const FakeDesktopBus& bus, const AccessibilityClient& reader) {
    const auto elements = reader.showingElements(tops(bus));
    return std::any_of(elements.begin(), elements.end(),
                       [](const AccessibilityClient::Element& e) { return e.role != "application"; });
}

/// Where the element named `name` shows in the tray's panel once the scan sheet has gone. The panel
/// is a popup, which the sheet may have closed as it took the focus: when nothing of the application
/// shows then, the panel is opened from the tray's `item` (the first registered when none is
/// named), once; an open panel is read as it is.
inline std::optional<AccessibilityClient::Extents> placeInThePanel(const FakeDesktopBus& bus,
                                                                   const AccessibilityClient& reader,
                                                                   const std::string& name,
                                                                   const std::string& item = {}) {
    if (!peertest::within(20s, [&] { return !showing(bus, reader, "zentrova.login.scan-sheet"); })) {
        ADD_FAILURE() << "the scan sheet stayed; showing:\n" << shownNames(bus, reader);
        return std::nullopt;
    }
    if (!aWindowShows(bus, reader))
        bus.activateItem(item.empty() ? bus.registeredItems().front() : item);
    std::optional<AccessibilityClient::Extents> place;
    if (peertest::within(20s, [&] { return (place = placeOf(bus, reader, name)).has_value(); }))
        return place;
    return std::nullopt;
}

/// Where `where` says something is once two looks in a row find it in the same place within
/// `limit` (a page slides in, and a click during the slide lands beside its control), or none.
inline std::optional<AccessibilityClient::Extents>
standingStill(std::chrono::milliseconds limit,
              const std::function<std::optional<AccessibilityClient::Extents>()>& where) {
    std::optional<AccessibilityClient::Extents> place;
    std::optional<AccessibilityClient::Extents> before;
    const auto same = [](const std::optional<AccessibilityClient::Extents>& a,
                         const std::optional<AccessibilityClient::Extents>& b) {
        return a && b && a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height;
    };
    if (!peertest::within(limit, [&] {
            before = std::exchange(place, where());
            return same(before, place);
        }))
        return std::nullopt;
    return place;
}

/// One click of the pointer on the control named `name` once it shows, standing still, within
/// `limit`; false when it did not show. The click is never repeated.
inline bool clickOnce(const zentrova::testing::XvfbDisplay& display, const FakeDesktopBus& bus,
                      const AccessibilityClient& reader, const std::string& name,
                      std::chrono::milliseconds limit = 30s) {
    const auto place = standingStill(limit, [&] { return placeOf(bus, reader, name); });
    if (!place) {
        ADD_FAILURE() << name << " did not show; showing:\n" << shownNames(bus, reader);
        return false;
    }
    display.click(place->centreX(), place->centreY());
    return true;
}

} // namespace zentrova::app::desktop_user
