// Live: the open-status service against the local relay, with one mirrored session's agent running in
// a real tmux pane and another one closed; the test phone opens what was published, and a second pass
// writes nothing.

#include "app/Inject/Hosts/SystemTmuxRunner.hpp"
#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/Inject/Service/TerminalOpenStatusService.hpp"
#include "app/Sessions/AccountRelayClient.hpp"
#include "app/Sessions/MirrorStateStore.hpp"
#include "app/Sessions/SystemTerminalProcessProbe.hpp"
#include "app/tests/InjectorTestSupport.hpp"
#include "app/tests/SystemProcessListing.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/TmuxServer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using platform::Json;
using zentrova::testing::TempDir;
using zentrova::testing::TmuxServer;

/// A session id of this run only: other agents on the machine must not name it.
const std::string running = [] {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-5d2e-4f30-8b4c-%012llx", static_cast<unsigned>(::getpid()),
                  static_cast<unsigned long long>(std::time(nullptr)) & 0xffffffffffffULL);
    return std::string(text);
}();
const std::string closed = "1c7b3d2f-2222-4333-9444-a55566667777";

std::string clawQuoted(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/// Opens account documents the way the phone does (testing/relay/phone-inject.js).
Json phoneOpens(const std::string& value, const kit::AccountKeys& keys) {
    TempDir dir{"open-phone"};
    const auto hex = [](const platform::Bytes& bytes) {
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (auto b : bytes) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    };
    Json request = {{"secretKey", hex(keys.contentKeyPair().secretKey)},
                    {"publicKey", hex(keys.contentPublicKey())},
                    {"open", Json::array({{{"family", "account"}, {"value", value}}})}};
    platform::Files::writeAtomically(dir / "request.json", request.dump());
    const auto script = testing::TestEnvironment::sourceDir() / "testing/relay/phone.js";
    const std::string command = "node " + clawQuoted(script) + " --inject " +
                                clawQuoted(dir / "request.json") + " " + clawQuoted(dir / "response.json");
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "the test phone failed";
        return Json::object();
    }
    return Json::parse(platform::Files::read(dir / "response.json").value_or("{}"))["opened"][0];
}

TEST(TerminalOpenStatusServiceIntegrationTest, ThePhoneOpensWhatIsPublishedAndAnUnchangedPassWritesNothing) {
    zentrova::testing::LocalRelay relay;
    TempDir folder{"openlive"};
    const fs::path project = fs::canonical(folder.path()) / "project";
    fs::create_directories(project);
    TmuxServer::installFakeAgent(folder / "bin", "claude");
    TmuxServer server;
    const std::string path = (folder / "bin").string() + ":/usr/bin:/bin";
    auto pane = server.start("exec /bin/bash --norc --noprofile -i", {{"PATH", path}, {"PS1", "shell$ "}},
                             project, 100, 30);
    server.waitFor(pane.id, [](const std::string& s) { return s.find("shell$") != std::string::npos; });
    server.run({"send-keys", "-t", pane.id, "-l", "claude --resume " + running});
    server.run({"send-keys", "-t", pane.id, "Enter"});
    server.waitFor(pane.id,
                   [](const std::string& s) { return s.find("? for shortcuts") != std::string::npos; });

    platform::MainQueue queue;
    auto tmux = std::make_shared<SystemTmuxRunner>(
        SystemTmuxRunner::Options{std::chrono::seconds(5), std::nullopt, server.directory().string()});
    TerminalInjector::Configuration ic;
    ic.probe = std::make_shared<SystemTerminalProcessProbe>(testsupport::systemProcessListing());
    ic.runner = std::make_shared<test::ScriptedAppleScriptRunner>();
    ic.tmux = tmux;
    ic.executor = queue.executor();
    ic.clock = &platform::SystemClock::shared();
    ic.sleeper = &platform::SystemSleeper::shared();
    ic.projectsDirectory = folder.path() / "projects";
    auto injector = std::make_shared<TerminalInjector>(std::move(ic));

    kit::AccountKeys keys{platform::Bytes(32, 0x41)};
    UsageAccountContext context;
    context.serverURL = *platform::Url::parse(relay.baseURL());
    context.token = "tok";
    context.contentPublicKey = keys.contentPublicKey();
    context.machineId = "machine-live";

    MirrorState state;
    for (const auto& [id, relayId] : {std::pair{running, "relay-run"}, std::pair{closed, "relay-closed"}}) {
        MirrorSessionState s;
        s.peltoSessionId = relayId;
        s.path = project.string();
        state.sessions[id] = s;
    }
    TempDir stateDir{"openlive-state"};
    MirrorStateStore{stateDir.path(), context.contentPublicKey, context.serverURL.string()}.save(state);

    auto registry = std::make_shared<test::ScriptedRegistry>();
    registry->entries = std::vector<ClaudeRegistryEntry>{{pane.pid, running, project.string()}};
    TerminalOpenStatusService::Configuration c;
    c.injector = injector;
    c.registry = registry;
    c.context = [&] { return std::optional<UsageAccountContext>(context); };
    c.mirrorEnabled = [] { return true; };
    c.injectEnabled = [] { return true; };
    c.stateDirectory = stateDir.path();
    c.transportFactory =
        [](const UsageAccountContext& account) -> std::shared_ptr<kit::UsageKeyValueTransport> {
        return accountRelayClient(account, kit::PeltoAPI::defaultSession(), testsupport::systemSleeper());
    };
    platform::ManualClock clock;
    c.clock = &clock;
    c.sleeper = testsupport::systemSleeper();
    c.executor = queue.executor();
    auto service = TerminalOpenStatusService::make(std::move(c));

    const auto tick = [&] {
        std::optional<bool> wrote;
        auto operation = std::make_shared<platform::Async<bool>>(service->tick());
        platform::Runtime::spawn(queue.executor(), [&wrote, operation]() -> platform::Async<void> {
            wrote = co_await std::move(*operation);
        });
        EXPECT_TRUE(queue.runUntil([&] { return wrote.has_value(); }, std::chrono::seconds(30)));
        return wrote.value_or(false);
    };
    const auto writes = [&] {
        int count = 0;
        const Json journal = Json::parse(relay.journal());
        for (const auto& r : journal["requests"])
            if (r["method"] == "POST" && r["path"] == "/v1/kv")
                ++count;
        return count;
    };

    ASSERT_TRUE(tick());
    EXPECT_EQ(writes(), 1);
    kit::PeltoAPI reader(
        context.serverURL, []() -> platform::Async<std::string> { co_return "tok"; },
        kit::PeltoAPI::defaultSession(), zentrova::app::testsupport::systemSleeper());
    std::optional<kit::KeyValueEntry> entry;
    platform::runToCompletion(
        queue, [&]() -> platform::Async<void> { entry = co_await reader.get("terminal.open.machine-live"); });
    ASSERT_TRUE(entry);
    const Json opened = phoneOpens(entry->value, keys);
    ASSERT_EQ(opened["v"], 1) << opened.dump();
    ASSERT_EQ(opened["sessions"].size(), 2u) << opened.dump();
    EXPECT_EQ(opened["sessions"][0]["sessionId"], "relay-run");
    EXPECT_EQ(opened["sessions"][0]["open"], true);
    EXPECT_EQ(opened["sessions"][0]["injectable"], true);
    EXPECT_EQ(opened["sessions"][0]["state"], "idle");
    EXPECT_EQ(opened["sessions"][1], (Json{{"sessionId", "relay-closed"},
                                           {"open", false},
                                           {"injectable", false},
                                           {"state", "unknown"},
                                           {"updatedAt", opened["updatedAt"]}}));

    // Five seconds later with the same screen: nothing is written.
    clock.advance(std::chrono::seconds(5));
    EXPECT_FALSE(tick());
    EXPECT_EQ(writes(), 1);

    service.reset();
    injector.reset();
    queue.drain();
}

} // namespace
} // namespace zentrova::app
