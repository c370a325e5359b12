// The real `zentrova` binary signed in at the local relay with written credentials, seen only from
// outside: a second device of the account (testing/relay/mirror-reader.js) reading a transcript
// line the mirror sent, the test phone (testing/relay/phone-terminal.js) opening the inject
// capability and sealing a reply into the session's inbox, which the application types into the
// fake agent's tmux pane and acknowledges; the usage snapshot another device opens
// (testing/relay/usage-writer.js), priced from a local price list; a file put in the phone inbox of
// the home data directory announced on the desktop's notification server; and the user's sign-out
// in the tray's panel, worked through the accessibility bus as a screen reader works it, which
// withdraws the usage snapshot and purges the mirrored copies. And a test that fails, or is killed
// at a time-out, once its application has started the daemon: nothing it started runs on, and its
// private folders, once removed, are not made again.
//
// The data home is a folder of the build tree, not a temporary one: the inbox scan passes over
// temporary folders by design, so a home under the test's TMPDIR would never be announced.

#include "app/Sessions/ProcessTableInspector.hpp"
#include "app/UI/Kit/PanelConfirm.hpp"
#include "app/tests/AccountPeerSupport.hpp"
#include "kit/Inject/TerminalInject.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "platform/Base64.hpp"
#include "platform/Json.hpp"
#include "platform/process/ProcessHandle.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/process/Spawn.hpp"
#include "testing/AccessibilityClient.hpp"
#include "testing/ChildTestRun.hpp"
#include "testing/FakeDesktopBus.hpp"
#include "testing/FakeLogind.hpp"
#include "testing/LocalHttpServer.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/TestProcessReaper.hpp"
#include "testing/TmuxServer.hpp"
#include "testing/XvfbDisplay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Json;
using zentrova::testing::fileText;

/// The signed-in application of one test and the outside world it talks to.
class SignedInDesk {
public:
    static constexpr const char* token = "tok-desk";
    static constexpr const char* machineId = "m-desk";
    /// The account's master secret as access.key holds it (Base64 of these 32 bytes).
    static constexpr const char* secretText = "0123456789abcdef0123456789abcdef";

    explicit SignedInDesk(
        zentrova::testing::FakeDesktopBus::Tray tray = zentrova::testing::FakeDesktopBus::Tray::none,
        zentrova::testing::FakeDesktopBus::Accessibility accessibility =
            zentrova::testing::FakeDesktopBus::Accessibility::off)
        : bus(true, tray, accessibility) {
        fs::create_directories(home);
        const auto secret = platform::Base64::encode(secretBytes());
        peertest::writeOwnerOnly(home / "access.key", Json{{"token", token}, {"secret", secret}}.dump());
        peertest::writeOwnerOnly(home / "settings.json",
                                 Json{{"serverUrl", relay.baseURL()}, {"machineId", machineId}}.dump());
        fs::permissions(runtime_.path(), fs::perms::owner_all);
        prices.route("/prices.json",
                     {200, Json{{"claude-sonnet-4-5",
                                 {{"input_cost_per_token", 0.000003}, {"output_cost_per_token", 0.000015}}}}
                               .dump()});
    }
    SignedInDesk(const SignedInDesk&) = delete;
    SignedInDesk& operator=(const SignedInDesk&) = delete;
    ~SignedInDesk() {
        if (pid_ > 0 && !exited_) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    fs::path userHome() const { return root.path() / "user"; }
    fs::path folder(const std::string& name) const {
        fs::create_directories(root.path() / name);
        return root.path() / name;
    }
    static platform::Bytes secretBytes() {
        const std::string text = secretText;
        return platform::Bytes(text.begin(), text.end());
    }

    /// Starts the application (in a process group of its own) with `defaults` added to its user
    /// defaults and `variables` to its environment; `prelude` runs in its start script first.
    void start(Json defaults, const std::map<std::string, std::string>& variables = {},
               const std::string& prelude = {}) {
        defaults["usagePriceListURL"] = prices.baseURL() + "/prices.json";
        std::map<std::string, std::string> env{{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                               {"XDG_RUNTIME_DIR", runtime_.path().string()},
                                               {"HOME", userHome().string()},
                                               {"ZENTROVA_HOME_DIR", "~/.zentrova"},
                                               {"ZENTROVA_SERVER", relay.baseURL()}};
        for (const auto& [k, v] : variables)
            env[k] = v;
        pid_ = peertest::startApplication(root.path(), defaults, env, prelude);
        ASSERT_GT(pid_, 0);
    }

    /// The application's process (and the name of its sandbox's home, "zentrova-test-home-<pid>").
    pid_t pid() const { return pid_; }
    /// The runtime folder the application is given, where a second start finds the running one (a
    /// test process meets another instance only in a temporary folder).
    const fs::path& runtime() const { return runtime_.path(); }

    std::string log() const { return fileText(root.path() / "app.log"); }

    /// True once the application has ended (its status collected).
    bool exited() {
        int raw = 0;
        if (!exited_ && pid_ > 0 && ::waitpid(pid_, &raw, WNOHANG) == pid_)
            exited_ = true;
        return exited_;
    }

    /// SIGTERM, then the exit status within 25 s.
    std::optional<int> stop() {
        if (pid_ <= 0)
            return std::nullopt;
        ::kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + 25s;
        while (std::chrono::steady_clock::now() < deadline) {
            int raw = 0;
            if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    zentrova::testing::LocalRelay relay;
    zentrova::testing::LocalHttpServer prices;
    zentrova::testing::FakeDesktopBus bus;
    peertest::BuildTreeFolder root{"desk"};
    fs::path home = root / "user/.zentrova";
    peertest::AccountPeer peer{relay.baseURL(), token, secretBytes(), machineId, root / "peer"};

private:
    zentrova::testing::TempDir runtime_{"desk-run"};
    pid_t pid_ = -1;
    bool exited_ = false;
};

/// A Claude Code transcript line.
std::string deskLine(const std::string& type, const std::string& uuid, const fs::path& cwd,
                     const std::string& text) {
    if (type == "user")
        return peertest::claudeUserLine(uuid, cwd, text);
    return Json{{"type", "assistant"},
                {"uuid", uuid},
                {"cwd", cwd.string()},
                {"message",
                 {{"model", "claude-sonnet-4-5"},
                  {"stop_reason", "end_turn"},
                  {"usage", {{"input_tokens", 1200}, {"output_tokens", 300}}},
                  {"content", Json::array({{{"type", "text"}, {"text", text}}})}}}}
        .dump();
}

/// The single mirror session at the relay, once there is one.
std::optional<std::string> deskMirroredSession(const SignedInDesk& desk) {
    const auto [status, body] = desk.peer.call("GET", "/v2/sessions");
    if (status != 200)
        return std::nullopt;
    const auto listing = Json::parse(body, nullptr, false);
    if (!listing.is_object() || !listing.contains("sessions") || listing["sessions"].size() != 1)
        return std::nullopt;
    return listing["sessions"][0].value("id", "");
}

/// The width and height of what is drawn (alpha above zero) in the item's largest pixmap.
std::pair<int, int> deskDrawnExtent(const zentrova::testing::FakeDesktopBus::TrayItem& item) {
    std::size_t largest = item.iconPixmaps.size();
    for (std::size_t i = 0; i < item.iconPixmaps.size(); ++i)
        if (largest == item.iconPixmaps.size() || item.iconPixmaps[i].first > item.iconPixmaps[largest].first)
            largest = i;
    if (largest == item.iconPixmaps.size() || largest >= item.iconPixmapBytes.size())
        return {0, 0};
    const auto [width, height] = item.iconPixmaps[largest];
    const auto& bytes = item.iconPixmapBytes[largest];
    if (bytes.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return {0, 0};
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (bytes[(static_cast<std::size_t>(y) * width + x) * 4] != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? std::pair{0, 0} : std::pair{right - left + 1, bottom - top + 1};
}

/// Where a screen reader looks for the application's elements: the roots the registry got and
/// everything announced as shown since (the tray's panel is a popup, which no root lists).
std::vector<zentrova::testing::FakeDesktopBus::AccessibleObject> deskTops(const SignedInDesk& desk) {
    auto tops = desk.bus.accessibleApplications();
    const auto shown = desk.bus.shownAccessibles();
    tops.insert(tops.end(), shown.begin(), shown.end());
    return tops;
}

/// Presses the showing element named `name` (of `role`, when given) as assistive technology does,
/// as soon as it is there; false when none could be pressed within 30 s.
bool deskPress(const SignedInDesk& desk, const zentrova::testing::AccessibilityClient& reader,
               const std::string& name, const std::string& role = {}) {
    return peertest::within(30s, [&] {
        const auto element = reader.find(deskTops(desk), name, role);
        if (!element)
            return false;
        try {
            reader.act(*element, "Press");
            return true;
        } catch (const std::runtime_error&) {
            // Gone between the walk and the press (a page leaving): looked for again.
            return false;
        }
    });
}

/// The fake agent running as claude in a pane of a private tmux server (which the application finds
/// under the TMUX_TMPDIR it is given), registered as a running Claude Code session with its
/// transcript of a question and its answer.
struct DeskAgent {
    static constexpr const char* claudeId = "5d1f7a20-2222-4333-8444-955566667777";
    fs::path project;
    fs::path submits;
    zentrova::testing::TmuxServer::Pane pane;

    DeskAgent(SignedInDesk& desk, zentrova::testing::TmuxServer& tmux)
        : project(desk.folder("Project"))
        , submits(desk.folder("agent") / "submits") {
        const auto bin = desk.folder("bin");
        const auto [startedPane, pid] = peertest::startFakeClaude(tmux, bin, project, submits);
        pane = startedPane;
        EXPECT_GT(pid, 0) << tmux.capture(pane.id);
        if (pid <= 0)
            return;
        const std::optional<int> agentPid = pid;
        const auto started = platform::ProcessTable::startTime(*platform::ProcessTable::entry(*agentPid));
        EXPECT_TRUE(started);
        if (!started)
            return;
        const auto sessions = desk.userHome() / ".claude/sessions";
        fs::create_directories(sessions);
        std::ofstream(sessions / (std::to_string(*agentPid) + ".json")) << Json{
            {"pid", *agentPid},
            {"sessionId", claudeId},
            {"cwd", project.string()},
            {"procStart", ProcessTableInspector::lstart(*started)},
            {"status", "idle"}}.dump();
        peertest::appendClaudeTranscript(desk.userHome(), claudeId, project,
                                         {deskLine("user", "u-1", project, "first question"),
                                          deskLine("assistant", "a-1", project, "first answer")});
    }
    static std::string keyId() { return kit::MirrorSessionWriter::nativeKeyId(std::nullopt, claudeId); }
};

/// Seals a reply of the phone into the relay session's inbox, after whatever it holds; the relay's
/// status of the write.
int deskSendReply(const SignedInDesk& desk, const std::string& relaySession, const std::string& id,
                  const std::string& text) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const Json request = {{"id", id}, {"kind", "send"}, {"text", text}, {"createdAt", now}};
    const auto sealed =
        desk.peer
            .phone(
                {{"seal", Json::array({{{"v", 1}, {"watchAt", now}, {"requests", Json::array({request})}}})}},
                DeskAgent::keyId())["sealed"][0]
            .get<std::string>();
    const auto inboxKey = kit::TerminalInject::inboxKey(relaySession);
    const auto current = desk.peer.entry(inboxKey);
    return desk.peer
        .call("POST", "/v1/kv",
              Json{{"mutations",
                    Json::array({{{"key", inboxKey},
                                  {"value", sealed},
                                  {"version", current.is_object() ? current.value("version", -1) : -1}}})}}
                  .dump())
        .first;
}

/// The answer the computer published for the phone's request `id`, as "result" or "result:reason";
/// empty while there is none.
std::string deskAnswer(const SignedInDesk& desk, const std::string& relaySession, const std::string& id) {
    const auto doc = desk.peer.entry(kit::TerminalInject::statusKey(relaySession));
    if (!doc.is_object())
        return {};
    const auto opened =
        desk.peer.phone({{"open", Json::array({{{"family", "session"}, {"value", doc["value"]}}})}},
                        DeskAgent::keyId())["opened"][0];
    if (!opened.is_object() || !opened.contains("acks"))
        return {};
    for (const auto& ack : opened["acks"])
        if (ack.value("id", "") == id) {
            const auto reason = ack.value("reason", "");
            return ack.value("result", "") + (reason.empty() ? "" : ":" + reason);
        }
    return {};
}

TEST(SignedInApplicationIntegrationTest,
     TheMirroredLineAndThePhonesReplyGoThroughAndTheSignOutInThePanelWithdrawsThem) {
    ASSERT_TRUE(zentrova::testing::TmuxServer::binary()) << "tmux is missing: run scripts/install-deps";
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb")) << "Xvfb is missing (package xvfb): run scripts/install-deps";
    // The login manager's stand-in on a private system bus, which the application inherits.
    zentrova::testing::FakeLogind logind;
    // A desktop with a tray and a screen reader running: the sign-out is done in the tray's panel
    // through the accessibility bus, as assistive technology does it.
    zentrova::testing::XvfbDisplay display;
    SignedInDesk desk(zentrova::testing::FakeDesktopBus::Tray::watcher,
                      zentrova::testing::FakeDesktopBus::Accessibility::on);
    zentrova::testing::TmuxServer tmux;
    const DeskAgent agent(desk, tmux);
    const auto& project = agent.project;
    const auto& submits = agent.submits;
    const auto& pane = agent.pane;
    const std::string claudeId = DeskAgent::claudeId;

    // Typing from the phone is switched on and consented in the defaults.
    desk.start(Json{{"terminalInjectEnabled", true}, {"terminalInjectConsented", true}},
               {{"TMUX_TMPDIR", tmux.directory().string()},
                {"QT_QPA_PLATFORM", "xcb"},
                {"DISPLAY", display.name()}});

    // The mirror sends the transcript; a line appended later follows it, in order and once.
    std::optional<std::string> relaySession;
    ASSERT_TRUE(peertest::within(90s, [&] { return (relaySession = deskMirroredSession(desk)).has_value(); }))
        << desk.log();
    const auto keyId = kit::MirrorSessionWriter::nativeKeyId(std::nullopt, claudeId);
    ASSERT_TRUE(peertest::within(60s, [&] {
        return peertest::mirroredTexts(desk.peer.readMirrored(*relaySession, keyId)).size() >= 2;
    })) << desk.log();
    peertest::appendClaudeTranscript(desk.userHome(), claudeId, project,
                                     {deskLine("user", "u-2", project, "a line from the desk")});
    std::vector<std::string> texts;
    ASSERT_TRUE(peertest::within(60s, [&] {
        texts = peertest::mirroredTexts(desk.peer.readMirrored(*relaySession, keyId));
        return texts.size() >= 3;
    })) << desk.log();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "first question");
    EXPECT_NE(texts[1].find("first answer"), std::string::npos) << texts[1];
    EXPECT_EQ(texts[2], "a line from the desk");

    // The phone opens the inject capability the application publishes for this computer.
    Json capability;
    ASSERT_TRUE(peertest::within(60s, [&] {
        capability =
            desk.peer.openAccountDocument(kit::TerminalInject::capabilityKey(SignedInDesk::machineId));
        return capability.is_object();
    })) << desk.log();
    EXPECT_EQ(capability.value("enabled", false), true) << capability.dump();

    // A reply the phone seals into the session's inbox is typed into the pane once and acknowledged.
    ASSERT_EQ(deskSendReply(desk, *relaySession, "r-desk-1", "hello from the phone"), 200);
    ASSERT_TRUE(peertest::within(60s, [&] { return fileText(submits) == "hello from the phone\n"; }))
        << fileText(submits) << "\n"
        << tmux.capture(pane.id) << "\n"
        << desk.log();
    std::string answer;
    ASSERT_TRUE(peertest::within(30s, [&] {
        return (answer = deskAnswer(desk, *relaySession, "r-desk-1")) == "sent";
    })) << answer;
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(fileText(submits), "hello from the phone\n") << "typed once";

    // While the agent's session runs, the computer is kept awake: the login manager handed out the
    // application's inhibitor lock (after the delay lock it holds for its sleep notices).
    std::vector<std::string> locks;
    const auto lockDeadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < lockDeadline &&
           std::find(locks.begin(), locks.end(),
                     "inhibit block idle:sleep Zentrova: Zentrova: agent session running") == locks.end())
        if (auto line = logind.nextEvent(2s))
            locks.push_back(*line);
    EXPECT_NE(std::find(locks.begin(), locks.end(),
                        "inhibit block idle:sleep Zentrova: Zentrova: agent session running"),
              locks.end())
        << ::testing::PrintToString(locks);

    // Another device reads the usage snapshot the application published for this computer.
    ASSERT_TRUE(peertest::within(120s, [&] { return desk.peer.usageSnapshot().is_object(); })) << desk.log();

    // The user unbinds this computer in the tray's panel: the panel, the settings (past the setup
    // screen where this machine has no agent of its own on the path), the advanced page, the unbind
    // row and the confirmation's button.
    ASSERT_TRUE(peertest::within(30s, [&] { return !desk.bus.registeredItems().empty(); })) << desk.log();
    ASSERT_TRUE(peertest::within(30s, [&] { return !desk.bus.accessibleApplications().empty(); }))
        << "the application never embedded itself in the accessibility registry\n"
        << desk.log();
    const zentrova::testing::AccessibilityClient reader(desk.bus.address());
    desk.bus.activateItem(desk.bus.registeredItems().front());
    ASSERT_TRUE(peertest::within(30s, [&] {
        const auto tops = deskTops(desk);
        if (reader.find(tops, "zentrova.menubar.settings", "push button"))
            return true;
        if (const auto later = reader.find(tops, "zentrova.menubar.setup-skip", "push button"))
            reader.act(*later, "Press");
        return false;
    })) << desk.log();
    // (The settings page that opens carries the same identifier; the button is the dashboard's.)
    ASSERT_TRUE(deskPress(desk, reader, "zentrova.menubar.settings", "push button")) << desk.log();
    ASSERT_TRUE(deskPress(desk, reader, "zentrova.menubar.row.advanced")) << desk.log();
    ASSERT_TRUE(deskPress(desk, reader, "zentrova.menubar.row.unbind")) << desk.log();
    ASSERT_TRUE(deskPress(desk, reader, PanelConfirm(PanelConfirm::unbind).buttonTitle(), "push button"))
        << desk.log();

    // The snapshot is withdrawn (its key is gone, so another device reads none) and the mirrored
    // copies are purged: the relay lists no session and the second device finds this one missing.
    EXPECT_TRUE(peertest::within(30s, [&] { return desk.peer.usageSnapshot().is_null(); }))
        << desk.peer.usageSnapshot().dump() << "\n"
        << desk.log();
    EXPECT_TRUE(peertest::within(30s, [&] {
        const auto [listed, body] = desk.peer.call("GET", "/v2/sessions");
        const auto listing = Json::parse(body, nullptr, false);
        return listed == 200 && listing.is_object() && listing.contains("sessions") &&
               listing["sessions"].empty();
    })) << desk.peer.call("GET", "/v2/sessions").second;
    const auto purged = desk.peer.readMirrored(*relaySession, keyId);
    EXPECT_TRUE(purged.is_object() && purged.contains("read") && purged["read"].value("missing", false))
        << purged.dump();

    // The application goes on, signed out: no credentials, still running until it is asked to stop.
    EXPECT_FALSE(fs::exists(desk.home / "access.key"));
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(desk.exited()) << desk.log();
    EXPECT_EQ(desk.stop(), std::optional<int>(0)) << desk.log();
}

TEST(SignedInApplicationIntegrationTest, UsageReachesTheRelayPricedFromTheListAndAnInboxFileIsAnnounced) {
    SignedInDesk desk;
    const auto project = desk.folder("Priced");
    peertest::appendClaudeTranscript(
        desk.userHome(), "6e2a8b31-3333-4444-8555-a66677778888", project,
        {deskLine("user", "u-1", project, "how much"), deskLine("assistant", "a-1", project, "this much")});
    desk.start(Json::object());

    // The price list comes from the local server; the snapshot another device opens names Claude Code.
    ASSERT_TRUE(peertest::within(60s, [&] {
        for (const auto& line : desk.prices.requests())
            if (line == "GET /prices.json")
                return true;
        return false;
    })) << desk.log();
    Json reading;
    ASSERT_TRUE(peertest::within(120s, [&] { return (reading = desk.peer.usageSnapshot()).is_object(); }))
        << desk.log();
    EXPECT_EQ(reading.value("format", 0), 2) << reading.dump();
    const auto document = Json::parse(reading.value("json", ""), nullptr, false);
    ASSERT_TRUE(document.is_object()) << reading.dump();
    EXPECT_NE(document.dump().find("claude"), std::string::npos) << document.dump();

    // A file the phone put into the home data directory's inbox is announced once it is there.
    const auto inbox = desk.home / "inbox";
    fs::create_directories(inbox);
    std::ofstream(inbox / "from-the-phone.txt") << "sent from the phone";
    ASSERT_TRUE(peertest::within(30s, [&] { return !desk.bus.notifications().empty(); })) << desk.log();
    const auto notification = desk.bus.notifications().front();
    EXPECT_EQ(notification.appName, "Zentrova");
    EXPECT_TRUE(notification.title.find("from-the-phone.txt") != std::string::npos ||
                notification.body.find("from-the-phone.txt") != std::string::npos)
        << notification.title << " / " << notification.body;

    EXPECT_EQ(desk.stop(), std::optional<int>(0)) << desk.log();
}

TEST(SignedInApplicationIntegrationTest, OnADesktopTrayTheIconCarriesTheUsageReadingBesideTheRobot) {
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb")) << "Xvfb is missing (package xvfb): run scripts/install-deps";
    zentrova::testing::XvfbDisplay display;
    SignedInDesk desk(zentrova::testing::FakeDesktopBus::Tray::watcher);
    const auto project = desk.folder("Tray");
    // One priced turn of today, so the tray has a cost of today to show.
    const std::time_t stamp = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - 1min);
    std::tm utc{};
    ::gmtime_r(&stamp, &utc);
    char when[32] = {};
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
    auto turn = Json::parse(deskLine("assistant", "a-1", project, "this much"));
    turn["timestamp"] = when;
    turn["sessionId"] = "7f3b9c42-4444-4555-8666-b77788889999";
    turn["requestId"] = "req_tray";
    turn["message"]["id"] = "msg_tray";
    peertest::appendClaudeTranscript(desk.userHome(), "7f3b9c42-4444-4555-8666-b77788889999", project,
                                     {deskLine("user", "u-1", project, "how much"), turn.dump()});
    desk.start(Json::object(), {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display.name()}});

    ASSERT_TRUE(peertest::within(30s, [&] { return !desk.bus.registeredItems().empty(); })) << desk.log();
    const auto registered = desk.bus.registeredItems().front();
    auto tooltip = [](const zentrova::testing::FakeDesktopBus::TrayItem& item) {
        return item.toolTipTitle + " / " + item.toolTipText;
    };
    // The tray's toolkit squares every pixmap it hands over (a wide picture is shrunk into a square),
    // so the width of what is drawn is read from the pixels of the largest one.
    const auto first = desk.bus.readItem(registered);
    const auto robotAlone = deskDrawnExtent(first);
    if (tooltip(first).find('$') == std::string::npos) {
        EXPECT_GT(robotAlone.first, 0) << ::testing::PrintToString(first.iconPixmaps);
        EXPECT_LE(robotAlone.first, robotAlone.second * 3 / 2) << "the robot alone is about square";
    }
    zentrova::testing::FakeDesktopBus::TrayItem item;
    std::pair<int, int> drawn;
    const bool wider = peertest::within(120s, [&] {
        item = desk.bus.readItem(registered);
        drawn = deskDrawnExtent(item);
        return tooltip(item).find('$') != std::string::npos && drawn.first > 2 * drawn.second;
    });
    EXPECT_TRUE(wider) << "drawn " << drawn.first << " x " << drawn.second << " in "
                       << ::testing::PrintToString(item.iconPixmaps) << ", tooltip: " << tooltip(item) << "\n"
                       << desk.log();
    EXPECT_TRUE(item.pixmapBytesMatchSizes);
    // Kept in the test's report: what the tray got, for the record of what desktops show.
    ::testing::Test::RecordProperty("robotAloneDrawn", ::testing::PrintToString(robotAlone) + " in " +
                                                           ::testing::PrintToString(first.iconPixmaps));
    ::testing::Test::RecordProperty("withUsageDrawn", ::testing::PrintToString(drawn) + " in " +
                                                          ::testing::PrintToString(item.iconPixmaps));

    EXPECT_EQ(desk.stop(), std::optional<int>(0)) << desk.log();
}

/// True when this process may mount a file system of its own (as root, outside a locked container).
bool deskCanMount(const fs::path& folder) {
    fs::create_directories(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
        return false;
    ::umount2(folder.c_str(), MNT_DETACH);
    return true;
}

/// Fills the file system that holds `folder` with one file, until it takes no more; the file.
fs::path deskFill(const fs::path& folder) {
    const auto filler = folder / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0)
        ::close(fd);
    return filler;
}

/// True for a line of the activity log ("HH:mm:ss · …").
bool deskActivityLine(const std::string& line) {
    return line.size() > 8 && line[2] == ':' && line[5] == ':' && line.find(" · ") == 8;
}

/// Every showing element's role, name and description, one a line (for a failure's message).
std::string deskShown(const SignedInDesk& desk, const zentrova::testing::AccessibilityClient& reader) {
    std::string out;
    for (const auto& element : reader.showingElements(deskTops(desk)))
        out += element.role + " | " + element.name + " | " + element.description + "\n";
    return out;
}

/// The showing elements' names and descriptions that contain `text`.
std::vector<std::string> deskShownWith(const SignedInDesk& desk,
                                       const zentrova::testing::AccessibilityClient& reader,
                                       const std::string& text) {
    std::vector<std::string> found;
    for (const auto& element : reader.showingElements(deskTops(desk)))
        for (const auto* said : {&element.name, &element.description})
            if (said->find(text) != std::string::npos)
                found.push_back(*said);
    return found;
}

TEST(SignedInApplicationIntegrationTest, AFullStateFolderIsToldToTheUserUntilItTakesWritesAgain) {
    ASSERT_TRUE(zentrova::testing::TmuxServer::binary()) << "tmux is missing: run scripts/install-deps";
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb")) << "Xvfb is missing (package xvfb): run scripts/install-deps";
    // The login manager's stand-in, so that keep-awake holds its lock and its own problem does not
    // take the status line.
    zentrova::testing::FakeLogind logind;
    zentrova::testing::XvfbDisplay display;
    SignedInDesk desk(zentrova::testing::FakeDesktopBus::Tray::watcher,
                      zentrova::testing::FakeDesktopBus::Accessibility::on);
    if (!deskCanMount(desk.folder("mount-probe")))
        GTEST_SKIP() << "a small file system for the state folder needs a mount (root)";
    zentrova::testing::TmuxServer tmux;
    const DeskAgent agent(desk, tmux);

    // The state folder (in the application's sandbox home, named after its pid) is a small file
    // system of its own, mounted by the start script before the application runs.
    desk.start(Json{{"terminalInjectEnabled", true}, {"terminalInjectConsented", true}},
               {{"TMUX_TMPDIR", tmux.directory().string()},
                {"QT_QPA_PLATFORM", "xcb"},
                {"DISPLAY", display.name()},
                {"LANGUAGE", "en"}},
               "s=\"${TMPDIR:-/tmp}/zentrova-test-home-$$/.local/share/Zentrova/terminal-mirror\"\n"
               "mkdir -p \"$s\" && mount -t tmpfs -o size=512k,mode=0700 tmpfs \"$s\" || exit 97\n");
    const char* tmp = std::getenv("TMPDIR");
    const fs::path state = fs::path(tmp && *tmp ? tmp : "/tmp") /
                           ("zentrova-test-home-" + std::to_string(desk.pid())) /
                           ".local/share/Zentrova/terminal-mirror";
    struct Unmount {
        fs::path folder;
        ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
    } unmount{state};

    // Mirrored, and a first reply goes through while there is room.
    std::optional<std::string> relaySession;
    ASSERT_TRUE(peertest::within(90s, [&] { return (relaySession = deskMirroredSession(desk)).has_value(); }))
        << desk.log();
    ASSERT_EQ(deskSendReply(desk, *relaySession, "r-full-1", "before the disk filled"), 200);
    std::string answer;
    ASSERT_TRUE(peertest::within(
        60s, [&] { return (answer = deskAnswer(desk, *relaySession, "r-full-1")) == "sent"; }))
        << answer << "\n"
        << desk.log();

    // The folder fills up: the next reply is refused untyped, at once.
    const auto filler = deskFill(state);
    ASSERT_EQ(deskSendReply(desk, *relaySession, "r-full-2", "while the disk is full"), 200);
    ASSERT_TRUE(peertest::within(
        60s,
        [&] { return (answer = deskAnswer(desk, *relaySession, "r-full-2")) == "failed:state-unwritable"; }))
        << answer << "\n"
        << desk.log();
    EXPECT_EQ(fileText(agent.submits), "before the disk filled\n");

    // The user is told, in the interface's language, with the folder.
    const std::string told = "Disk full: " + state.string() + "/";
    ASSERT_TRUE(peertest::within(30s, [&] { return !desk.bus.registeredItems().empty(); })) << desk.log();
    ASSERT_TRUE(peertest::within(30s, [&] { return !desk.bus.accessibleApplications().empty(); }))
        << desk.log();
    const zentrova::testing::AccessibilityClient reader(desk.bus.address());
    desk.bus.activateItem(desk.bus.registeredItems().front());
    const auto statusTells = [&](const std::string& text) {
        for (const auto& line : deskShownWith(desk, reader, text))
            if (!deskActivityLine(line))
                return true;
        return false;
    };
    // The home page shows no status line: the problem stands under the typing switch of the settings.
    EXPECT_TRUE(peertest::within(30s,
                                 [&] {
                                     if (const auto settings = reader.find(
                                             deskTops(desk), "zentrova.menubar.settings", "push button"))
                                         reader.act(*settings, "Press");
                                     return statusTells(told);
                                 }))
        << deskShown(desk, reader) << desk.log();
    // A second start meanwhile hands over to the running instance and ends at once.
    const auto second = peertest::startApplication(desk.folder("second"), Json::object(),
                                                   {{"DBUS_SESSION_BUS_ADDRESS", desk.bus.address()},
                                                    {"XDG_RUNTIME_DIR", desk.runtime().string()},
                                                    {"HOME", desk.userHome().string()},
                                                    {"ZENTROVA_HOME_DIR", "~/.zentrova"},
                                                    {"ZENTROVA_SERVER", desk.relay.baseURL()},
                                                    {"QT_QPA_PLATFORM", "xcb"},
                                                    {"DISPLAY", display.name()},
                                                    {"LANGUAGE", "en"}});
    ASSERT_GT(second, 0);
    int secondStatus = 0;
    const bool handedOver =
        peertest::within(30s, [&] { return ::waitpid(second, &secondStatus, WNOHANG) == second; });
    if (!handedOver) {
        ::kill(second, SIGKILL);
        ::waitpid(second, nullptr, 0);
    }
    ASSERT_TRUE(handedOver) << fileText(desk.folder("second") / "app.log");
    EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0)
        << fileText(desk.folder("second") / "app.log");
    EXPECT_TRUE(statusTells(told)) << deskShown(desk, reader);

    // Room again: the next reply is typed and answered, and the settings tell of it no more.
    fs::remove(filler);
    ASSERT_EQ(deskSendReply(desk, *relaySession, "r-full-3", "after the disk emptied"), 200);
    ASSERT_TRUE(peertest::within(
        60s, [&] { return (answer = deskAnswer(desk, *relaySession, "r-full-3")) == "sent"; }))
        << answer << "\n"
        << desk.log();
    EXPECT_TRUE(peertest::within(30s, [&] { return !statusTells(told); }))
        << ::testing::PrintToString(deskShownWith(desk, reader, told));
    EXPECT_EQ(desk.stop(), std::optional<int>(0)) << desk.log();
}

/// Run in a child process of this binary by the test below, and nothing elsewhere: a signed-in desk
/// whose application has started its daemon writes this process's private root, its desk's folder and
/// every process below it to the file ZENTROVA_ENDED_TEST_RECORD names; once the parent has put
/// "<record>.fail" beside it, it fails as a test fails with the application running (its desk ends
/// the application's process group, which the daemon is not in). Until then it waits to be killed.
TEST(EndedTestChild, StartsTheDaemonThenEnds) {
    const char* record = std::getenv("ZENTROVA_ENDED_TEST_RECORD");
    if (record == nullptr)
        GTEST_SKIP() << "only run as a child process of EndedTestIntegrationTest";
    SignedInDesk desk;
    desk.start(Json::object());
    pid_t daemon = 0;
    ASSERT_TRUE(peertest::within(90s, [&] {
        const auto state = Json::parse(fileText(desk.home / "daemon.state.json"), nullptr, false);
        daemon = state.is_object() ? state.value("pid", 0) : 0;
        return daemon > 0 && peertest::descendants(desk.pid()).count(daemon) == 1;
    })) << desk.log();
    Json processes = Json::array();
    for (const pid_t pid : peertest::descendants(::getpid())) {
        auto command = fileText("/proc/" + std::to_string(pid) + "/comm");
        if (!command.empty() && command.back() == '\n')
            command.pop_back();
        if (const auto start = platform::ProcessHandle::startTicksOf(pid))
            processes.push_back({{"pid", pid}, {"start", *start}, {"command", command}});
    }
    const fs::path part = std::string(record) + ".part";
    std::ofstream(part) << Json{
        {"root", zentrova::testing::TestEnvironment::root().string()},
        {"folder", desk.root.path().string()},
        {"application", desk.pid()},
        {"daemon", daemon},
        {"processes",
         processes}}.dump();
    fs::rename(part, record);
    if (peertest::within(300s, [&] { return fs::exists(std::string(record) + ".fail"); }))
        FAIL() << "made to fail while its application's daemon runs";
    FAIL() << "neither told to fail nor killed";
}

/// How the child test ends: it fails, or it is killed at a time-out, alone or with its process tree.
enum class TestEnd { fails, killedAlone, killedWithItsTree };

const char* nameOf(TestEnd end) {
    switch (end) {
    case TestEnd::fails:
        return "fails";
    case TestEnd::killedAlone:
        return "killedAlone";
    case TestEnd::killedWithItsTree:
        break;
    }
    return "killedWithItsTree";
}

void PrintTo(TestEnd end, std::ostream* out) {
    *out << nameOf(end);
}

class EndedTestIntegrationTest : public ::testing::TestWithParam<TestEnd> {};

/// SIGKILL to `pid` and everything below it, as ctest ends a test that ran out of time: each process is
/// stopped, then its children as /proc lists them are ended the same way, then it is killed.
void killTreeAsCtestDoes(pid_t pid) {
    ::kill(pid, SIGSTOP);
    for (const pid_t child : platform::ProcessTable::children(pid))
        killTreeAsCtestDoes(child);
    ::kill(pid, SIGKILL);
}

TEST_P(EndedTestIntegrationTest, NothingItsApplicationStartedRunsOnNorMakesItsFoldersAgain) {
    const zentrova::testing::TempDir dir("ended");
    const auto record = dir / "record.json";
    const auto childLog = dir / "child.log";
    // Once recorded, everything the child started is this test's own: whatever of it still runs when
    // the test ends, however it ends, is killed here once the child is.
    std::vector<platform::ProcessHandle> started;
    struct Ending {
        std::vector<platform::ProcessHandle>& started;
        ~Ending() {
            for (const auto& process : started)
                process.signal(SIGKILL, 0);
        }
    } ending{started};
    auto env = DaemonEnvironment::processEnvironment();
    env["ZENTROVA_ENDED_TEST_RECORD"] = record.string();
    zentrova::testing::ChildTestRun child("EndedTestChild.StartsTheDaemonThenEnds", env, childLog);
    ASSERT_GT(child.pid(), 0);
    const auto ended = [&] { return child.ended(); };

    ASSERT_TRUE(peertest::within(150s, [&] { return fs::exists(record) || ended(); })) << fileText(childLog);
    ASSERT_TRUE(fs::exists(record)) << "the child ended before its daemon ran\n" << fileText(childLog);
    const auto written = Json::parse(fileText(record));
    const fs::path root = written.value("root", "");
    ASSERT_FALSE(root.empty());
    std::map<pid_t, std::string> commands;
    for (const auto& process : written["processes"])
        if (auto handle =
                platform::ProcessHandle::open(process.value("pid", 0), process.value("start", 0ULL))) {
            commands[handle->pid()] = process.value("command", "");
            started.push_back(std::move(*handle));
        }
    EXPECT_EQ(commands.count(written.value("application", 0)), 1u);
    EXPECT_EQ(commands.count(written.value("daemon", 0)), 1u);

    switch (GetParam()) {
    case TestEnd::fails:
        // It ends as a failing test ends: its status says so.
        std::ofstream(record.string() + ".fail").flush();
        EXPECT_TRUE(peertest::within(60s, ended)) << fileText(childLog);
        EXPECT_EQ(child.status(), std::optional<int>(1)) << fileText(childLog);
        break;
    case TestEnd::killedAlone:
        ::kill(child.pid(), SIGKILL);
        EXPECT_TRUE(peertest::within(10s, ended));
        break;
    case TestEnd::killedWithItsTree:
        killTreeAsCtestDoes(child.pid());
        EXPECT_TRUE(peertest::within(10s, ended));
        break;
    }

    // Nothing the test started runs on: the processes it had, and any other that names its root.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (const auto& process : started) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        EXPECT_TRUE(process.ended(std::max(left, 0ms)))
            << commands[process.pid()] << " (" << process.pid() << ") runs on after its test ended";
    }
    std::vector<pid_t> naming;
    EXPECT_TRUE(peertest::within(
        30s, [&] { return (naming = zentrova::testing::TestProcessReaper::processesNaming(root)).empty(); }))
        << ::testing::PrintToString(naming) << " still name " << root;
    // Its private folders are gone (removed as it exits, or by its watchdog once it was killed) and
    // are not made again: the daemon renews its terminal-mirror claim in them every 5 s.
    EXPECT_TRUE(peertest::within(30s, [&] { return !fs::exists(root); })) << root << " is left";
    EXPECT_FALSE(peertest::within(7s, [&] { return fs::exists(root); })) << root << " was made again";
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::remove_all(written.value("folder", ""), ignored);
}

INSTANTIATE_TEST_SUITE_P(Ends, EndedTestIntegrationTest,
                         ::testing::Values(TestEnd::fails, TestEnd::killedAlone, TestEnd::killedWithItsTree),
                         [](const ::testing::TestParamInfo<TestEnd>& info) {
                             return std::string(nameOf(info.param));
                         });

} // namespace
} // namespace zentrova::app
