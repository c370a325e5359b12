// Live: the controller's real graph in a temporary home against the local relay and the stand-in
// daemon. With credentials, `sync()` starts the engines (a dsh session reaches the relay), writes
// owner-mac.json owner-only and a notify-state document that the test phone opens; switching off
// archives the running session and tells the phone so; shutdown ends within its 3 s.

#include "app/Mirror/Controller/MirrorOwnerClaims.hpp"
#include "app/Mirror/Engines/DshMirrorEngine.hpp"
#include "app/Sessions/PeltoDaemonControlClient.hpp"
#include "app/TerminalMirrorControllerConstruction.hpp"
#include "app/tests/MirrorEngineTestSupport.hpp"
#include "app/tests/SystemProcessListing.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/tests/RelayEndpointFixture.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Deadline.hpp"
#include "platform/runtime/Runtime.hpp"
#include "testing/Eventually.hpp"
#include "testing/StandInDaemon.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Async;
using platform::Json;

const platform::Bytes controllerSecret(32, 0x37);
const std::string controllerSession = "session-0d1e2f30-4152-4637-8899-aabbccddeeff";

std::string quoted(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string hex(const platform::Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

/// The stand-in daemon with its home in `dir`.
testing::StandInDaemon::Options terminalDaemonIn(const fs::path& dir) {
    testing::StandInDaemon::Options o;
    o.home = dir / "home";
    o.dataHome = dir / "data";
    o.readyWithin = std::chrono::milliseconds::zero();
    return o;
}

class NoProcesses final : public ClaudeProcessProbing {
public:
    std::set<std::string> claudeWorkingDirectories() const override { return {}; }
};

Async<TerminalObservation> nothingOnScreen(TerminalInjectTarget) {
    co_return TerminalObservation{};
}

class TerminalMirrorControllerIntegrationTest : public kit::testing::RelayEndpointFixture {
protected:
    TerminalMirrorControllerIntegrationTest() {
        context.serverURL = *platform::Url::parse(relay.baseURL());
        context.token = "tok";
        context.contentPublicKey = keys.contentPublicKey();
        context.masterSecret = controllerSecret;
        context.machineId = "machine-1";
    }

    TerminalMirrorControllerConstruction::Built build() {
        TerminalMirrorControllerConstruction::Inputs in;
        in.defaults = defaults;
        in.scanner.projectsDirectory = dir / "claude" / "projects";
        in.probe = std::make_shared<NoProcesses>();
        in.registry = std::make_shared<mirrortest::FakeRegistry>();
        in.stateDirectory = dir / "terminal-mirror";
        in.codexScanner = {dir / "codex" / "sessions", dir / "codex" / "archived_sessions"};
        in.codexProbe = std::make_shared<NoProcesses>();
        in.dshScanner = {dir / "dsh" / "sessions"};
        in.daemonListing =
            std::make_shared<PeltoDaemonControlClient>(dir / "daemon" / "home" / "daemon.state.json");
        in.context = [this]() -> std::optional<UsageAccountContext> { return context; };
        in.credentialsBound = [] { return true; };
        in.daemonOwned = []() -> Async<std::set<std::string>> { co_return std::set<std::string>{}; };
        in.onProblem = [](const std::string&) {};
        in.mainExecutor = queue.executor();
        in.relaySession = kit::PeltoAPI::defaultSession();
        in.pool = platform::Runtime::pool();
        in.clock = testsupport::systemClock();
        in.sleeper = testsupport::systemSleeper();
        in.processes = testsupport::systemProcessListing();
        in.diagnostics = &kit::PeltoDiagnostics::shared();
        in.observe = &nothingOnScreen;
        in.hostName = "build-host";
        return TerminalMirrorControllerConstruction::make(std::move(in));
    }

    void dshSession() {
        const auto file = dir / "dsh" / "sessions" / "work" / controllerSession / "session.v4.jsonl.zstd";
        fs::create_directories(file.parent_path());
        const auto plain = dir.path() / "frame.jsonl";
        std::ofstream(plain)
            << R"({"type":"session","id":"s1","cwd":"/work/p","version":4})"
            << "\n"
            << R"({"type":"user/message","seq":1,"data":{"source":{"kind":"user"},"content":[{"type":"text","text":"hi"}]}})"
            << "\n"
            << R"({"type":"assistant/message","seq":2,"data":{"message":{"content":[{"type":"text","text":"hello"}]}}})"
            << "\n";
        const std::string command = "zstd -q -3 -c " + quoted(plain) + " > " + quoted(file);
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    std::optional<kit::KeyValueEntry> notifyEntry() {
        auto client = api();
        return run<std::optional<kit::KeyValueEntry>>([&]() -> Async<std::optional<kit::KeyValueEntry>> {
            return client.get("terminal.notify.machine-1");
        });
    }
    /// The notify state as the test phone opens it (testing/relay/phone-inject.js).
    Json phoneOpens(const std::string& value) {
        Json request = {{"secretKey", hex(keys.contentKeyPair().secretKey)},
                        {"publicKey", hex(keys.contentPublicKey())},
                        {"open", Json::array({{{"family", "account"}, {"value", value}}})}};
        platform::Files::writeAtomically(dir / "request.json", request.dump());
        const auto script = testing::TestEnvironment::sourceDir() / "testing/relay/phone.js";
        const std::string command = "node " + quoted(script) + " --inject " + quoted(dir / "request.json") +
                                    " " + quoted(dir / "response.json");
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "the test phone failed";
            return Json::object();
        }
        return Json::parse(platform::Files::read(dir / "response.json").value_or("{}"))["opened"][0];
    }
    std::size_t archives() const {
        std::size_t count = 0;
        for (const auto& request : journal()) {
            const auto path = request["path"].get<std::string>();
            if (request["method"] == "POST" && path.size() > 8 && path.substr(path.size() - 8) == "/archive")
                ++count;
        }
        return count;
    }
    std::vector<kit::Session> relaySessions() {
        auto client = std::make_shared<kit::PeltoAPI>(api());
        return run<std::vector<kit::Session>>([client] { return client->listMirrorSessions(); });
    }
    /// Pumps the main queue until `done` holds.
    bool until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
        return queue.runUntil(done, timeout);
    }

    testing::TempDir dir{"mirror-controller-live"};
    kit::AccountKeys keys{controllerSecret};
    UsageAccountContext context;
    std::shared_ptr<platform::InMemoryDefaultsStore> defaults =
        std::make_shared<platform::InMemoryDefaultsStore>();
};

TEST_F(TerminalMirrorControllerIntegrationTest,
       SyncMirrorsClaimsAndNotifiesSwitchingOffArchivesShutdownIsQuick) {
    testing::StandInDaemon daemon(terminalDaemonIn(dir / "daemon"));
    dshSession();
    defaults->set("terminalMirrorEnabled", true);
    auto built = build();
    const auto controller = built.controller;
    controller->attachStatusObserver();
    controller->sync();

    // The dsh engine's first pass comes 7 s after the start.
    ASSERT_TRUE(until([&] { return relaySessions().size() == 1; }));
    const auto claim = dir / "terminal-mirror" / MirrorOwnerClaims::fileName;
    ASSERT_TRUE(until([&] { return fs::exists(claim); }));
    struct stat info {};
    ASSERT_EQ(::stat(claim.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto written = MirrorOwnerClaims::File::decode(Json::parse(*platform::Files::read(claim)));
    EXPECT_TRUE(written.enabled);
    EXPECT_EQ(written.pid, ::getpid());

    ASSERT_TRUE(until([&] { return notifyEntry().has_value(); }));
    auto opened = phoneOpens(notifyEntry()->value);
    EXPECT_EQ(opened["enabled"], true);
    EXPECT_EQ(opened["explicitlyOff"], false);

    controller->setEnabled(false);
    EXPECT_TRUE(until([&] { return archives() == 1; }));
    EXPECT_TRUE(until([&] {
        const auto entry = notifyEntry();
        return entry && phoneOpens(entry->value)["explicitlyOff"] == true;
    }));
    EXPECT_FALSE(MirrorOwnerClaims::File::decode(Json::parse(*platform::Files::read(claim))).enabled);

    bool finished = false;
    platform::runToCompletion(queue, [&]() -> Async<void> {
        finished =
            co_await platform::withDeadline(platform::SystemSleeper::shared(), 3s, controller->shutdown());
    });
    EXPECT_TRUE(finished);
}

} // namespace
} // namespace zentrova::app
