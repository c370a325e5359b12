// scripts/run-local started as a uid without a line in the password database, as a container started
// with `--user 4321` runs it (HOME=/, as the container gives it), on a desktop whose session bus
// admits that uid as a host's bus admits a container's process: the real binary runs in the
// one-machine mode. Signed in from the test phone, Settings › Agents › Claude Code's "Install",
// clicked once with the pointer through the X server, answers that the mode connects to this
// computer only, and the application runs on; no line of the run says the mode was refused.
//
// Seen only from outside: an XEmbed tray on the screen (trayer) whose icon the pointer clicks, the
// accessibility bus (where each control is), real pointer clicks (XTest), what a copy of the screen
// shows, the QR code read off `xwd -root` by zbarimg. No control is clicked twice.
// The start runs in a pid namespace of its own (unshare, then setpriv to the uid), so nothing it
// starts outlives the test.

#include "app/tests/AccountPeerSupport.hpp"
#include "app/tests/DesktopUserSupport.hpp"
#include "testing/AccessibilityClient.hpp"
#include "testing/FakeDesktopBus.hpp"
#include "testing/FolderModes.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/XvfbDisplay.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zentrova::app::run_local_unlisted_uid {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zentrova::testing::AccessibilityClient;
using zentrova::testing::FakeDesktopBus;
using zentrova::testing::fileText;
using zentrova::testing::folderOf;
using namespace zentrova::app::desktop_user;

/// A uid that a container may run as without a line in the password database.
constexpr uid_t unlistedUid = 4321;
constexpr const char* phoneToken = "unlisted-phone-token";
/// The account secret the phone seals to the computer: 64 hex digits.
constexpr const char* phoneSecret = "9d8c7b6a5f4e3d2c1b0a9f8e7d6c5b4a3f2e1d0c9b8a7f6e5d4c3b2a1f0e9d8c";

/// The showing element named `name` once its text (its description) holds `text` within `limit`.
std::optional<AccessibilityClient::Element> saying(const FakeDesktopBus& bus,
                                                   const AccessibilityClient& reader, const std::string& name,
                                                   const std::string& text, std::chrono::milliseconds limit) {
    std::optional<AccessibilityClient::Element> found;
    peertest::within(limit, [&] {
        try {
            found = reader.find(tops(bus), name);
        } catch (const std::runtime_error&) {
            found.reset();
        }
        return found && found->description.find(text) != std::string::npos;
    });
    return found;
}

/// The script under `wrapper` (unshare, whose one child setpriv became the script), or none.
std::optional<pid_t> scriptUnder(pid_t wrapper) {
    const auto id = std::to_string(wrapper);
    const auto children = fileText("/proc/" + id + "/task/" + id + "/children");
    try {
        return children.empty() ? std::nullopt : std::optional<pid_t>(std::stoi(children));
    } catch (const std::logic_error&) {
        return std::nullopt;
    }
}

TEST(RunLocalUnlistedUidIntegrationTest,
     TheRealBinaryRunsInTheOneMachineModeAndItsInstallReachesThisComputerOnly) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a start as a uid other than the test's needs root";
    if (::getpwuid(unlistedUid) != nullptr)
        GTEST_SKIP() << "uid " << unlistedUid << " has a line in the password database here";
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/zbarimg", "/usr/bin/xwd", "/usr/bin/xdotool",
                             "/usr/bin/unshare", "/usr/bin/trayer", "/usr/bin/xwininfo"})
        ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: run scripts/install-deps";
    const auto binary = zentrova::testing::TestEnvironment::buildDir() / "app/zentrova";
    ASSERT_TRUE(fs::exists(binary)) << binary;

    zentrova::testing::XvfbDisplay display;
    // The icon docks in an XEmbed tray on the screen, where the pointer clicks it as a user's does.
    const FakeDesktopBus bus(true, FakeDesktopBus::Tray::none, FakeDesktopBus::Accessibility::on,
                             unlistedUid);
    const XEmbedTray tray(display);
    // The uid's own folder in a scratch folder it may pass through, as the folders above a home are.
    const zentrova::testing::TempDir scratch("run-local-unlisted");
    const zentrova::testing::PassableFolders passable(scratch.path());
    const auto own = folderOf(scratch / "unlisted", unlistedUid);
    const auto run = own / "local-run";
    const auto shots =
        zentrova::testing::TestEnvironment::buildDir() / "artifacts" / "run-local-unlisted-uid";
    fs::create_directories(shots);

    const auto id = std::to_string(unlistedUid);
    RunLocal script(environmentWith({{"HOME", "/"},
                                     {"DISPLAY", display.name()},
                                     {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                     {"QT_QPA_PLATFORM", "xcb"},
                                     {"XDG_RUNTIME_DIR", folderOf(own / "runtime", unlistedUid).string()},
                                     {"LANGUAGE", "en"},
                                     {"LOCAL_RELAY", "1"},
                                     {"ZENTROVA_LOCAL_RUN", run.string()},
                                     {"ZENTROVA_APP", binary.string()}}),
                    scratch / "run-local.log",
                    {"/usr/bin/unshare", "--pid", "--fork", "--kill-child", "--mount-proc", "--",
                     "/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups",
                     "--pdeathsig=SIGKILL", "--"});
    ASSERT_GT(script.pid(), 0);
    ASSERT_TRUE(peertest::within(90s, [&] { return tray.icon().has_value(); }) &&
                peertest::within(60s, [&] { return !bus.accessibleApplications().empty(); }))
        << "run-local did not start the application:\n"
        << script.output();
    std::optional<std::string> relay;
    ASSERT_TRUE(peertest::within(30s, [&] { return (relay = script.relayURL()).has_value(); }))
        << script.output();
    const AccessibilityClient reader(bus.address());

    // The tray's panel, its icon clicked once; the setup list put off with "Later"; "Sign in with your
    // phone" clicked once, and the test phone approves the QR code read off the screen.
    ASSERT_TRUE(tray.clickIcon());
    ASSERT_TRUE(clickOnce(display, bus, reader, "zentrova.menubar.setup-skip", 90s)) << script.output();
    ASSERT_TRUE(clickOnce(display, bus, reader, "zentrova.login.scan"));
    std::optional<std::string> qr;
    ASSERT_TRUE(peertest::within(30s, [&] {
        display.rootWindowImage(shots / "qr.xwd");
        return (qr = qrIn(shots / "qr.xwd")).has_value();
    })) << shownNames(bus, reader);
    const auto approved = approveWithThePhone(*relay, *qr, phoneToken, phoneSecret);
    ASSERT_EQ(approved.exitCode, 0) << approved.standardOutput << approved.standardError;
    ASSERT_TRUE(peertest::within(60s, [&] { return fs::exists(run / "home/access.key"); }))
        << script.output();

    // The sheet's end may take the popup panel with it. Once the screen holds still (the signed-in
    // panel shows, or nothing of the application does, two looks in a row), a panel that went is
    // opened again by one click on the icon, as a user opens it.
    ASSERT_TRUE(peertest::within(20s, [&] { return !showing(bus, reader, "zentrova.login.scan-sheet"); }))
        << shownNames(bus, reader);
    enum class Panel { moving, signedIn, gone };
    const auto panel = [&] {
        return placeOf(bus, reader, "zentrova.menubar.settings") ? Panel::signedIn
               : aWindowShows(bus, reader)                       ? Panel::moving
                                                                 : Panel::gone;
    };
    Panel now = Panel::moving;
    Panel before = Panel::moving;
    ASSERT_TRUE(peertest::within(20s, [&] {
        before = std::exchange(now, panel());
        return now != Panel::moving && now == before;
    })) << shownNames(bus, reader);
    if (now == Panel::gone) {
        ASSERT_TRUE(tray.clickIcon());
    }
    const auto settings =
        standingStill(20s, [&] { return placeOf(bus, reader, "zentrova.menubar.settings"); });
    ASSERT_TRUE(settings) << shownNames(bus, reader) << script.output();
    display.rootWindowImage(shots / "signed-in.xwd");
    EXPECT_TRUE(showsSomething(shots / "signed-in.xwd", *settings)) << "the signed-in panel is not painted";

    // Settings › Agents › Claude Code, each clicked once, then its "Install", once.
    ASSERT_TRUE(clickOnce(display, bus, reader, "zentrova.menubar.settings", 60s));
    ASSERT_TRUE(clickOnce(display, bus, reader, "zentrova.menubar.row.agents"));
    ASSERT_TRUE(clickOnce(display, bus, reader, "zentrova.agents.row.claude"));
    ASSERT_TRUE(clickOnce(display, bus, reader, "zentrova.agentdetail.install"));

    // The mode's answer, in the interface's language, and the application runs on.
    const std::string answer = "Cannot reach claude.ai: the one-machine mode connects to this computer only";
    const auto message = saying(bus, reader, "zentrova.install.message", answer, 60s);
    ASSERT_TRUE(message.has_value()) << shownNames(bus, reader) << script.output();
    EXPECT_NE(message->description.find(answer), std::string::npos) << message->description << "\n"
                                                                    << shownNames(bus, reader);
    // Painted where the screen reader finds it.
    const auto place = placeOf(bus, reader, "zentrova.install.message");
    ASSERT_TRUE(place.has_value()) << shownNames(bus, reader);
    display.rootWindowImage(shots / "install.xwd");
    EXPECT_TRUE(showsSomething(shots / "install.xwd", *place));
    EXPECT_FALSE(script.waitExit(0ms)) << script.output();
    // The guards' refusals are logged in the mode too: that the mode holds is its own line's absence
    // and the application's life (without the mode, the refused request above would have stopped it).
    EXPECT_EQ(script.output().find("not running in the one-machine mode"), std::string::npos)
        << script.output();

    // A stop of the script ends the run with the application's status.
    const auto inner = scriptUnder(script.pid());
    ASSERT_TRUE(inner.has_value()) << script.output();
    ASSERT_EQ(::kill(*inner, SIGTERM), 0);
    EXPECT_EQ(script.waitExit(120s), std::optional<int>(0)) << script.output();
}

} // namespace
} // namespace zentrova::app::run_local_unlisted_uid
