// scripts/run-local started as a user does: a second start, ten seconds after the first, hands over
// to the first and ends with 0, and the first shows its window; one copy runs, one relay, and
// relay.log names it. A second start hands over at once as well after the data folder was moved
// aside, removed or put back from a copy while the first runs. And the one-machine mode across a
// quit: signed in from the test phone, quit from the tray, started again, the dashboard stays
// signed in and Settings › Devices lists the computer and the phone, because the local relay kept
// its accounts and devices in the run's folder. Four starts at the same moment with none running:
// one relay, one application pointed at it, the others hand over; a start that meets the last
// run's relay still keeping the run's folder starts its own once that one has gone. A stop at any
// moment of a start leaves nothing of it running. Each script gets a runtime folder of the test's
// own (it would make one in /tmp otherwise).
//
// Seen only from outside: the tray stand-in, the accessibility bus (where each control is), real
// pointer clicks through the X server, the QR code read off `xwd -root` by zbarimg, the processes
// under each script. No control is clicked twice.

#include "app/tests/AccountPeerSupport.hpp"
#include "app/tests/DesktopUserSupport.hpp"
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
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zentrova::app::run_local_instance {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zentrova::testing::AccessibilityClient;
using zentrova::testing::FakeDesktopBus;
using zentrova::testing::fileText;
using namespace zentrova::app::desktop_user;

constexpr const char* phoneToken = "instance-phone-token";
/// The account secret the phone seals to the computer: 64 hex digits.
constexpr const char* phoneSecret = "3c1f0e9c2b7d4a3f8e5c1b0d9a7f6e2c4b3a1d0f9e8c7b6a5d4c3b2a1f0e9d8c";

void requireTools() {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/zbarimg", "/usr/bin/xwd"})
        ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: run scripts/install-deps";
}

/// The processes under `pid` with their names, for a failure's message.
std::string processesUnder(pid_t pid) {
    std::string list;
    for (pid_t child : peertest::descendants(pid))
        list += std::to_string(child) + " " + fileText("/proc/" + std::to_string(child) + "/cmdline") + "\n";
    return list;
}

/// The processes named zentrova (the application) under `pid`, but for the binary asked by the
/// script whether a copy runs (`--is-running`, `--hand-over`), which is no copy, and one that has
/// ended (a zombie, whose command line reads empty).
std::set<pid_t> applicationsUnder(pid_t pid) {
    std::set<pid_t> found;
    for (pid_t child : peertest::descendants(pid)) {
        const auto process = "/proc/" + std::to_string(child);
        if (fileText(process + "/comm") != "zentrova\n")
            continue;
        const auto line = fileText(process + "/cmdline");
        const bool asked = line.find(std::string("\0--is-running", 13)) != std::string::npos ||
                           line.find(std::string("\0--hand-over", 12)) != std::string::npos;
        if (!line.empty() && !asked)
            found.insert(child);
    }
    return found;
}

/// The relays (node running testing/relay/server.js) that keep their state in `folder`, anywhere.
std::set<pid_t> relaysKeeping(const fs::path& folder) {
    std::set<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        auto line = fileText(entry.path() / "cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find("testing/relay/server.js") != std::string::npos &&
            line.find("--state-dir " + folder.string() + " ") != std::string::npos &&
            fileText(entry.path() / "comm") == "node\n")
            found.insert(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

/// The address that relay.log of `localRun` names.
std::string loggedRelay(const fs::path& localRun) {
    static constexpr std::string_view marker = "relay listening on ";
    const auto text = fileText(localRun / "relay.log");
    const auto at = text.find(marker);
    if (at == std::string::npos)
        return {};
    const auto end = text.find('\n', at);
    return "http://" +
           text.substr(at + marker.size(), end == std::string::npos ? end : end - at - marker.size());
}

std::vector<AccessibilityClient::Element> shownElements(const FakeDesktopBus& bus,
                                                        const AccessibilityClient& reader) {
    try {
        return reader.showingElements(tops(bus));
    } catch (const std::runtime_error&) {
        return {};
    }
}

/// A runtime folder of the test's own in `parent`, as the desktop makes one (owner-only).
fs::path runtimeFolderIn(const fs::path& parent) {
    const auto folder = parent / "run";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    return folder;
}

/// The one-machine run of one test: a display, a desktop bus with a tray and a screen reader, and
/// its build/local-run, a folder of the build tree. Its shell's runtime folder is the test's own.
struct OneMachine {
    OneMachine()
        : bus(true, FakeDesktopBus::Tray::watcher, FakeDesktopBus::Accessibility::on) {}

    zentrova::testing::XvfbDisplay display;
    FakeDesktopBus bus;
    peertest::BuildTreeFolder root{"run-local-instance"};
    fs::path localRun = root / "local-run";
    fs::path runtime = runtimeFolderIn(root.path());
    /// The data folder of the run's application, whose lock and names decide which copy runs.
    fs::path dataFolder = localRun / "tmp/sandbox/home/.local/share/Zentrova";
    fs::path shots = zentrova::testing::TestEnvironment::buildDir() / "artifacts" /
                     ("run-local-instance-" +
                      std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));

    std::map<std::string, std::string> environment() const {
        auto env = DaemonEnvironment::processEnvironment();
        for (const char* name : {"WAYLAND_DISPLAY", "ZENTROVA_INSTALL_DRYRUN", "XDG_CONFIG_HOME",
                                 "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            env.erase(name);
        env["XDG_RUNTIME_DIR"] = runtime.string();
        env["DISPLAY"] = display.name();
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        env["QT_QPA_PLATFORM"] = "xcb";
        env["LOCAL_RELAY"] = "1";
        env["ZENTROVA_LOCAL_RUN"] = localRun.string();
        env["ZENTROVA_APP"] = (zentrova::testing::TestEnvironment::buildDir() / "app/zentrova").string();
        return env;
    }

    /// A copy of the whole screen as `xwd -root` reads it, kept under the build tree.
    fs::path screen(const std::string& step) const {
        fs::create_directories(shots);
        const auto file = shots / (step + ".xwd");
        try {
            display.rootWindowImage(file);
        } catch (const std::runtime_error& error) {
            ADD_FAILURE() << error.what();
        }
        return file;
    }

    /// The application of `script` on the accessibility bus and its tray item registered, after the
    /// `before` items of earlier starts (the bus keeps what they registered).
    bool started(const RunLocal& script, std::size_t before = 0) const {
        if (script.pid() > 0 &&
            peertest::within(90s, [&] { return bus.registeredItems().size() > before; }) &&
            peertest::within(60s, [&] { return bus.accessibleApplications().size() > before; }))
            return true;
        ADD_FAILURE() << "run-local did not start the application:\n" << script.output();
        return false;
    }

    /// The tray item of the latest start.
    std::string item() const {
        const auto items = bus.registeredItems();
        return items.empty() ? std::string() : items.back();
    }
};

TEST(RunLocalInstanceIntegrationTest, TwoStartsTenSecondsApartMakeOneCopyThatShowsItsWindow) {
    requireTools();
    OneMachine machine;
    const auto started = std::chrono::steady_clock::now();
    RunLocal first(machine.environment(), machine.root / "first-run-local.log");
    ASSERT_TRUE(machine.started(first));
    // The new run folder's data home is the user's alone, as ~/.zentrova is.
    EXPECT_EQ(zentrova::testing::fileMode(machine.localRun / "home"), 0700u);
    const AccessibilityClient reader(machine.bus.address());
    // The tray icon is there: no window opens by itself.
    const auto firstCopies = applicationsUnder(first.pid());
    ASSERT_EQ(firstCopies.size(), 1u) << first.output();
    EXPECT_FALSE(showing(machine.bus, reader, "zentrova.mainwindow")) << shownNames(machine.bus, reader);

    std::optional<std::string> relay;
    ASSERT_TRUE(peertest::within(30s, [&] { return (relay = first.relayURL()).has_value(); }))
        << first.output();
    const auto relays = relaysKeeping(machine.localRun / "relay");
    ASSERT_EQ(relays.size(), 1u) << processesUnder(first.pid());

    // The same command again, ten seconds after the first: it hands over before it starts a relay,
    // and relay.log still names the one that runs.
    std::this_thread::sleep_until(started + 10s);
    RunLocal second(machine.environment(), machine.root / "second-run-local.log");
    EXPECT_EQ(second.waitExit(90s), std::optional<int>(0)) << second.output();
    EXPECT_TRUE(applicationsUnder(second.pid()).empty());
    EXPECT_FALSE(second.relayURL()) << second.output();
    EXPECT_EQ(relaysKeeping(machine.localRun / "relay"), relays);
    EXPECT_EQ(loggedRelay(machine.localRun), *relay) << fileText(machine.localRun / "relay.log");

    // The first shows its window, painted, and is still the one copy.
    std::optional<AccessibilityClient::Extents> window;
    EXPECT_TRUE(peertest::within(30s, [&] {
        return (window = placeOf(machine.bus, reader, "zentrova.mainwindow")).has_value();
    })) << shownNames(machine.bus, reader);
    if (window) {
        EXPECT_TRUE(showsSomething(machine.screen("shown-again"), *window));
    }
    EXPECT_FALSE(first.waitExit(0ms)) << first.output();
    EXPECT_EQ(applicationsUnder(first.pid()), firstCopies);
    EXPECT_EQ(machine.bus.registeredItems().size(), 1u) << "one tray icon";

    // "Quit" in that window's footer, clicked: everything ends with status 0.
    const auto children = peertest::descendants(first.pid());
    ASSERT_TRUE(clickOnce(machine.display, machine.bus, reader, "zentrova.panel.footer.quit"));
    EXPECT_EQ(first.waitExit(120s), std::optional<int>(0)) << first.output();
    for (pid_t child : children)
        EXPECT_NE(::kill(child, 0), 0) << "process " << child << " outlived the quit";
}

/// What a user does to the data folder of a running copy.
struct DataFolderChange {
    const char* name;
    void (*apply)(const fs::path& folder);
};

TEST(RunLocalInstanceIntegrationTest, AfterTheDataFolderMovedASecondStartHandsOverAtOnce) {
    requireTools();
    const DataFolderChange changes[] = {
        {"moved aside", [](const fs::path& folder) { fs::rename(folder, folder.string() + ".aside"); }},
        {"removed", [](const fs::path& folder) { fs::remove_all(folder); }},
        {"moved aside and put back from a copy",
         [](const fs::path& folder) {
             const auto aside = folder.string() + ".aside";
             fs::rename(folder, aside);
             const auto copied = platform::BoundedCommandProcess::run(
                 "/bin/cp", {"-a", aside, folder.string()}, std::nullopt, 60s);
             ASSERT_EQ(copied.exitCode, 0) << copied.standardError;
         }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        OneMachine machine;
        RunLocal first(machine.environment(), machine.root / "first-run-local.log");
        ASSERT_TRUE(machine.started(first));
        ASSERT_TRUE(peertest::within(30s, [&] { return first.relayURL().has_value(); })) << first.output();
        const auto copies = applicationsUnder(first.pid());
        ASSERT_EQ(copies.size(), 1u) << processesUnder(first.pid());
        const auto relays = relaysKeeping(machine.localRun / "relay");
        ASSERT_EQ(relays.size(), 1u) << processesUnder(first.pid());
        ASSERT_TRUE(fs::is_directory(machine.dataFolder));

        change.apply(machine.dataFolder);
        // The second start finds the running copy by its names and hands over at once.
        RunLocal second(machine.environment(), machine.root / "second-run-local.log");
        EXPECT_EQ(second.waitExit(5s), std::optional<int>(0)) << second.output();
        EXPECT_EQ(second.waitExit(60s), std::optional<int>(0)) << second.output();
        EXPECT_TRUE(applicationsUnder(second.pid()).empty());
        EXPECT_FALSE(second.relayURL()) << second.output();
        EXPECT_EQ(applicationsUnder(first.pid()), copies);
        EXPECT_EQ(relaysKeeping(machine.localRun / "relay"), relays);

        ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
        EXPECT_EQ(first.waitExit(120s), std::optional<int>(0)) << first.output();
    }
}

/// The value of `name` in the environment of process `pid`.
std::string environmentOf(pid_t pid, const std::string& name) {
    const auto environment =
        zentrova::testing::nulSeparatedEnvironment(fileText("/proc/" + std::to_string(pid) + "/environ"));
    const auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
}

TEST(RunLocalInstanceIntegrationTest, FourStartsAtTheSameMomentMakeOneRelayAndOneApplicationPointedAtIt) {
    requireTools();
    OneMachine machine;
    // The run folder of an earlier run, its application's data folder among what it kept.
    fs::create_directories(machine.localRun / "tmp/sandbox/home/.local/share/Zentrova");
    std::vector<std::unique_ptr<RunLocal>> starts;
    for (int i = 0; i < 4; ++i)
        starts.push_back(std::make_unique<RunLocal>(machine.environment(),
                                                    machine.root / ("start-" + std::to_string(i) + ".log")));
    // Three hand over and end with 0; one runs on.
    auto ended = [&] {
        return std::count_if(starts.begin(), starts.end(), [](auto& start) { return start->waitExit(0ms); });
    };
    ASSERT_TRUE(peertest::within(150s, [&] { return ended() >= 3; })) << ended() << " of the starts ended";
    std::this_thread::sleep_for(2s); // the one that runs goes on running
    RunLocal* running = nullptr;
    for (auto& start : starts) {
        if (const auto status = start->waitExit(0ms)) {
            EXPECT_EQ(*status, 0) << start->output();
        } else {
            running = start.get();
        }
    }
    ASSERT_NE(running, nullptr);
    ASSERT_TRUE(machine.started(*running));
    const auto copies = applicationsUnder(running->pid());
    ASSERT_EQ(copies.size(), 1u) << processesUnder(running->pid());
    for (auto& start : starts) {
        if (start.get() != running) {
            EXPECT_TRUE(applicationsUnder(start->pid()).empty());
        }
    }

    // One relay keeps the run's folder, the running start's own; relay.log names it, and the
    // application is pointed at it.
    const auto relay = running->relayURL();
    ASSERT_TRUE(relay.has_value()) << running->output();
    const auto relays = relaysKeeping(machine.localRun / "relay");
    ASSERT_EQ(relays.size(), 1u) << processesUnder(running->pid());
    EXPECT_EQ(peertest::descendants(running->pid()).count(*relays.begin()), 1u);
    EXPECT_EQ(loggedRelay(machine.localRun), *relay) << fileText(machine.localRun / "relay.log");
    EXPECT_EQ(environmentOf(*copies.begin(), "ZENTROVA_SERVER"), *relay);

    ASSERT_EQ(::kill(running->pid(), SIGTERM), 0);
    EXPECT_EQ(running->waitExit(120s), std::optional<int>(0)) << running->output();
}

TEST(RunLocalInstanceIntegrationTest, AStartThatMeetsTheLastRunsRelayStartsItsOwnOnceThatOneHasGone) {
    requireTools();
    OneMachine machine;
    // The last run's relay, still saving as its script ends: it keeps the run's relay folder, and
    // no application of the run runs.
    const auto lastRelay = machine.root / "last-relay";
    {
        std::ofstream script(lastRelay);
        script << "#!/bin/sh\nexec node '"
               << (zentrova::testing::TestEnvironment::sourceDir() / "testing/relay/server.js").string()
               << "' --port 0 --host 127.0.0.1 --state-dir '" << (machine.localRun / "relay").string()
               << "'\n";
    }
    fs::permissions(lastRelay, fs::perms::owner_all);
    RunLocal last(machine.environment(), machine.root / "last-relay.log", {}, lastRelay);
    ASSERT_TRUE(peertest::within(30s, [&] {
        return fileText(machine.root / "last-relay.log").find("relay listening on") != std::string::npos;
    })) << fileText(machine.root / "last-relay.log");
    const auto lastRelays = relaysKeeping(machine.localRun / "relay");
    ASSERT_EQ(lastRelays.size(), 1u);

    // A start meets it and waits for its end: while it waits it starts no relay again and asks the
    // binary nothing (every process it starts lives under it, for a few processes at most).
    RunLocal start(machine.environment(), machine.root / "run-local.log");
    ASSERT_TRUE(peertest::within(30s, [&] {
        return start.output().find("waiting for it") != std::string::npos;
    })) << start.output();
    std::set<pid_t> started;
    const auto waited = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - waited < 3s) {
        for (const pid_t child : peertest::descendants(start.pid()))
            started.insert(child);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_LE(started.size(), 3u) << processesUnder(start.pid());
    EXPECT_EQ(relaysKeeping(machine.localRun / "relay"), lastRelays);
    ASSERT_EQ(::kill(last.pid(), SIGTERM), 0);
    EXPECT_EQ(last.waitExit(30s), std::optional<int>(0)) << fileText(machine.root / "last-relay.log");

    // The start runs one application, pointed at a relay of its own that runs.
    ASSERT_TRUE(machine.started(start));
    const auto relay = start.relayURL();
    ASSERT_TRUE(relay.has_value()) << start.output();
    const auto relays = relaysKeeping(machine.localRun / "relay");
    ASSERT_EQ(relays.size(), 1u) << processesUnder(start.pid());
    EXPECT_NE(relays, lastRelays);
    EXPECT_EQ(peertest::descendants(start.pid()).count(*relays.begin()), 1u);
    EXPECT_EQ(loggedRelay(machine.localRun), *relay) << fileText(machine.localRun / "relay.log");
    const auto copies = applicationsUnder(start.pid());
    ASSERT_EQ(copies.size(), 1u) << processesUnder(start.pid());
    EXPECT_EQ(environmentOf(*copies.begin(), "ZENTROVA_SERVER"), *relay);

    ASSERT_EQ(::kill(start.pid(), SIGTERM), 0);
    EXPECT_EQ(start.waitExit(120s), std::optional<int>(0)) << start.output();
}

TEST(RunLocalInstanceIntegrationTest, AStopWhileTheStartWaitsForItsApplicationLeavesNothingOfItsRunning) {
    requireTools();
    // A stop as Ctrl-C gives it (SIGINT to the script's process group) and as SIGTERM to the script,
    // each while the start waits for an application that is slow to take its instance lock: a
    // stand-in that only says it runs.
    for (const bool interrupt : {true, false}) {
        SCOPED_TRACE(interrupt ? "Ctrl-C" : "SIGTERM");
        OneMachine machine;
        const auto running = machine.root / "application.pid";
        const auto standIn = machine.root / "slow-application";
        {
            // Asked whether a copy runs, it says none does.
            std::ofstream script(standIn);
            script << "#!/bin/sh\ncase \"$1\" in --hand-over|--is-running) exit 3;; esac\necho $$ > '"
                   << running.string() << "'\nexec sleep 600\n";
        }
        fs::permissions(standIn, fs::perms::owner_all);
        auto environment = machine.environment();
        environment["ZENTROVA_APP"] = standIn.string();
        RunLocal start(environment, machine.root / "run-local.log");
        ASSERT_GT(start.pid(), 0);
        ASSERT_TRUE(peertest::within(60s, [&] { return !fileText(running).empty(); })) << start.output();
        const pid_t application = std::stoi(fileText(running));
        ASSERT_EQ(relaysKeeping(machine.localRun / "relay").size(), 1u) << start.output();
        ASSERT_EQ(::kill(interrupt ? -start.pid() : start.pid(), interrupt ? SIGINT : SIGTERM), 0);
        EXPECT_TRUE(start.waitExit(60s).has_value()) << start.output();
        EXPECT_TRUE(peertest::within(10s, [&] { return ::kill(application, 0) != 0; }))
            << "the application outlived the stop";
        EXPECT_TRUE(relaysKeeping(machine.localRun / "relay").empty()) << start.output();
        ::kill(application, SIGKILL);
    }
}

TEST(RunLocalInstanceIntegrationTest, ACtrlCAtTheFirstMomentsOfAStartOnAPrivateBusLeavesNothingRunning) {
    requireTools();
    ASSERT_TRUE(fs::exists("/usr/bin/gnome-keyring-daemon")) << "run scripts/install-deps";
    // `make run` from a shell without a session bus: a private one, gnome-keyring on it, then the
    // application. A Ctrl-C (SIGINT to the script's process group) at each moment, once.
    for (const auto moment : {50ms, 100ms, 200ms, 400ms}) {
        SCOPED_TRACE(std::to_string(moment.count()) + " ms");
        zentrova::testing::XvfbDisplay display;
        peertest::BuildTreeFolder root{"run-local-stop"};
        const auto marker = std::to_string(::getpid()) + "-" + std::to_string(moment.count());
        auto env = DaemonEnvironment::processEnvironment();
        for (const char* name :
             {"WAYLAND_DISPLAY", "ZENTROVA_INSTALL_DRYRUN", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
              "XDG_STATE_HOME", "XDG_CACHE_HOME", "DBUS_SESSION_BUS_ADDRESS", "LOCAL_RELAY"})
            env.erase(name);
        env["XDG_RUNTIME_DIR"] = runtimeFolderIn(root.path()).string();
        env["DISPLAY"] = display.name();
        env["QT_QPA_PLATFORM"] = "xcb";
        env["TMPDIR"] = (root / "tmp").string();
        env["ZENTROVA_HOME_DIR"] = (root / "home").string();
        env["ZENTROVA_APP"] = (zentrova::testing::TestEnvironment::buildDir() / "app/zentrova").string();
        env["ZENTROVA_RUN_LOCAL_MARK"] = marker;
        fs::create_directories(root / "tmp");

        RunLocal start(env, root / "run-local.log");
        ASSERT_GT(start.pid(), 0);
        std::this_thread::sleep_for(moment);
        ASSERT_EQ(::kill(-start.pid(), SIGINT), 0);
        EXPECT_TRUE(start.waitExit(60s).has_value()) << start.output();
        std::set<pid_t> left;
        EXPECT_TRUE(peertest::within(10s, [&] { return (left = processesMarked(marker)).empty(); })) << [&] {
            std::string list;
            for (pid_t pid : left)
                list +=
                    std::to_string(pid) + " " + fileText("/proc/" + std::to_string(pid) + "/cmdline") + "\n";
            return list;
        }() << start.output();
        for (pid_t pid : processesMarked(marker))
            ::kill(pid, SIGKILL);
    }
}

/// The rows Settings › Devices lists: what a screen reader reads of each, once per row (the walk may
/// meet a row from more than one top).
std::vector<std::string> deviceRows(const FakeDesktopBus& bus, const AccessibilityClient& reader) {
    std::map<std::string, std::string> rows;
    for (const auto& element : shownElements(bus, reader))
        if (element.name.rfind("zentrova.menubar.devices-row-", 0) == 0)
            rows[element.name] = element.description;
    std::vector<std::string> read;
    for (const auto& [name, description] : rows)
        read.push_back(description);
    return read;
}

TEST(RunLocalInstanceIntegrationTest, SignedInFromThePhoneTheOneMachineModeStaysSignedInAcrossAQuit) {
    requireTools();
    OneMachine machine;
    {
        RunLocal script(machine.environment(), machine.root / "first-run-local.log");
        ASSERT_TRUE(machine.started(script));
        std::optional<std::string> relay;
        ASSERT_TRUE(peertest::within(30s, [&] { return (relay = script.relayURL()).has_value(); }));
        const AccessibilityClient reader(machine.bus.address());

        // The tray's panel; the setup list put off with "Later"; "Sign in with your phone" clicked once.
        machine.bus.activateItem(machine.item());
        ASSERT_TRUE(clickOnce(machine.display, machine.bus, reader, "zentrova.menubar.setup-skip", 90s));
        ASSERT_TRUE(clickOnce(machine.display, machine.bus, reader, "zentrova.login.scan"));
        std::optional<std::string> qr;
        ASSERT_TRUE(peertest::within(30s, [&] { return (qr = qrIn(machine.screen("qr-now"))).has_value(); }))
            << shownNames(machine.bus, reader);

        // The test phone approves with its own token.
        const auto approved = approveWithThePhone(*relay, *qr, phoneToken, phoneSecret);
        ASSERT_EQ(approved.exitCode, 0) << approved.standardOutput << approved.standardError;
        ASSERT_TRUE(peertest::within(60s, [&] { return fs::exists(machine.localRun / "home/access.key"); }))
            << script.output();

        // The dashboard, signed in, in the tray's panel: its "Quit", clicked.
        ASSERT_TRUE(placeInThePanel(machine.bus, reader, "zentrova.menubar.quit", machine.item()))
            << script.output();
        const auto children = peertest::descendants(script.pid());
        ASSERT_TRUE(clickOnce(machine.display, machine.bus, reader, "zentrova.menubar.quit", 60s));
        ASSERT_EQ(script.waitExit(120s), std::optional<int>(0))
            << script.output() << processesUnder(script.pid());
        for (pid_t child : children)
            EXPECT_NE(::kill(child, 0), 0) << "process " << child << " outlived the quit";
    }

    // Started again on the same folder: a new relay process, the same accounts.
    const auto earlier = machine.bus.registeredItems().size();
    RunLocal again(machine.environment(), machine.root / "second-run-local.log");
    ASSERT_TRUE(machine.started(again, earlier));
    const AccessibilityClient reader(machine.bus.address());
    machine.bus.activateItem(machine.item());
    // The setup list is a new run's (agents missing on a test machine): put off with "Later", it
    // gives way to the dashboard, signed in, not to the sign-in card.
    ASSERT_TRUE(clickOnce(machine.display, machine.bus, reader, "zentrova.menubar.setup-skip", 90s));
    std::optional<AccessibilityClient::Extents> dashboard;
    ASSERT_TRUE(peertest::within(
        30s,
        [&] { return (dashboard = placeOf(machine.bus, reader, "zentrova.menubar.settings")).has_value(); }))
        << shownNames(machine.bus, reader) << again.output();
    EXPECT_TRUE(showsSomething(machine.screen("signed-in-again"), *dashboard));

    // Settings › Devices, each clicked once: the computer and the phone, both known to the relay. The
    // account service answering this computer's token is what keeps the dashboard signed in: one
    // that does not signs the computer out.
    ASSERT_TRUE(clickOnce(machine.display, machine.bus, reader, "zentrova.menubar.settings"));
    ASSERT_TRUE(clickOnce(machine.display, machine.bus, reader, "zentrova.menubar.row.devices"));
    std::vector<std::string> rows;
    EXPECT_TRUE(peertest::within(30s, [&] { return (rows = deviceRows(machine.bus, reader)).size() >= 2; }))
        << shownNames(machine.bus, reader);
    machine.screen("devices");
    ASSERT_EQ(rows.size(), 2u) << ::testing::PrintToString(rows);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const std::string& row) { return row.rfind("Phone", 0) == 0; }),
              1)
        << ::testing::PrintToString(rows);
    EXPECT_TRUE(fs::exists(machine.localRun / "home/access.key")) << again.output();
    EXPECT_FALSE(showing(machine.bus, reader, "zentrova.login.scan")) << shownNames(machine.bus, reader);

    // A stop of the script (a Ctrl-C) ends the run with the application's status.
    ::kill(again.pid(), SIGTERM);
    EXPECT_EQ(again.waitExit(120s), std::optional<int>(0)) << again.output();
}

} // namespace
} // namespace zentrova::app::run_local_instance
