// The real binary as a new user meets it through scripts/run-local, seen only from outside. With
// LOCAL_RELAY=1 (the README's "Trying the whole path on one machine"): the sign-in sheet opened by one
// press, its QR code read off the screen as the README says (`xwd -root`, then zbarimg), the test
// phone (testing/relay/phone.js) approving it with a bearer token of its own; then the dashboard, a
// Claude Code session in a real tmux pane mirrored to the phone, the phone's reply typed into the pane
// and acknowledged, and quitting ending everything. On a desktop with a tray the panel is worked
// from the tray; on one without, the fallback window is worked with real pointer clicks through the
// X server (XTest), where the accessibility tree only says where each control is. A phone that
// refuses instead leaves a sheet that says so and starts over. The onboarding window's pairing step
// opens one sheet for one press. A second start's window, beside the tray panel's open sheet, shows
// the code of the request under way, and the one approval closes both sheets. Without LOCAL_RELAY (`make
// run`), with the relay out of reach, the sheet draws at once and shows the failure with its retry.
//
// No test presses twice: a press that brings no sheet fails the test. The screenshots of every step
// are kept under the build tree (artifacts/phone-sign-in-*), named in the test's output, and each is
// checked for what it must show.

#include "app/Sessions/ProcessTableInspector.hpp"
#include "app/tests/AccountPeerSupport.hpp"
#include "app/tests/DesktopUserSupport.hpp"
#include "kit/Files/TerminalAttachmentRules.hpp"
#include "kit/Inject/TerminalInject.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "platform/Json.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/process/Spawn.hpp"
#include "testing/AccessibilityClient.hpp"
#include "testing/FakeDesktopBus.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/TmuxServer.hpp"
#include "testing/XStacking.hpp"
#include "testing/XvfbDisplay.hpp"
#include "testing/XwdImage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zentrova::app::phone_sign_in {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Json;
using zentrova::testing::AccessibilityClient;
using zentrova::testing::FakeDesktopBus;
using zentrova::testing::fileText;
using zentrova::testing::XwdImage;
using namespace zentrova::app::desktop_user;

constexpr const char* phoneToken = "phone-token";
/// The account secret the phone seals to the computer: 64 hex digits.
constexpr const char* phoneSecret = "6a1f0e9c2b7d4a3f8e5c1b0d9a7f6e2c4b3a1d0f9e8c7b6a5d4c3b2a1f0e9d8c";

/// Where the screenshots of one test go, named in its output.
class Screenshots {
public:
    Screenshots(const zentrova::testing::XvfbDisplay& display, const std::string& name)
        : display_(display)
        , folder_(zentrova::testing::TestEnvironment::buildDir() / "artifacts" / ("phone-sign-in-" + name)) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        fs::create_directories(folder_);
        std::cout << "screenshots of each step: " << folder_.string() << std::endl;
    }
    /// The whole screen at its own size, as "<n>-<step>.xwd".
    fs::path take(const std::string& step) {
        return write(folder_ / (std::to_string(++taken_) + "-" + step + ".xwd"));
    }
    /// The whole screen now, over the last of these (for reading the screen while waiting).
    fs::path scratch() { return write(folder_ / "screen-now.xwd"); }
    /// The whole screen as `xwd -root` reads it, the README's way, as "<n>-<step>.xwd".
    fs::path takeRoot(const std::string& step) {
        return write(folder_ / (std::to_string(++taken_) + "-" + step + ".xwd"), true);
    }
    /// The same, over the last of these.
    fs::path scratchRoot() { return write(folder_ / "root-now.xwd", true); }
    const fs::path& folder() const { return folder_; }

private:
    fs::path write(const fs::path& file, bool rootWindow = false) const {
        try {
            if (rootWindow)
                display_.rootWindowImage(file);
            else
                display_.screenshot(file);
        } catch (const std::runtime_error& error) {
            ADD_FAILURE() << error.what();
        }
        return file;
    }

    const zentrova::testing::XvfbDisplay& display_;
    fs::path folder_;
    int taken_ = 0;
};

/// The text of the QR code on the screen now, read by zbarimg off a screenshot at the screen's size
/// (the framebuffer, or with `rootWindow` what `xwd -root` reads); the screen it was read from is
/// kept as a step.
std::optional<std::string> qrOnScreen(Screenshots& shots, bool rootWindow = false) {
    auto text = qrIn(rootWindow ? shots.scratchRoot() : shots.scratch());
    if (text)
        rootWindow ? shots.takeRoot("qr-code") : shots.take("qr-code");
    return text;
}

/// A runtime folder of the test's own, owner-only.
std::string runtimeFolder(const fs::path& parent) {
    const auto folder = parent / "run";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    return folder.string();
}

/// Presses the showing element named `name` as assistive technology does; false when it did not show.
bool press(const FakeDesktopBus& bus, const AccessibilityClient& reader, const std::string& name) {
    try {
        const auto element = reader.find(tops(bus), name);
        if (!element)
            return false;
        reader.act(*element, "Press");
        return true;
    } catch (const std::runtime_error&) {
        // Gone between the walk and the press: looked for again.
        return false;
    }
}

/// How many showing elements are named `name`.
std::size_t countShowing(const FakeDesktopBus& bus, const AccessibilityClient& reader,
                         const std::string& name) {
    try {
        const auto elements = reader.showingElements(tops(bus));
        return static_cast<std::size_t>(
            std::count_if(elements.begin(), elements.end(), [&](const auto& e) { return e.name == name; }));
    } catch (const std::runtime_error&) {
        return 0;
    }
}

/// How a test works a control: as assistive technology does (the element's Press action), or as a
/// user's pointer does (a click at the element's place on the screen, through the X server's XTest).
enum class Hand { accessibility, pointer };

/// Works the showing control named `name` once with `hand`; false when it does not show.
bool work(Hand hand, const zentrova::testing::XvfbDisplay& display, const FakeDesktopBus& bus,
          const AccessibilityClient& reader, const std::string& name) {
    if (hand == Hand::accessibility)
        return press(bus, reader, name);
    const auto place = placeOf(bus, reader, name);
    if (!place)
        return false;
    display.click(place->centreX(), place->centreY());
    return true;
}

using Instant = std::chrono::steady_clock::time_point;

/// Whether the first dependency check has ended with the setup list on screen, as it does on a test
/// machine (agents missing): until then the sign-in card shows, and gives way to the list when the
/// check ends.
bool setupListShows(const FakeDesktopBus& bus, const AccessibilityClient& reader) {
    if (peertest::within(60s, [&] { return showing(bus, reader, "zentrova.menubar.setup-skip"); }))
        return true;
    ADD_FAILURE() << "the setup list did not come; showing:\n" << shownNames(bus, reader);
    return false;
}

/// One press with `hand` on the showing "Sign in with your phone". When the scan sheet shows within
/// `limit` of the press, and only one: the moment of the press. The press is never repeated.
std::optional<Instant> pressSignIn(Hand hand, const zentrova::testing::XvfbDisplay& display,
                                   const FakeDesktopBus& bus, const AccessibilityClient& reader,
                                   std::chrono::milliseconds limit) {
    const auto pressed = std::chrono::steady_clock::now();
    if (!work(hand, display, bus, reader, "zentrova.login.scan"))
        return std::nullopt;
    if (!peertest::within(limit, [&] { return showing(bus, reader, "zentrova.login.scan-sheet"); })) {
        ADD_FAILURE() << "one press brought no sheet within " << limit.count() << " ms; showing:\n"
                      << shownNames(bus, reader);
        return std::nullopt;
    }
    const auto sheets = countShowing(bus, reader, "zentrova.login.scan-sheet");
    EXPECT_EQ(sheets, 1u) << "one press, one sheet";
    return sheets == 1 ? std::optional<Instant>(pressed) : std::nullopt;
}

/// To the sign-in card's "Sign in with your phone" as a new user goes (the setup list put off once
/// with "Later"), then one press on it with `hand` (see `pressSignIn`).
std::optional<Instant> signInWithThePhone(Hand hand, const zentrova::testing::XvfbDisplay& display,
                                          const FakeDesktopBus& bus, const AccessibilityClient& reader,
                                          std::chrono::milliseconds limit = 5s) {
    if (!setupListShows(bus, reader))
        return std::nullopt;
    if (!work(hand, display, bus, reader, "zentrova.menubar.setup-skip") ||
        !peertest::within(30s, [&] { return showing(bus, reader, "zentrova.login.scan"); })) {
        ADD_FAILURE() << "no sign-in card after \"Later\"; showing:\n" << shownNames(bus, reader);
        return std::nullopt;
    }
    return pressSignIn(hand, display, bus, reader, limit);
}

/// What is left of `limit` since `from`.
std::chrono::milliseconds leftOf(std::chrono::milliseconds limit, Instant from) {
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
    return std::max(0ms, limit - spent);
}

platform::Bytes phoneSecretBytes() {
    platform::Bytes bytes;
    const std::string hex = phoneSecret;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

/// The one-machine run of one test: the desktop it meets (a display, a tray or none, a screen
/// reader) and its build/local-run, a folder of the build tree here.
struct OneMachine {
    explicit OneMachine(FakeDesktopBus::Tray tray = FakeDesktopBus::Tray::watcher)
        : bus(true, tray, FakeDesktopBus::Accessibility::on) {}

    zentrova::testing::XvfbDisplay display;
    FakeDesktopBus bus;
    peertest::BuildTreeFolder root{"phone-sign-in"};
    fs::path localRun = root / "local-run";

    std::map<std::string, std::string>
    environment(const std::map<std::string, std::string>& more = {}) const {
        auto env = environmentWith(
            {{"DISPLAY", display.name()},
             {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
             {"QT_QPA_PLATFORM", "xcb"},
             {"XDG_RUNTIME_DIR", runtimeFolder(root.path())},
             {"LOCAL_RELAY", "1"},
             {"ZENTROVA_LOCAL_RUN", localRun.string()},
             {"ZENTROVA_APP", (zentrova::testing::TestEnvironment::buildDir() / "app/zentrova").string()}});
        for (const auto& [k, v] : more)
            env[k] = v;
        return env;
    }

    /// Quits through the tray menu's quit entry ("Quit", or "退出" in the system's own language).
    bool quitFromTheTrayMenu() const {
        const auto items = bus.registeredItems();
        if (items.empty())
            return false;
        for (const auto& label : bus.menuLabels(items.front()))
            if (label == "Quit" || label == "退出")
                return bus.clickMenuItem(items.front(), label);
        return false;
    }
};

/// The application as users run it: the optimised build `make run` makes (build/release), which a
/// fault the sanitizer build hides can still crash.
fs::path releaseBuild() {
    return zentrova::testing::TestEnvironment::sourceDir() / "build/release/app/zentrova";
}

/// scripts/run-local on `machine` with the release build, in English.
RunLocal releaseRun(const OneMachine& machine) {
    return RunLocal(machine.environment({{"ZENTROVA_APP", releaseBuild().string()}, {"LANGUAGE", "en"}}),
                    machine.root / "run-local.log");
}

std::string assistantLine(const std::string& uuid, const fs::path& cwd, const std::string& text) {
    return Json{{"type", "assistant"},
                {"uuid", uuid},
                {"cwd", cwd.string()},
                {"message",
                 {{"model", "claude-sonnet-4-5"},
                  {"stop_reason", "end_turn"},
                  {"usage", {{"input_tokens", 10}, {"output_tokens", 5}}},
                  {"content", Json::array({{{"type", "text"}, {"text", text}}})}}}}
        .dump();
}

void requireTools() {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/zbarimg", "/usr/bin/xwd", "/usr/bin/xdotool"})
        ASSERT_TRUE(fs::exists(tool))
            << tool << " is missing (packages xvfb, zbar-tools, x11-apps, xdotool): run scripts/install-deps";
    ASSERT_TRUE(zentrova::testing::TmuxServer::binary()) << "tmux is missing: run scripts/install-deps";
}

/// A running Claude Code session at the desk: the fake agent as claude in a pane of a private tmux
/// server, with typing from the phone switched on and consented in the run's defaults, as the user
/// does in the settings.
struct ClaudeAtTheDesk {
    explicit ClaudeAtTheDesk(const OneMachine& machine)
        : user(machine.localRun / "user")
        , project(machine.root / "Project")
        , submits(machine.root / "submits") {
        fs::create_directories(project);
        fs::create_directories(machine.root / "bin");
        std::tie(pane, pid) = peertest::startFakeClaude(tmux, machine.root / "bin", project, submits);
        const auto defaults = machine.localRun / "tmp/sandbox/home/.config/zentrova";
        fs::create_directories(defaults);
        peertest::writeOwnerOnly(
            defaults / (std::string(domain::LegacyIdentityMigration::applicationDefaultsDomain) + ".json"),
            Json{{"terminalInjectEnabled", true}, {"terminalInjectConsented", true}}.dump());
    }

    zentrova::testing::TmuxServer tmux;
    fs::path user;
    fs::path project;
    fs::path submits;
    std::string claudeId = "8a2c4e60-1111-4222-8333-944455556666";
    zentrova::testing::TmuxServer::Pane pane;
    pid_t pid = 0;
};

/// Signed in: the running Claude Code session is mirrored to the phone (every line once and in
/// order, a line written later after the others), and the phone's reply, sealed into the session's
/// inbox with the phone's token, is typed into the pane once and acknowledged as sent.
void mirrorsTheSessionAndTypesTheReply(const OneMachine& machine, const std::string& relay,
                                       ClaudeAtTheDesk& desk, Screenshots& shots, const RunLocal& script) {
    // The machine's id is in its settings once the sign-in has been stored.
    const auto settingsFile = machine.localRun / "home/settings.json";
    std::string machineId;
    ASSERT_TRUE(peertest::within(60s, [&] {
        const auto settings = Json::parse(fileText(settingsFile), nullptr, false);
        machineId = settings.is_object() ? settings.value("machineId", "") : "";
        return !machineId.empty();
    })) << fileText(settingsFile);
    const peertest::AccountPeer phone(relay, phoneToken, phoneSecretBytes(), machineId,
                                      machine.root / "phone");
    const auto started = platform::ProcessTable::startTime(*platform::ProcessTable::entry(desk.pid));
    ASSERT_TRUE(started);

    // The session registered as the agent does it.
    fs::create_directories(desk.user / ".claude/sessions");
    std::ofstream(desk.user / ".claude/sessions" / (std::to_string(desk.pid) + ".json")) << Json{
        {"pid", desk.pid},
        {"sessionId", desk.claudeId},
        {"cwd", desk.project.string()},
        {"procStart", ProcessTableInspector::lstart(*started)},
        {"status", "idle"}}.dump();
    peertest::appendClaudeTranscript(desk.user, desk.claudeId, desk.project,
                                     {peertest::claudeUserLine("u-1", desk.project, "first question"),
                                      assistantLine("a-1", desk.project, "first answer")});
    std::optional<std::string> session;
    ASSERT_TRUE(peertest::within(120s, [&] {
        const auto [status, body] = phone.call("GET", "/v2/sessions");
        const auto listing = Json::parse(body, nullptr, false);
        if (status != 200 || !listing.is_object() || !listing.contains("sessions") ||
            listing["sessions"].size() != 1)
            return false;
        session = listing["sessions"][0].value("id", "");
        return !session->empty();
    })) << script.output();
    const auto keyId = kit::MirrorSessionWriter::nativeKeyId(std::nullopt, desk.claudeId);
    ASSERT_TRUE(peertest::within(
        60s, [&] { return peertest::mirroredTexts(phone.readMirrored(*session, keyId)).size() >= 2; }));
    peertest::appendClaudeTranscript(desk.user, desk.claudeId, desk.project,
                                     {peertest::claudeUserLine("u-2", desk.project, "a line from the desk")});
    std::vector<std::string> texts;
    ASSERT_TRUE(peertest::within(60s, [&] {
        texts = peertest::mirroredTexts(phone.readMirrored(*session, keyId));
        return texts.size() >= 3;
    }));
    ASSERT_EQ(texts.size(), 3u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts[0], "first question");
    EXPECT_NE(texts[1].find("first answer"), std::string::npos) << texts[1];
    EXPECT_EQ(texts[2], "a line from the desk");
    shots.take("mirrored");

    ASSERT_TRUE(peertest::within(60s, [&] {
        return phone.openAccountDocument(kit::TerminalInject::capabilityKey(machineId)).is_object();
    })) << script.output();
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const Json request = {
        {"id", "r-phone-1"}, {"kind", "send"}, {"text", "hello from the phone"}, {"createdAt", now}};
    const auto sealed =
        phone
            .phone(
                {{"seal", Json::array({{{"v", 1}, {"watchAt", now}, {"requests", Json::array({request})}}})}},
                keyId)["sealed"][0]
            .get<std::string>();
    const auto [status, answer] = phone.put(kit::TerminalInject::inboxKey(*session), sealed);
    ASSERT_EQ(status, 200) << answer;
    ASSERT_TRUE(peertest::within(60s, [&] { return fileText(desk.submits) == "hello from the phone\n"; }))
        << fileText(desk.submits) << "\n"
        << desk.tmux.capture(desk.pane.id);
    Json ack;
    ASSERT_TRUE(peertest::within(30s, [&] {
        const auto doc = phone.entry(kit::TerminalInject::statusKey(*session));
        if (!doc.is_object())
            return false;
        const auto opened = phone.phone(
            {{"open", Json::array({{{"family", "session"}, {"value", doc["value"]}}})}}, keyId)["opened"][0];
        if (!opened.is_object() || !opened.contains("acks") || opened["acks"].empty())
            return false;
        ack = opened["acks"][0];
        return ack.value("result", "") == "sent";
    })) << ack.dump();
    EXPECT_EQ(ack.value("id", ""), "r-phone-1");
    shots.take("reply-typed");
}

/// After a quit: the script ended with status 0, nothing it started is left, the reply was typed
/// once, and the run's state is kept for the next start with nothing named after the process.
void endedInOrder(const OneMachine& machine, RunLocal& script, const std::set<pid_t>& children,
                  const ClaudeAtTheDesk& desk) {
    EXPECT_EQ(script.waitExit(30s), std::optional<int>(0)) << script.output();
    for (pid_t child : children)
        EXPECT_NE(::kill(child, 0), 0) << "process " << child << " outlived the quit";
    EXPECT_EQ(fileText(desk.submits), "hello from the phone\n") << "typed once";
    EXPECT_TRUE(fs::exists(machine.localRun / "tmp/sandbox/home"));
    for (const auto& entry : fs::directory_iterator(machine.localRun / "tmp"))
        EXPECT_EQ(entry.path().filename(), "sandbox") << entry.path();
}

/// The first QR text that `xwd -root` shows within `limit`, and whether the sheet's area it was
/// read from shows more than one colour.
std::optional<std::string> qrOffTheScreen(Screenshots& shots, const FakeDesktopBus& bus,
                                          const AccessibilityClient& reader,
                                          std::chrono::milliseconds limit) {
    std::optional<std::string> text;
    peertest::within(limit, [&] { return (text = qrOnScreen(shots, true)).has_value(); });
    if (!text) {
        ADD_FAILURE() << "no QR code on the screen (xwd -root) within " << limit.count() << " ms: see "
                      << shots.takeRoot("no-qr-code");
    } else if (const auto sheet = placeOf(bus, reader, "zentrova.login.scan-sheet")) {
        EXPECT_TRUE(showsSomething(shots.takeRoot("sheet"), *sheet)) << "the sheet is one colour";
    }
    return text;
}

/// The README's `make run LOCAL_RELAY=1` started: the relay's address it printed, once the
/// application is on the accessibility bus.
std::optional<std::string> readmePathStarted(const OneMachine& machine, const RunLocal& script) {
    std::optional<std::string> relay;
    if (script.pid() <= 0 ||
        !peertest::within(60s, [&] { return (relay = script.relayURL()).has_value(); }) ||
        !peertest::within(60s, [&] { return !machine.bus.accessibleApplications().empty(); })) {
        ADD_FAILURE() << "the README's path did not start:\n" << script.output();
        return std::nullopt;
    }
    return relay;
}

/// The tray's panel opened from its item, "Sign in with your phone" pressed once with `hand`: the QR
/// code the sheet shows on the screen.
/// The panel is opened by one pointer click on the icon in `tray` where one is given.
std::optional<std::string> qrFromTheTraysPanel(Hand hand, const OneMachine& machine,
                                               const AccessibilityClient& reader, Screenshots& shots,
                                               const RunLocal& script, const XEmbedTray* tray = nullptr) {
    if (tray != nullptr) {
        if (!tray->clickIcon()) {
            ADD_FAILURE() << "no icon in the tray:\n" << script.output() << shots.take("no-tray-icon");
            return std::nullopt;
        }
    } else if (!peertest::within(30s, [&] { return !machine.bus.registeredItems().empty(); })) {
        ADD_FAILURE() << "no tray item:\n" << script.output();
        return std::nullopt;
    } else {
        machine.bus.activateItem(machine.bus.registeredItems().front());
    }
    const auto pressed = signInWithThePhone(hand, machine.display, machine.bus, reader, 10s);
    if (!pressed) {
        ADD_FAILURE() << "see " << shots.take("no-sheet");
        return std::nullopt;
    }
    return qrOffTheScreen(shots, machine.bus, reader, leftOf(15s, *pressed));
}

TEST(PhoneSignInIntegrationTest, TheReadmePathSignsInFromThePhoneMirrorsTheSessionTypesTheReplyAndQuits) {
    requireTools();
    OneMachine machine;
    Screenshots shots(machine.display, "readme");
    ClaudeAtTheDesk desk(machine);
    ASSERT_GT(desk.pid, 0) << desk.tmux.capture(desk.pane.id);

    RunLocal script(machine.environment({{"TMUX_TMPDIR", desk.tmux.directory().string()}}),
                    machine.root / "run-local.log");
    const auto relay = readmePathStarted(machine, script);
    ASSERT_TRUE(relay);
    shots.take("started");
    const AccessibilityClient reader(machine.bus.address());

    // The tray's panel, the sign-in card, "Sign in with your phone" clicked with the pointer: a sheet
    // with its QR code.
    const auto qr = qrFromTheTraysPanel(Hand::pointer, machine, reader, shots, script);
    ASSERT_TRUE(qr) << script.output();
    EXPECT_EQ(qr->rfind("pelto://terminal?", 0), 0u) << *qr;

    // The phone approves with its own token; the sheet goes and the dashboard shows, signed in.
    const auto approved = approveWithThePhone(*relay, *qr, phoneToken, phoneSecret);
    ASSERT_EQ(approved.exitCode, 0) << approved.standardOutput << approved.standardError;
    const auto home = machine.localRun / "home";
    ASSERT_TRUE(peertest::within(60s, [&] { return fs::exists(home / "access.key"); })) << script.output();
    const auto dashboard = placeInThePanel(machine.bus, reader, "zentrova.menubar.settings");
    ASSERT_TRUE(dashboard) << script.output() << shownNames(machine.bus, reader);
    EXPECT_TRUE(showsSomething(shots.takeRoot("signed-in"), *dashboard));

    // A second start of the same run finds the first in the run's kept folders and hands over.
    RunLocal second(machine.environment({{"TMUX_TMPDIR", desk.tmux.directory().string()}}),
                    machine.root / "second-run-local.log");
    EXPECT_EQ(second.waitExit(60s), std::optional<int>(0)) << second.output();
    EXPECT_FALSE(script.waitExit(0ms)) << script.output();

    mirrorsTheSessionAndTypesTheReply(machine, *relay, desk, shots, script);
    if (HasFatalFailure())
        return;

    // Quit from the tray menu ends the application, the relay and the display.
    const auto children = peertest::descendants(script.pid());
    ASSERT_TRUE(machine.quitFromTheTrayMenu())
        << ::testing::PrintToString(machine.bus.menuLabels(machine.bus.registeredItems().front()));
    endedInOrder(machine, script, children, desk);
}

/// Where each showing element named `name` is on the screen.
std::vector<AccessibilityClient::Extents>
placesOf(const FakeDesktopBus& bus, const AccessibilityClient& reader, const std::string& name) {
    std::vector<AccessibilityClient::Extents> places;
    try {
        for (const auto& element : reader.showingElements(tops(bus)))
            if (element.name == name)
                if (const auto extents = reader.extents(element); extents && extents->width > 0)
                    places.push_back(*extents);
    } catch (const std::runtime_error&) {
        // Gone between the walk and the question: none counted.
    }
    return places;
}

/// Every QR text on the screen now (`xwd -root`), one a line as zbarimg reads them.
std::vector<std::string> qrCodesOnScreen(Screenshots& shots) {
    std::vector<std::string> codes;
    std::istringstream lines(qrIn(shots.scratchRoot()).value_or(""));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            codes.push_back(line);
    return codes;
}

/// Whether `place`'s centre lies inside one of `areas`.
bool inOneOf(const AccessibilityClient::Extents& place,
             const std::vector<AccessibilityClient::Extents>& areas) {
    return std::any_of(areas.begin(), areas.end(), [&](const AccessibilityClient::Extents& area) {
        return place.centreX() >= area.x && place.centreX() < area.x + area.width &&
               place.centreY() >= area.y && place.centreY() < area.y + area.height;
    });
}

/// A second start of the run, which hands over: the fallback window opens with its sign-in card, and
/// its "Sign in with your phone" (not the panel's, under the panel's sheet when it shows) is clicked
/// once. Every QR code on the screen (`xwd -root`) once the window's sheet shows beside those
/// before it, one a sheet; none when it did not.
std::vector<std::string> codesOnceASecondStartsWindowShowsItsSheet(const OneMachine& machine,
                                                                   const AccessibilityClient& reader,
                                                                   Screenshots& shots) {
    RunLocal second(machine.environment(), machine.root / "second-run-local.log");
    EXPECT_EQ(second.waitExit(60s), std::optional<int>(0)) << second.output();
    std::optional<AccessibilityClient::Extents> entry;
    if (!peertest::within(30s, [&] {
            entry.reset();
            const auto sheets = placesOf(machine.bus, reader, "zentrova.login.scan-sheet");
            for (const auto& place : placesOf(machine.bus, reader, "zentrova.login.scan"))
                if (!inOneOf(place, sheets))
                    entry = place;
            return entry.has_value();
        })) {
        ADD_FAILURE() << "no sign-in card in the window; showing:\n"
                      << shownNames(machine.bus, reader) << shots.takeRoot("no-window-card");
        return {};
    }
    const auto sheetsBefore = placesOf(machine.bus, reader, "zentrova.login.scan-sheet").size();
    machine.display.click(entry->centreX(), entry->centreY());
    std::vector<std::string> codes;
    if (!peertest::within(15s, [&] {
            const auto sheets = placesOf(machine.bus, reader, "zentrova.login.scan-sheet").size();
            codes = qrCodesOnScreen(shots);
            return sheets == sheetsBefore + 1 && codes.size() == sheets;
        })) {
        ADD_FAILURE() << codes.size() << " codes on the screen; see " << shots.takeRoot("window-sheet");
        return {};
    }
    shots.takeRoot("window-sheet");
    return codes;
}

TEST(PhoneSignInIntegrationTest,
     ASecondStartsWindowShowsTheTraysSheetsCodeAndOneApprovalLeavesNoOtherRequest) {
    requireTools();
    OneMachine machine;
    Screenshots shots(machine.display, "two-sheets");
    RunLocal script(machine.environment(), machine.root / "run-local.log");
    const auto relay = readmePathStarted(machine, script);
    ASSERT_TRUE(relay);
    const AccessibilityClient reader(machine.bus.address());
    const auto qr = qrFromTheTraysPanel(Hand::pointer, machine, reader, shots, script);
    ASSERT_TRUE(qr) << script.output();

    // The window's sheet shows the request under way: every code on the screen is the panel's.
    const auto codes = codesOnceASecondStartsWindowShowsItsSheet(machine, reader, shots);
    ASSERT_EQ(codes.size(), 2u);
    for (const auto& code : codes)
        EXPECT_EQ(code, *qr) << "a second request beside the first";

    // The phone approves that one request: signed in once, and every sheet goes.
    const auto approved = approveWithThePhone(*relay, *qr, phoneToken, phoneSecret);
    ASSERT_EQ(approved.exitCode, 0) << approved.standardOutput << approved.standardError;
    ASSERT_TRUE(peertest::within(60s, [&] { return fs::exists(machine.localRun / "home/access.key"); }))
        << script.output();
    EXPECT_TRUE(
        peertest::within(20s, [&] { return !showing(machine.bus, reader, "zentrova.login.scan-sheet"); }))
        << shownNames(machine.bus, reader) << shots.takeRoot("a-sheet-stayed");
    ASSERT_EQ(::kill(script.pid(), SIGTERM), 0);
    EXPECT_EQ(script.waitExit(60s), std::optional<int>(0)) << script.output();
}

TEST(PhoneSignInIntegrationTest, WithoutATrayTheReadmePathSignsInByClicksOnTheFallbackWindowAndQuitsFromIt) {
    requireTools();
    // No status notifier watcher on the bus and no XEmbed tray on the screen.
    OneMachine machine(FakeDesktopBus::Tray::none);
    Screenshots shots(machine.display, "no-tray");
    ClaudeAtTheDesk desk(machine);
    ASSERT_GT(desk.pid, 0) << desk.tmux.capture(desk.pane.id);

    RunLocal script(machine.environment({{"TMUX_TMPDIR", desk.tmux.directory().string()}}),
                    machine.root / "run-local.log");
    const auto relay = readmePathStarted(machine, script);
    ASSERT_TRUE(relay);
    const AccessibilityClient reader(machine.bus.address());

    // The fallback window comes instead of the tray, painted: its setup list, or its card.
    std::optional<AccessibilityClient::Extents> window;
    ASSERT_TRUE(
        peertest::within(60s,
                         [&] {
                             return (window = placeOf(machine.bus, reader, "zentrova.menubar.setup-skip")) ||
                                    (window = placeOf(machine.bus, reader, "zentrova.login.scan"));
                         }))
        << script.output() << shots.take("no-fallback-window");
    EXPECT_TRUE(showsSomething(shots.takeRoot("fallback-window"), *window));

    // "Later", then "Sign in with your phone", each clicked once: one sheet, its QR code on the
    // screen within 5 s of the press.
    const auto pressed = signInWithThePhone(Hand::pointer, machine.display, machine.bus, reader);
    ASSERT_TRUE(pressed) << script.output() << shots.take("no-sheet");
    const auto qr = qrOffTheScreen(shots, machine.bus, reader, leftOf(5s, *pressed));
    ASSERT_TRUE(qr) << script.output();

    // The phone approves; the window shows the signed-in dashboard.
    const auto approved = approveWithThePhone(*relay, *qr, phoneToken, phoneSecret);
    ASSERT_EQ(approved.exitCode, 0) << approved.standardOutput << approved.standardError;
    ASSERT_TRUE(peertest::within(60s, [&] { return fs::exists(machine.localRun / "home/access.key"); }))
        << script.output();
    std::optional<AccessibilityClient::Extents> dashboard;
    ASSERT_TRUE(peertest::within(30s, [&] {
        return (dashboard = placeOf(machine.bus, reader, "zentrova.menubar.settings")).has_value();
    })) << shownNames(machine.bus, reader);
    EXPECT_TRUE(showsSomething(shots.takeRoot("signed-in"), *dashboard));

    mirrorsTheSessionAndTypesTheReply(machine, *relay, desk, shots, script);
    if (HasFatalFailure())
        return;

    // "Quit" on the window's dashboard, clicked: everything ends with status 0.
    const auto children = peertest::descendants(script.pid());
    ASSERT_TRUE(work(Hand::pointer, machine.display, machine.bus, reader, "zentrova.menubar.quit"))
        << shownNames(machine.bus, reader);
    endedInOrder(machine, script, children, desk);
}

TEST(PhoneSignInIntegrationTest, TheOnboardingWindowsPairingStepOpensOneSheetWithItsCodeForOneClick) {
    requireTools();
    OneMachine machine(FakeDesktopBus::Tray::none);
    Screenshots shots(machine.display, "onboarding");
    zentrova::testing::LocalRelay relay;
    // A first start in a home of its own (so not an isolated data home: the onboarding window
    // opens), at the local relay.
    const auto user = machine.root / "user";
    fs::create_directories(user);
    auto env = machine.environment({{"HOME", user.string()},
                                    {"TMPDIR", (machine.root / "tmp").string()},
                                    {"ZENTROVA_SERVER", relay.baseURL()}});
    env.erase("LOCAL_RELAY");
    env.erase("ZENTROVA_LOCAL_RUN");
    fs::create_directories(machine.root / "tmp");
    RunLocal app(env, machine.root / "app.log", {},
                 zentrova::testing::TestEnvironment::buildDir() / "app/zentrova");
    ASSERT_GT(app.pid(), 0);
    ASSERT_TRUE(peertest::within(60s, [&] { return !machine.bus.accessibleApplications().empty(); }))
        << app.output();
    const AccessibilityClient reader(machine.bus.address());

    // Its first step's "Start Pairing", then the pairing step's "Sign in with your phone", once the
    // fallback window beside it shows its setup list (so the onboarding window holds the one card).
    ASSERT_TRUE(setupListShows(machine.bus, reader)) << app.output();
    std::optional<AccessibilityClient::Extents> next;
    ASSERT_TRUE(peertest::within(
        60s,
        [&] {
            return (next = placeOf(machine.bus, reader, "zentrova.menubar.onboarding-next")).has_value();
        }))
        << app.output() << shownNames(machine.bus, reader);
    shots.takeRoot("welcome");
    machine.display.click(next->centreX(), next->centreY());
    ASSERT_TRUE(peertest::within(30s, [&] { return showing(machine.bus, reader, "zentrova.login.scan"); }))
        << shownNames(machine.bus, reader);
    const auto pressed = pressSignIn(Hand::pointer, machine.display, machine.bus, reader, 5s);
    ASSERT_TRUE(pressed) << app.output() << shots.take("no-sheet");
    const auto qr = qrOffTheScreen(shots, machine.bus, reader, leftOf(5s, *pressed));
    ASSERT_TRUE(qr) << app.output();
    EXPECT_EQ(qr->rfind("pelto://terminal?", 0), 0u) << *qr;

    // The sheet's own "Cancel" closes it, and the window under it goes on: the same press opens
    // one sheet again.
    ASSERT_TRUE(work(Hand::pointer, machine.display, machine.bus, reader, "zentrova.login.scan-cancel"));
    EXPECT_TRUE(
        peertest::within(5s, [&] { return !showing(machine.bus, reader, "zentrova.login.scan-sheet"); }));
    ASSERT_TRUE(work(Hand::pointer, machine.display, machine.bus, reader, "zentrova.login.scan"));
    EXPECT_TRUE(
        peertest::within(5s, [&] { return showing(machine.bus, reader, "zentrova.login.scan-sheet"); }));
    EXPECT_EQ(countShowing(machine.bus, reader, "zentrova.login.scan-sheet"), 1u);
    // Escape closes it as well.
    machine.display.pressKey("Escape");
    EXPECT_TRUE(peertest::within(5s, [&] {
        return !showing(machine.bus, reader, "zentrova.login.scan-sheet");
    })) << shots.take("escape");

    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.waitExit(30s), std::optional<int>(0)) << app.output();
}

TEST(PhoneSignInIntegrationTest, APhoneThatRefusesLeavesTheSheetSayingSoAndARetryShowsANewCode) {
    requireTools();
    OneMachine machine;
    Screenshots shots(machine.display, "deny");
    RunLocal script(machine.environment(), machine.root / "run-local.log");
    const auto relay = readmePathStarted(machine, script);
    ASSERT_TRUE(relay);
    const AccessibilityClient reader(machine.bus.address());
    const auto qr = qrFromTheTraysPanel(Hand::accessibility, machine, reader, shots, script);
    ASSERT_TRUE(qr) << script.output();

    const auto denied = approveWithThePhone(*relay, *qr, phoneToken, phoneSecret, true);
    ASSERT_EQ(denied.exitCode, 0) << denied.standardOutput << denied.standardError;
    // The refused request ends the loop with its line and a retry; the computer stays signed out.
    ASSERT_TRUE(peertest::within(60s,
                                 [&] {
                                     return showing(machine.bus, reader, "zentrova.login.scan-error") &&
                                            showing(machine.bus, reader, "zentrova.login.scan-retry");
                                 }))
        << script.output() << shownNames(machine.bus, reader) << shots.take("not-refused");
    shots.take("refused");
    EXPECT_FALSE(fs::exists(machine.localRun / "home/access.key"));
    EXPECT_FALSE(script.waitExit(0ms)) << script.output();

    // The retry starts over with a new request: another code, which the phone can approve.
    ASSERT_TRUE(
        peertest::within(30s, [&] { return press(machine.bus, reader, "zentrova.login.scan-retry"); }));
    std::optional<std::string> again;
    ASSERT_TRUE(peertest::within(60s, [&] {
        again = qrOnScreen(shots, true);
        return again && *again != *qr;
    })) << script.output();
    const auto approved = approveWithThePhone(*relay, *again, phoneToken, phoneSecret);
    EXPECT_EQ(approved.exitCode, 0) << approved.standardOutput << approved.standardError;
    EXPECT_TRUE(peertest::within(60s, [&] { return fs::exists(machine.localRun / "home/access.key"); }))
        << script.output();
    shots.take("signed-in-after-retry");

    ASSERT_TRUE(machine.quitFromTheTrayMenu());
    EXPECT_EQ(script.waitExit(30s), std::optional<int>(0)) << script.output();
}

/// Owns the keychain service's name on a bus and answers nothing, as a keychain waiting on its own
/// unlock prompt does: every call to it waits out the caller's time limit.
class SilentKeychainService {
public:
    explicit SilentKeychainService(const std::string& address) {
        if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
            sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0 ||
            sd_bus_request_name(bus_, "org.freedesktop.secrets", 0) < 0)
            throw std::runtime_error("cannot own the keychain service's name on the test bus");
    }
    SilentKeychainService(const SilentKeychainService&) = delete;
    SilentKeychainService& operator=(const SilentKeychainService&) = delete;
    ~SilentKeychainService() { sd_bus_flush_close_unref(bus_); }

private:
    sd_bus* bus_ = nullptr;
};

/// `make run` on a machine without a desktop: not a test process (so on its built-in relay), a home
/// of its own under `root`. The relay is out of reach for certain in a network namespace of its own
/// (loopback down, no route), where the machine allows one; elsewhere the built-in relay's name does
/// not resolve from a test machine either.
RunLocal offlineMakeRun(const zentrova::testing::XvfbDisplay& display, const FakeDesktopBus& bus,
                        const peertest::BuildTreeFolder& root) {
    auto env = environmentWith(
        {{"DISPLAY", display.name()},
         {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
         {"QT_QPA_PLATFORM", "xcb"},
         {"XDG_RUNTIME_DIR", runtimeFolder(root.path())},
         {"HOME", (root / "user").string()},
         {"ZENTROVA_APP", (zentrova::testing::TestEnvironment::buildDir() / "app/zentrova").string()}});
    env.erase("ZENTROVA_TEST_PROCESS");
    env.erase("LOCAL_RELAY");
    fs::create_directories(root / "user");
    std::vector<std::string> offline;
    if (platform::BoundedCommandProcess::run("/usr/bin/unshare", {"-n", "/bin/true"}, std::nullopt, 20s)
            .exitCode == 0)
        offline = {"/usr/bin/unshare", "-n"};
    return RunLocal(env, root / "run-local.log", offline);
}

TEST(PhoneSignInIntegrationTest,
     WithoutALocalRelayTheSheetDrawsAtOnceAndShowsTheFailureWhateverTheKeychainDoes) {
    requireTools();
    zentrova::testing::XvfbDisplay display;
    FakeDesktopBus bus(true, FakeDesktopBus::Tray::watcher, FakeDesktopBus::Accessibility::on);
    peertest::BuildTreeFolder root("make-run");
    Screenshots shots(display, "make-run");
    RunLocal script = offlineMakeRun(display, bus, root);
    ASSERT_GT(script.pid(), 0);
    ASSERT_TRUE(peertest::within(60s, [&] { return !bus.registeredItems().empty(); })) << script.output();
    const AccessibilityClient reader(bus.address());
    // Once the application runs, the session's keychain service is there but never answers.
    std::optional<SilentKeychainService> keychain(std::in_place, bus.address());
    bus.activateItem(bus.registeredItems().front());

    // The sheet is drawn in its waiting state or already with its outcome, and the main loop goes
    // on answering the screen reader; then the failure shows with its retry, long before a call to
    // the keychain service gives up (25 s).
    const auto pressed = signInWithThePhone(Hand::accessibility, display, bus, reader, 10s);
    ASSERT_TRUE(pressed) << script.output() << shots.take("no-sheet");
    shots.take("sheet");
    ASSERT_TRUE(peertest::within(20s, [&] {
        return showing(bus, reader, "zentrova.login.scan-error") &&
               showing(bus, reader, "zentrova.login.scan-retry");
    })) << script.output();
    const auto shown =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *pressed);
    shots.take("failure");
    ::testing::Test::RecordProperty("failureShownAfterMs", static_cast<int>(shown.count()));
    EXPECT_LT(shown, 15s) << "the keychain's wait reached the sheet";

    // Quitting still works the ordinary way, with status 0 (the keychain's calls end with it).
    keychain.reset();
    ASSERT_EQ(::kill(script.pid(), SIGTERM), 0);
    EXPECT_EQ(script.waitExit(30s), std::optional<int>(0)) << script.output();
}

TEST(PhoneSignInIntegrationTest, WithoutATrayOrAReachableRelayAClickShowsTheFailureAndItsRetryOnTheScreen) {
    requireTools();
    zentrova::testing::XvfbDisplay display;
    FakeDesktopBus bus(true, FakeDesktopBus::Tray::none, FakeDesktopBus::Accessibility::on);
    peertest::BuildTreeFolder root("make-run-no-tray");
    Screenshots shots(display, "make-run-no-tray");
    RunLocal script = offlineMakeRun(display, bus, root);
    ASSERT_GT(script.pid(), 0);
    ASSERT_TRUE(peertest::within(60s, [&] { return !bus.accessibleApplications().empty(); }))
        << script.output();
    const AccessibilityClient reader(bus.address());

    // The fallback window's "Later", then "Sign in with your phone", each clicked once: within 2 s of
    // the press the sheet shows the failure and its retry, and its area on the screen is not blank.
    const auto pressed = signInWithThePhone(Hand::pointer, display, bus, reader, 2s);
    ASSERT_TRUE(pressed) << script.output() << shots.take("no-sheet");
    EXPECT_TRUE(peertest::within(leftOf(2s, *pressed),
                                 [&] {
                                     return showing(bus, reader, "zentrova.login.scan-error") &&
                                            showing(bus, reader, "zentrova.login.scan-retry");
                                 }))
        << script.output() << shownNames(bus, reader);
    const auto sheet = placeOf(bus, reader, "zentrova.login.scan-sheet");
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(showsSomething(shots.takeRoot("failure"), *sheet)) << "the sheet is one colour";

    // The retry, clicked, asks again (and fails again the same way); the sheet's "Cancel" closes it.
    ASSERT_TRUE(work(Hand::pointer, display, bus, reader, "zentrova.login.scan-retry"));
    EXPECT_TRUE(peertest::within(10s, [&] { return showing(bus, reader, "zentrova.login.scan-retry"); }));
    ASSERT_TRUE(work(Hand::pointer, display, bus, reader, "zentrova.login.scan-cancel"));
    EXPECT_TRUE(peertest::within(5s, [&] { return !showing(bus, reader, "zentrova.login.scan-sheet"); }));

    ASSERT_EQ(::kill(script.pid(), SIGTERM), 0);
    EXPECT_EQ(script.waitExit(30s), std::optional<int>(0)) << script.output();
}

/// A walk of the signed-in dashboard by pointer clicks, seen from outside: where the dashboard
/// shows (a tray's panel, reopened from the tray's item when a press closes it, or the fallback
/// window) and what each press must show.
class DashboardWalk {
public:
    /// The titles of the sessions and usage windows, the tray menu's "Open Panel…", "Refresh Now"
    /// and "Settings…" and a question's "Cancel" in the interface's language.
    struct Titles {
        std::string sessions;
        std::string usage;
        std::string openPanelItem;
        std::string refreshItem;
        std::string settingsItem;
        std::string cancel;
    };

    DashboardWalk(const OneMachine& machine, const AccessibilityClient& reader, RunLocal& script,
                  Screenshots& shots, bool tray, Titles titles)
        : machine_(machine)
        , reader_(reader)
        , script_(script)
        , shots_(shots)
        , tray_(tray)
        , titles_(std::move(titles)) {}

    /// One click on the showing control `id` (once it stands still), then `shows` within 10 s; the
    /// application must live on. The control is clicked once.
    void click(const std::string& id, const std::function<bool()>& shows, const std::string& change) {
        ASSERT_TRUE(clickOnce(machine_.display, machine_.bus, reader_, id, 10s))
            << "no " << id << " to click; see " << shots_.take(std::to_string(presses_ + 1) + "-" + id);
        ++presses_;
        std::cout << "click " << presses_ << ": " << id << std::endl;
        const bool shown = peertest::within(10s, shows);
        alive(id);
        ASSERT_TRUE(shown) << "a click on " << id << " did not show " << change << "; showing:\n"
                           << shownNames(machine_.bus, reader_) << "see "
                           << shots_.take(std::to_string(presses_) + "-" + id);
    }

    void alive(const std::string& after) {
        const auto ended = script_.waitExit(0ms);
        ASSERT_FALSE(ended) << "the application ended with status " << ended.value_or(-1) << " after "
                            << after << ":\n"
                            << script_.output();
    }

    bool shows(const std::string& id) const { return showing(machine_.bus, reader_, id); }
    /// Whether the screen holds more than one colour at `place` (a window or page that stays black
    /// or blank is one colour).
    bool painted(const std::optional<AccessibilityClient::Extents>& place) const {
        return place && showsSomething(shots_.scratch(), *place);
    }
    /// The dashboard shows, painted on the screen.
    bool onTheDashboard() const {
        return shows("zentrova.menubar.dashboard") &&
               painted(placeOf(machine_.bus, reader_, "zentrova.menubar.dashboard"));
    }
    /// A page other than the dashboard shows, its back arrow painted on the screen.
    bool onAPage() const {
        return !shows("zentrova.menubar.dashboard") &&
               painted(placeOf(machine_.bus, reader_, "zentrova.menubar.back"));
    }

    /// Back to the dashboard when a press took the panel away with it (the tray's panel closes when a
    /// window opens): the tray item's activation, once, as a click on the icon does.
    void dashboardAgain() {
        if (tray_ && !onTheDashboard()) {
            machine_.bus.activateItem(machine_.bus.registeredItems().front());
            ASSERT_TRUE(peertest::within(10s, [&] { return onTheDashboard(); }))
                << "the tray's panel did not open on its dashboard; showing:\n"
                << shownNames(machine_.bus, reader_);
        }
    }

    /// Ctrl+W on the window just opened, which has the keyboard, closes it (without a window manager
    /// there is no close button): the window it covered is there to click again.
    void closeWithTheKeyboard(const std::string& title) {
        machine_.display.pressKey("ctrl+w");
        ASSERT_TRUE(peertest::within(10s, [&] { return !window(title); }))
            << "Ctrl+W left the window \"" << title << "\" open; showing:\n"
            << shownNames(machine_.bus, reader_);
        alive("Ctrl+W");
    }

    /// The showing window of the application titled `title`, or none.
    std::optional<AccessibilityClient::Element> window(const std::string& title) const {
        try {
            for (const auto& e : reader_.showingElements(tops(machine_.bus)))
                if ((e.role == "frame" || e.role == "window" || e.role == "filler") && e.name == title)
                    return e;
        } catch (const std::runtime_error&) {
        }
        return std::nullopt;
    }

    /// A window of the application titled `title` shows, painted on the screen.
    bool windowShows(const std::string& title) const {
        const auto shown = window(title);
        return shown && painted(reader_.extents(*shown));
    }

    /// Every dashboard button once, each press showing its change: the sessions window, the usage
    /// window, the refreshed dashboard, the send-files page and the settings page (each left by its
    /// back arrow).
    void everyDashboardButton() {
        const std::vector<std::pair<std::string, std::string>> windows{
            {"zentrova.menubar.sessions", titles_.sessions}, {"zentrova.menubar.open-panel", titles_.usage}};
        for (const auto& [id, title] : windows) {
            click(
                id, [&] { return windowShows(title); }, "the window \"" + title + "\"");
            if (::testing::Test::HasFatalFailure())
                return;
            closeWithTheKeyboard(title);
            if (::testing::Test::HasFatalFailure())
                return;
            dashboardAgain();
            if (::testing::Test::HasFatalFailure())
                return;
        }
        click(
            "zentrova.menubar.refresh", [&] { return onTheDashboard(); }, "the dashboard");
        for (const auto* page : {"zentrova.menubar.send-files", "zentrova.menubar.settings"}) {
            if (::testing::Test::HasFatalFailure())
                return;
            click(
                page, [&] { return onAPage(); }, "its page");
            if (::testing::Test::HasFatalFailure())
                return;
            click(
                "zentrova.menubar.back", [&] { return onTheDashboard(); }, "the dashboard");
        }
    }

    /// With the panel open on its dashboard, each of the tray menu's items that work the panel or
    /// open a window, once, as a tray's menu does: "Settings…" shows the settings page in the panel
    /// (left by its back arrow), "Open Panel…" the usage window, "Refresh Now" keeps the dashboard.
    void trayMenuWhileThePanelIsOpen() {
        const auto item = machine_.bus.registeredItems().front();
        const auto choose = [&](const std::string& label, const std::function<bool()>& shows,
                                const std::string& change) {
            ASSERT_TRUE(machine_.bus.clickMenuItem(item, label))
                << "no tray menu item " << label << ": "
                << ::testing::PrintToString(machine_.bus.menuLabels(item));
            ++presses_;
            std::cout << "tray menu " << presses_ << ": " << label << std::endl;
            const bool shown = peertest::within(10s, shows);
            alive(label);
            ASSERT_TRUE(shown) << "the tray menu's " << label << " did not show " << change << "; showing:\n"
                               << shownNames(machine_.bus, reader_);
        };
        choose(
            titles_.settingsItem, [&] { return onAPage(); }, "the settings page");
        if (::testing::Test::HasFatalFailure())
            return;
        click(
            "zentrova.menubar.back", [&] { return onTheDashboard(); }, "the dashboard");
        if (::testing::Test::HasFatalFailure())
            return;
        choose(
            titles_.refreshItem, [&] { return onTheDashboard(); }, "the dashboard");
        if (::testing::Test::HasFatalFailure())
            return;
        choose(
            titles_.openPanelItem, [&] { return windowShows(titles_.usage); }, "the usage window");
        if (::testing::Test::HasFatalFailure())
            return;
        closeWithTheKeyboard(titles_.usage);
        if (::testing::Test::HasFatalFailure())
            return;
        dashboardAgain();
    }

    /// On the devices page, a click on a row's red "Sign Out", found where the screen shows it (a
    /// screen reader hears the row as one element), asks first; the question's "Cancel" leaves the
    /// page as it was.
    void signOutAskedAndCancelled() {
        const auto row = standingStill(10s, [&] { return firstDeviceRow(); });
        ASSERT_TRUE(row) << "no device row stood still on the devices page; showing:\n"
                         << shownNames(machine_.bus, reader_);
        const auto signOut = redIn(*row);
        ASSERT_TRUE(signOut) << "no red Sign Out on the device row; see " << shots_.take("no-sign-out");
        machine_.display.click(signOut->first, signOut->second);
        ++presses_;
        std::cout << "click " << presses_ << ": a device row's Sign Out" << std::endl;
        const bool asked =
            peertest::within(10s, [&] { return painted(placeOf(machine_.bus, reader_, titles_.cancel)); });
        alive("a device row's Sign Out");
        ASSERT_TRUE(asked) << "a click on a device row's Sign Out asked nothing; showing:\n"
                           << shownNames(machine_.bus, reader_) << "see "
                           << shots_.take("sign-out-asked-nothing");
        click(
            titles_.cancel, [&] { return !shows(titles_.cancel) && onAPage() && firstDeviceRow(); },
            "the devices page again");
    }

    int presses() const { return presses_; }

private:
    /// Where the devices page's first row is, or none.
    std::optional<AccessibilityClient::Extents> firstDeviceRow() const {
        try {
            for (const auto& e : reader_.showingElements(tops(machine_.bus)))
                if (e.name.rfind("zentrova.menubar.devices-row-", 0) == 0)
                    return reader_.extents(e);
        } catch (const std::runtime_error&) {
        }
        return std::nullopt;
    }

    /// The centre of what is painted in the system's red within `area` on the screen now, or none.
    std::optional<std::pair<int, int>> redIn(const AccessibilityClient::Extents& area) {
        const auto image = zentrova::testing::XwdImage::read(shots_.scratch());
        int left = area.x + area.width, right = area.x - 1, top = area.y + area.height, bottom = area.y - 1;
        for (int y = area.y; y < area.y + area.height; ++y)
            for (int x = area.x; x < area.x + area.width; ++x) {
                const auto p = image.pixel(x, y);
                const int r = static_cast<int>(p >> 16 & 0xff), g = static_cast<int>(p >> 8 & 0xff),
                          b = static_cast<int>(p & 0xff);
                if (r >= 0xc0 && r - g >= 0x60 && r - b >= 0x60) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        if (right < left)
            return std::nullopt;
        return std::pair{(left + right) / 2, (top + bottom) / 2};
    }

    const OneMachine& machine_;
    const AccessibilityClient& reader_;
    RunLocal& script_;
    Screenshots& shots_;
    bool tray_;
    Titles titles_;
    int presses_ = 0;
};

/// Signed in from the phone on the release build, then every page the dashboard reaches by one press
/// (and the settings' devices and paired phone pages), each left by its back arrow, and after each
/// return every dashboard button once; on the devices page a row's Sign Out asks first, and the
/// question's Cancel leaves it; last the dashboard's Quit.
void walkTheSignedInDashboard(FakeDesktopBus::Tray tray, const std::string& name, const std::string& language,
                              const DashboardWalk::Titles& titles) {
    requireTools();
    ASSERT_TRUE(fs::exists(releaseBuild())) << releaseBuild() << " is missing: make build-release";
    OneMachine machine(tray);
    Screenshots shots(machine.display, name);
    RunLocal script(machine.environment({{"ZENTROVA_APP", releaseBuild().string()}, {"LANGUAGE", language}}),
                    machine.root / "run-local.log");
    const auto relay = readmePathStarted(machine, script);
    ASSERT_TRUE(relay);
    const AccessibilityClient reader(machine.bus.address());
    const bool withTray = tray != FakeDesktopBus::Tray::none;

    std::optional<std::string> qr;
    if (withTray) {
        qr = qrFromTheTraysPanel(Hand::pointer, machine, reader, shots, script);
    } else {
        const auto pressed = signInWithThePhone(Hand::pointer, machine.display, machine.bus, reader);
        ASSERT_TRUE(pressed) << script.output() << shots.take("no-sheet");
        qr = qrOffTheScreen(shots, machine.bus, reader, leftOf(5s, *pressed));
    }
    ASSERT_TRUE(qr) << script.output();
    const auto approved = approveWithThePhone(*relay, *qr, phoneToken, phoneSecret);
    ASSERT_EQ(approved.exitCode, 0) << approved.standardOutput << approved.standardError;
    ASSERT_TRUE(peertest::within(60s, [&] { return fs::exists(machine.localRun / "home/access.key"); }))
        << script.output();
    if (withTray)
        ASSERT_TRUE(placeInThePanel(machine.bus, reader, "zentrova.menubar.settings")) << script.output();
    else
        ASSERT_TRUE(peertest::within(30s, [&] {
            return showing(machine.bus, reader, "zentrova.menubar.settings");
        })) << shownNames(machine.bus, reader);
    shots.take("dashboard");

    DashboardWalk walk(machine, reader, script, shots, withTray, titles);
    const auto back = [&] { return walk.onTheDashboard(); };
    const auto page = [&] { return walk.onAPage(); };
    // Each way out and back, then every button of the dashboard it came back to.
    const std::vector<std::vector<std::string>> ways{
        {"zentrova.menubar.settings"},
        {"zentrova.menubar.settings", "zentrova.menubar.row.devices"},
        {"zentrova.menubar.settings", "zentrova.menubar.row.bound"},
        {"zentrova.menubar.send-files"},
    };
    for (const auto& way : ways) {
        for (const auto& step : way) {
            walk.click(step, page, "a page");
            if (::testing::Test::HasFatalFailure())
                return;
        }
        if (way.back() == "zentrova.menubar.row.devices") {
            walk.signOutAskedAndCancelled();
            if (::testing::Test::HasFatalFailure())
                return;
        }
        for (std::size_t i = 0; i < way.size(); ++i) {
            walk.click("zentrova.menubar.back",
                       i + 1 == way.size() ? std::function<bool()>(back) : std::function<bool()>(page),
                       "the page before");
            if (::testing::Test::HasFatalFailure())
                return;
        }
        walk.everyDashboardButton();
        if (::testing::Test::HasFatalFailure())
            return;
    }
    if (withTray) {
        walk.trayMenuWhileThePanelIsOpen();
        if (::testing::Test::HasFatalFailure())
            return;
    }
    shots.take("walked");
    ::testing::Test::RecordProperty("clicks", walk.presses());

    // The dashboard's own Quit ends everything with status 0.
    ASSERT_TRUE(work(Hand::pointer, machine.display, machine.bus, reader, "zentrova.menubar.quit"));
    EXPECT_EQ(script.waitExit(30s), std::optional<int>(0)) << script.output();
}

TEST(PhoneSignInIntegrationTest, EveryPageAndDashboardButtonOfTheTraysPanelByClicksOnTheReleaseBuild) {
    walkTheSignedInDashboard(FakeDesktopBus::Tray::watcher, "walk-tray", "en",
                             {"Sessions", "Usage", "Open Panel…", "Refresh Now", "Settings…", "Cancel"});
}

TEST(PhoneSignInIntegrationTest,
     EveryPageAndDashboardButtonOfTheTraysPanelInChineseByClicksOnTheReleaseBuild) {
    walkTheSignedInDashboard(FakeDesktopBus::Tray::watcher, "walk-tray-zh", "zh_CN",
                             {"会话", "用量", "打开面板…", "立即刷新", "设置…", "取消"});
}

TEST(PhoneSignInIntegrationTest, EveryPageAndDashboardButtonOfTheFallbackWindowByClicksOnTheReleaseBuild) {
    walkTheSignedInDashboard(FakeDesktopBus::Tray::none, "walk-no-tray", "en",
                             {"Sessions", "Usage", "Open Panel…", "Refresh Now", "Settings…", "Cancel"});
}

/// Send Files › "click to choose" on the tray's panel opens Qt's file chooser over the panel; a second
/// start then, without a window manager, shows the fallback window and leaves the chooser above it,
/// which one click on its Cancel answers.
TEST(PhoneSignInIntegrationTest,
     ASecondStartWithTheFileChooserOverTheTraysPanelLeavesTheChooserOnTopAndAnswering) {
    requireTools();
    ASSERT_TRUE(fs::exists(releaseBuild())) << releaseBuild() << " is missing: make build-release";
    OneMachine machine(FakeDesktopBus::Tray::watcher);
    Screenshots shots(machine.display, "chooser-over-the-panel");
    RunLocal script = releaseRun(machine);
    const auto relay = readmePathStarted(machine, script);
    ASSERT_TRUE(relay);
    const AccessibilityClient reader(machine.bus.address());
    const auto qr = qrFromTheTraysPanel(Hand::pointer, machine, reader, shots, script);
    ASSERT_TRUE(qr) << script.output();
    const auto approved = approveWithThePhone(*relay, *qr, phoneToken, phoneSecret);
    ASSERT_EQ(approved.exitCode, 0) << approved.standardOutput << approved.standardError;
    ASSERT_TRUE(peertest::within(60s, [&] { return fs::exists(machine.localRun / "home/access.key"); }))
        << script.output();
    ASSERT_TRUE(placeInThePanel(machine.bus, reader, "zentrova.menubar.settings")) << script.output();

    const std::string chooserTitle = "Choose files to send to the phone (up to 25 MB each, at most " +
                                     std::to_string(kit::TerminalAttachmentRules::maxCount) + " at a time)";
    // Where the chooser and the fallback window lie in the X server's stacking order, bottom first.
    const auto stackOf = [&](const std::string& title, bool transient) -> std::optional<std::size_t> {
        const auto stack = zentrova::testing::stackedWindows(machine.display.name());
        for (std::size_t i = 0; i < stack.size(); ++i)
            if (stack[i].viewable && stack[i].title == title && (stack[i].transientFor != 0) == transient)
                return i;
        return std::nullopt;
    };
    DashboardWalk walk(machine, reader, script, shots, true,
                       {"Sessions", "Usage", "Open Panel…", "Refresh Now", "Settings…", "Cancel"});
    walk.click(
        "zentrova.menubar.send-files", [&] { return walk.onAPage(); }, "its page");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    walk.click(
        "zentrova.menubar.sendfiles.zone", [&] { return stackOf(chooserTitle, true).has_value(); },
        "the file chooser");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    pid_t application = -1;
    for (pid_t child : peertest::descendants(script.pid()))
        if (fileText("/proc/" + std::to_string(child) + "/comm") == "zentrova\n")
            application = child;
    ASSERT_GT(application, 0) << script.output();
    RunLocal second(zentrova::testing::nulSeparatedEnvironment(
                        fileText("/proc/" + std::to_string(application) + "/environ")),
                    machine.root / "second-start.log", {}, releaseBuild());
    EXPECT_EQ(second.waitExit(60s), std::optional<int>(0)) << second.output();
    std::optional<std::size_t> chooser;
    std::optional<std::size_t> window;
    EXPECT_TRUE(peertest::within(10s,
                                 [&] {
                                     chooser = stackOf(chooserTitle, true);
                                     window = stackOf("Zentrova", false);
                                     return chooser && window && *chooser > *window;
                                 }))
        << "the chooser at " << chooser.value_or(0) << ", the window at " << window.value_or(0) << "; see "
        << shots.take("second-start");

    // One click on the chooser's Cancel, where the screen reader says it is, answers it.
    ASSERT_TRUE(clickOnce(machine.display, machine.bus, reader, "Cancel", 10s));
    EXPECT_TRUE(peertest::within(10s, [&] { return !stackOf(chooserTitle, true); }))
        << "the click on Cancel did not reach the chooser; see " << shots.take("cancel");
    walk.alive("the chooser's Cancel");
    ASSERT_EQ(::kill(script.pid(), SIGTERM), 0);
    EXPECT_EQ(script.waitExit(60s), std::optional<int>(0)) << script.output();
}

/// How often the application has asked the relay about a sign-in request so far (POST
/// /v1/auth/request: a new request and every poll of one), read off the relay's journal.
std::size_t signInRequestsAsked(const std::string& relay) {
    const auto read = platform::BoundedCommandProcess::run(
        "/usr/bin/curl", {"-s", relay + "/__relay/journal"}, std::map<std::string, std::string>{}, 20s);
    const auto journal = Json::parse(read.standardOutput, nullptr, false);
    EXPECT_TRUE(journal.is_object() && journal.contains("requests")) << read.standardOutput;
    if (!journal.is_object() || !journal.contains("requests"))
        return 0;
    return static_cast<std::size_t>(
        std::count_if(journal["requests"].begin(), journal["requests"].end(),
                      [](const Json& request) { return request.value("path", "") == "/v1/auth/request"; }));
}

/// How the tray panel's sign-in sheet leaves the screen, and whether the sheet of a second start's
/// window is cancelled after it.
struct SheetExit {
    enum class Panel { escape, hiddenByItsTrayIcon, staysOnScreen };
    const char* name;
    Panel panel;
    bool windowsCancel;
};

void PrintTo(const SheetExit& exit, std::ostream* out) {
    *out << exit.name;
}

class PhoneSignInSheetExitIntegrationTest : public ::testing::TestWithParam<SheetExit> {};

// A sign-in code the user dismissed must be dead: nothing polls its request, and the phone's approval
// of any code that was shown leaves this computer signed out, as the screen says. While the panel's
// sheet still shows the request, the window's "Cancel" leaves it alive. On the release build, with
// real keys and clicks; the phone's own answer says success either way.
TEST_P(PhoneSignInSheetExitIntegrationTest, OnTheReleaseBuild) {
    const SheetExit& exit = GetParam();
    requireTools();
    ASSERT_TRUE(fs::exists(releaseBuild())) << releaseBuild() << " is missing: make build-release";
    ASSERT_TRUE(fs::exists("/usr/bin/trayer")) << "trayer is missing: run scripts/install-deps";
    // The icon in an XEmbed tray, clicked with the pointer.
    OneMachine machine(FakeDesktopBus::Tray::none);
    const XEmbedTray tray(machine.display);
    Screenshots shots(machine.display, std::string("sheet-exit-") + exit.name);
    RunLocal script = releaseRun(machine);
    const auto relay = readmePathStarted(machine, script);
    ASSERT_TRUE(relay);
    const AccessibilityClient reader(machine.bus.address());
    const auto panelCode = qrFromTheTraysPanel(Hand::pointer, machine, reader, shots, script, &tray);
    ASSERT_TRUE(panelCode) << script.output();
    std::set<std::string> shown{*panelCode};

    using Panel = SheetExit::Panel;
    if (exit.panel == Panel::escape) {
        machine.display.pressKey("Escape");
        ASSERT_TRUE(peertest::within(5s,
                                     [&] {
                                         return !showing(machine.bus, reader, "zentrova.login.scan-sheet") &&
                                                showing(machine.bus, reader, "zentrova.login.scan");
                                     }))
            << "the sheet stayed after Escape; see " << shots.take("escape");
    } else if (exit.panel == Panel::hiddenByItsTrayIcon) {
        ASSERT_TRUE(tray.clickIcon());
        ASSERT_TRUE(peertest::within(5s, [&] { return !aWindowShows(machine.bus, reader); }))
            << "the panel stayed after a click on its tray icon; showing:\n"
            << shownNames(machine.bus, reader);
    }
    shots.takeRoot("panel-sheet-left");

    if (exit.windowsCancel) {
        const auto cancelsBefore = placesOf(machine.bus, reader, "zentrova.login.scan-cancel");
        const auto codes = codesOnceASecondStartsWindowShowsItsSheet(machine, reader, shots);
        ASSERT_FALSE(codes.empty());
        shown.insert(codes.begin(), codes.end());
        if (exit.panel == Panel::staysOnScreen)
            EXPECT_EQ(shown.size(), 1u) << "the window's sheet shows the panel's request";
        else
            EXPECT_EQ(shown.size(), 2u) << "the panel's request outlived its sheet";
        // The window's sheet's "Cancel": the one that was not on the screen before it.
        std::optional<AccessibilityClient::Extents> cancel;
        for (const auto& place : placesOf(machine.bus, reader, "zentrova.login.scan-cancel"))
            if (!inOneOf(place, cancelsBefore))
                cancel = place;
        ASSERT_TRUE(cancel) << shownNames(machine.bus, reader);
        machine.display.click(cancel->centreX(), cancel->centreY());
        ASSERT_TRUE(
            peertest::within(5s,
                             [&] {
                                 return placesOf(machine.bus, reader, "zentrova.login.scan-sheet").size() ==
                                        cancelsBefore.size();
                             }))
            << "the window's sheet stayed after its Cancel; see " << shots.takeRoot("window-cancel");
    }

    // A poll already on its way lands; then the relay hears of sign-in requests only while a sheet
    // on the screen shows one.
    const bool alive = exit.panel == Panel::staysOnScreen;
    std::this_thread::sleep_for(2s);
    const auto asked = signInRequestsAsked(*relay);
    std::this_thread::sleep_for(5s);
    if (alive)
        EXPECT_GT(signInRequestsAsked(*relay), asked) << "the panel's sheet shows a request nobody polls";
    else
        EXPECT_EQ(signInRequestsAsked(*relay), asked) << "a request polled with no sheet on the screen";

    // The phone approves every code the screen showed.
    for (const auto& code : shown) {
        const auto approved = approveWithThePhone(*relay, code, phoneToken, phoneSecret);
        EXPECT_EQ(approved.exitCode, 0) << approved.standardOutput << approved.standardError;
    }
    if (alive) {
        ASSERT_TRUE(peertest::within(60s, [&] { return fs::exists(machine.localRun / "home/access.key"); }))
            << script.output();
        const auto dashboard = placeInThePanel(machine.bus, reader, "zentrova.menubar.settings");
        ASSERT_TRUE(dashboard) << shownNames(machine.bus, reader);
        EXPECT_TRUE(showsSomething(shots.takeRoot("signed-in"), *dashboard));
    } else {
        // Signed out, as the screen shows: the sign-in card, and no dashboard, however long one waits.
        EXPECT_FALSE(peertest::within(10s,
                                      [&] {
                                          return showing(machine.bus, reader, "zentrova.menubar.settings") ||
                                                 fs::exists(machine.localRun / "home/access.key");
                                      }))
            << "a dismissed code signed this computer in; see " << shots.takeRoot("signed-in");
        // The panel after Escape, or the second start's window after its Cancel, shows the card.
        std::optional<AccessibilityClient::Extents> card;
        EXPECT_TRUE(peertest::within(20s, [&] {
            return (card = placeOf(machine.bus, reader, "zentrova.login.scan")).has_value();
        })) << shownNames(machine.bus, reader);
        if (card) {
            EXPECT_TRUE(showsSomething(shots.takeRoot("signed-out"), *card));
        }
        EXPECT_FALSE(showing(machine.bus, reader, "zentrova.menubar.settings"));
    }
    ASSERT_EQ(::kill(script.pid(), SIGTERM), 0);
    EXPECT_EQ(script.waitExit(60s), std::optional<int>(0)) << script.output();
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayOut, PhoneSignInSheetExitIntegrationTest,
    ::testing::Values(SheetExit{"EscapeOnThePanelsSheet", SheetExit::Panel::escape, false},
                      SheetExit{"ThePanelHiddenByItsTrayIconThenTheWindowsCancel",
                                SheetExit::Panel::hiddenByItsTrayIcon, true},
                      SheetExit{"ThePanelsSheetOnScreenAndTheWindowsCancel", SheetExit::Panel::staysOnScreen,
                                true}),
    [](const ::testing::TestParamInfo<SheetExit>& info) { return std::string(info.param.name); });

} // namespace
} // namespace zentrova::app::phone_sign_in
