// Live: the inject service against the local relay, with the test phone (testing/relay/phone-terminal.js)
// sealing the inbox under the data key it derives itself and opening what the service publishes. The
// first test types through a recording injector (the channel: relay compare-and-set, sealing both
// ways, restarts); the second through the production injector into the fake agent in a real tmux pane.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Hosts/SystemTmuxRunner.hpp"
#include "app/Inject/Hosts/TmuxCursorProbe.hpp"
#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/Inject/Service/TerminalInjectServiceInjectorAdapter.hpp"
#include "app/Sessions/MirrorState.hpp"
#include "app/Sessions/MirrorStateStore.hpp"
#include "app/Sessions/SystemTerminalProcessProbe.hpp"
#include "app/tests/ScriptedAppleScriptRunner.hpp"
#include "app/tests/SystemProcessListing.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "app/tests/TerminalInjectServiceTestSupport.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/TmuxServer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using platform::Json;
using zentrova::testing::TempDir;

// Drives the whole request path, from a sealed inbox on the relay to typed text and a sealed
// status document. Live owns the relay, the account and a service: postInbox() seals and writes
// the requests, tick() runs one pass of the service, and status() or firstAck() reads the answer
// back. Calling make() again replaces the service over the same state folder, which is how the
// tests play a restart. AgentInTmux supplies a running agent and an injector for it, which one
// test puts in place of the recording one.
const std::string claudeId = "0b6a2c1e-1111-4222-8333-944455556666";
// The same session under its second name. claudeId keys the mirror state and the phone's key
// derivation, while relayId names the inbox and status entries on the relay.
const std::string relayId = "relay-live";

// Wraps a path in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again: a'b becomes 'a'\''b'.
std::string injectQuoted(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Writes two lowercase digits per byte, high half first, so 0x41 becomes "41".
std::string injectHex(const platform::Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

struct Live {
    zentrova::testing::LocalRelay relay;
    TempDir dir{"injectlive"};
    platform::MainQueue queue;
    kit::AccountKeys keys{platform::Bytes(32, 0x41)};
    UsageAccountContext context;
    std::shared_ptr<kit::PeltoAPI> api;
    // Declared before typing, whose initialiser copies it when the constructor is given no
    // injector.
    std::shared_ptr<test::FakeInjector> injector = std::make_shared<test::FakeInjector>();
    /// What the service types through: the recording injector unless another is given.
    std::shared_ptr<TerminalInjectServiceInjector> typing;
    std::shared_ptr<test::FakeScanner> scanner = std::make_shared<test::FakeScanner>();
    std::shared_ptr<TerminalInjectService> service;

    explicit Live(std::shared_ptr<TerminalInjectServiceInjector> given = nullptr,
                  std::optional<fs::path> sessionPath = std::nullopt)
        : typing(given ? std::move(given) : injector) {
        context.serverURL = *platform::Url::parse(relay.baseURL());
        context.token = "tok";
        context.contentPublicKey = keys.contentPublicKey();
        // The same 32 bytes that keys is built from. phone() passes them on as the seed, so both
        // ends derive their keys from one secret.
        context.masterSecret = platform::Bytes(32, 0x41);
        context.machineId = "machine-live";
        // Copied so that the token callback holds its own string and does not refer back to this
        // object.
        const std::string token = context.token;
        api = std::make_shared<kit::PeltoAPI>(
            context.serverURL, [token]() -> platform::Async<std::string> { co_return token; },
            kit::PeltoAPI::defaultSession(), zentrova::app::testsupport::systemSleeper());
        MirrorState state;
        MirrorSessionState session;
        session.peltoSessionId = relayId;
        // The folder the session is recorded under. The tmux test passes the agent's working
        // directory here in place of the temporary folder.
        session.path = sessionPath.value_or(dir.path()).string();
        state.sessions[claudeId] = session;
        // Written before make(), into the folder the service gets as its state directory, so the
        // first service already finds the session and its relay id.
        MirrorStateStore{dir / "state", context.contentPublicKey, context.serverURL.string()}.save(state);
        injector->screen.state = kit::TerminalInjectState::idle;
        make();
    }
    // Drops the service first and then drains, so tasks it left on the queue run while the other
    // members still exist.
    ~Live() {
        service.reset();
        queue.drain();
    }
    // Builds a service, or restarts it when one exists. Only the object is new: the state folder,
    // the relay, the scanner and the injector carry over, so whatever a restarted service
    // remembers comes from disk or from the relay.
    void make() {
        TerminalInjectService::Configuration c;
        // Read at each call, so a test that replaces typing has to call make() again before the
        // change takes effect.
        c.injector = typing;
        auto client = api;
        c.transportFactory = [client](const UsageAccountContext&) { return client; };
        c.context = [this] { return std::optional<UsageAccountContext>(context); };
        c.enabled = [] { return true; };
        c.stateDirectory = dir / "state";
        c.bridgeScanner = scanner;
        c.executor = queue.executor();
        c.clock = &platform::SystemClock::shared();
        c.sleeper = testsupport::systemSleeper();
        c.transferClock = testsupport::systemTransferClock();
        c.diagnostics = &kit::PeltoDiagnostics::shared();
        c.processes = testsupport::systemProcessListing();
        // The old service is released and its queued work drained before the next one is built, so
        // the two do not overlap on one state folder.
        service.reset();
        queue.drain();
        service = std::make_shared<TerminalInjectService>(std::move(c));
    }
    // Runs one pass of the service to its end by turning the queue, for at most 30 seconds. The
    // flag and the operation are held by shared pointers, so the spawned coroutine can still use
    // them if the wait gives up first.
    void tick() {
        auto done = std::make_shared<bool>(false);
        auto operation = std::make_shared<platform::Async<void>>(service->tick());
        platform::Runtime::spawn(queue.executor(), [done, operation]() -> platform::Async<void> {
            co_await std::move(*operation);
            *done = true;
        });
        ASSERT_TRUE(queue.runUntil([&] { return *done; }, std::chrono::seconds(30)));
    }
    // Lets plain test code wait for a coroutine's value by turning the queue it runs on. The
    // optional serves as the "finished" flag and spares T a default constructor.
    template <typename T>
    T await(platform::Async<T> operation) {
        std::optional<T> result;
        auto holder = std::make_shared<platform::Async<T>>(std::move(operation));
        platform::Runtime::spawn(queue.executor(), [holder, &result]() -> platform::Async<void> {
            result.emplace(co_await std::move(*holder));
        });
        EXPECT_TRUE(queue.runUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
        return std::move(*result);
    }
    /// The first ack of the status document, once it exists.
    Json firstAck() {
        auto doc = status();
        // Covers an absent document, which status() returns as a null value, as well as one
        // without acks. It records a failure and returns an empty object, so the test goes on to
        // its own checks.
        if (!doc.is_object() || !doc.contains("acks") || doc["acks"].empty()) {
            ADD_FAILURE() << "no ack: " << doc.dump();
            return Json::object();
        }
        return doc["acks"][0];
    }
    /// The phone: derives the session's key and seals or opens documents.
    Json phone(Json request) {
        // Request and response pass through files in a folder of their own, removed after the
        // call, so no call can read an earlier call's answer.
        TempDir work{"phone"};
        request["seed"] = injectHex(*context.masterSecret);
        request["machineId"] = context.machineId;
        // The session key is derived from the Claude id, not from the relay id that names the
        // entries.
        request["keyId"] = claudeId;
        request["secretKey"] = injectHex(keys.contentKeyPair().secretKey);
        platform::Files::writeAtomically(work / "request.json", request.dump());
        const auto script =
            zentrova::testing::TestEnvironment::sourceDir() / "testing/relay/phone-terminal.js";
        const auto command = "node " + injectQuoted(script) + " " + injectQuoted(work / "request.json") +
                             " " + injectQuoted(work / "response.json");
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "the test phone failed";
            return Json::object();
        }
        return Json::parse(platform::Files::read(work / "response.json").value_or("{}"));
    }
    // Replaces the whole inbox, so a caller that wants an earlier request to remain has to include
    // it again.
    void postInbox(const Json& inbox) {
        const auto sealed = phone({{"seal", Json::array({inbox})}})["sealed"][0].get<std::string>();
        const auto key = kit::TerminalInject::inboxKey(relayId);
        const auto current = await(api->get(key));
        // The write is a compare-and-set: it names the version just read, or -1 when there is no
        // entry yet, and the assertion below catches a write the relay turned down.
        const auto written = await(api->put(key, sealed, current ? current->version : -1));
        ASSERT_TRUE(written.isWritten());
    }
    // Returns a null value when the relay has no status entry; otherwise the phone opens it with
    // the session's key.
    Json status() {
        const auto entry = await(api->get(kit::TerminalInject::statusKey(relayId)));
        if (!entry)
            return Json();
        return phone(
            {{"open", Json::array({{{"family", "session"}, {"value", entry->value}}})}})["opened"][0];
    }
    static std::int64_t nowMs() {
        return kit::TerminalInject::nowMilliseconds(std::chrono::system_clock::now());
    }
};

TEST(TerminalInjectServiceIntegrationTest, ThePhonesSendIsTypedOnceAndItsAckSurvivesARestart) {
    Live live;
    const Json request = {
        {"id", "r-live-1"}, {"kind", "send"}, {"text", "hello from the phone"}, {"createdAt", Live::nowMs()}};
    live.postInbox({{"v", 1}, {"watchAt", Live::nowMs()}, {"requests", Json::array({request})}});
    live.tick();
    EXPECT_EQ(live.injector->texts, std::vector<std::string>{"hello from the phone"});
    auto doc = live.status();
    ASSERT_TRUE(doc.is_object()) << doc.dump();
    ASSERT_TRUE(doc.contains("acks")) << doc.dump();
    ASSERT_EQ(doc["acks"].size(), 1u);
    EXPECT_EQ(doc["acks"][0]["id"], "r-live-1");
    EXPECT_EQ(doc["acks"][0]["result"], "sent");
    EXPECT_EQ(doc["state"], "idle");

    // The capability is readable with the account's secret key.
    const auto cap = live.await(live.api->get(kit::TerminalInject::capabilityKey("machine-live")));
    ASSERT_TRUE(cap);
    // Opened under the "account" family, unlike the status document, because the capability
    // belongs to a machine and not to a session.
    const auto capability =
        live.phone({{"open", Json::array({{{"family", "account"}, {"value", cap->value}}})}})["opened"][0];
    EXPECT_EQ(capability["enabled"], true);
    EXPECT_EQ(capability["snapshot"], true);

    // A restart with the request still in the inbox and the status document gone: nothing is typed
    // again and the ack comes back.
    const auto entry = live.await(live.api->get(kit::TerminalInject::statusKey(relayId)));
    ASSERT_TRUE(entry);
    // Removal is a compare-and-set as well, so it needs the version just read.
    ASSERT_TRUE(
        live.await(live.api->remove(kit::TerminalInject::statusKey(relayId), entry->version)).isWritten());
    live.make();
    live.tick();
    // The recording injector outlives the restart and keeps its list, so a size still at 1 means
    // the new service typed nothing.
    EXPECT_EQ(live.injector->texts.size(), 1u);
    doc = live.status();
    ASSERT_TRUE(doc.contains("acks")) << doc.dump();
    ASSERT_EQ(doc["acks"].size(), 1u);
    // The status document was removed, so this ack has to come from what the earlier service left
    // in the state folder.
    EXPECT_EQ(doc["acks"][0]["id"], "r-live-1");
    EXPECT_EQ(doc["acks"][0]["result"], "sent");

    // A send that waits for the agent is held while it works and typed once it idles.
    live.injector->screen.state = kit::TerminalInjectState::busy;
    const Json queued = {{"id", "r-live-2"},
                         {"kind", "send"},
                         {"text", "when you are done"},
                         {"waitForIdle", true},
                         {"createdAt", Live::nowMs()}};
    // The first request is posted again beside the new one; having been handled already, it must
    // not be typed a second time.
    live.postInbox({{"v", 1}, {"watchAt", Live::nowMs()}, {"requests", Json::array({request, queued})}});
    live.tick();
    doc = live.status();
    ASSERT_TRUE(doc.contains("acks")) << doc.dump();
    // The latest request's ack is expected at the front of the list, which firstAck() relies on
    // too.
    EXPECT_EQ(doc["acks"][0]["id"], "r-live-2");
    EXPECT_EQ(doc["acks"][0]["result"], "held");
    EXPECT_EQ(doc["acks"][0]["reason"], "busy-turn");
    live.injector->screen.state = kit::TerminalInjectState::idle;
    // No new inbox is posted: the held request goes out on a later pass, once the screen reads
    // idle.
    live.tick();
    EXPECT_EQ(live.injector->texts.back(), "when you are done");
    doc = live.status();
    EXPECT_EQ(doc["acks"][0]["id"], "r-live-2");
    EXPECT_EQ(doc["acks"][0]["result"], "sent");
}

// Needs the shortcut hint on screen and the interrupt hint gone. A half-drawn screen with neither
// text therefore counts as not idle, and the waits keep going.
bool agentIdle(const std::string& screen) {
    return screen.find("? for shortcuts") != std::string::npos &&
           screen.find("esc to interrupt") == std::string::npos;
}

// A file that does not exist yet reads as an empty string, so a comparison fails with a readable
// difference instead of an exception.
std::string injectReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The fake agent running in a pane of a private tmux server, and the production injector (system
// probe, tmux runner and caret probe) for that server.
struct AgentInTmux {
    TempDir folder{"injsvc"};
    // Symlinks are resolved because a running process reports its working directory without them.
    // canonical() needs an existing path, so "Project", created only in the constructor, is
    // appended afterwards.
    fs::path project = fs::canonical(folder.path()) / "Project";
    fs::path submits = folder.path() / "submits";
    zentrova::testing::TmuxServer server;
    zentrova::testing::TmuxServer::Pane pane;

    // The order matters: the project folder must exist before the pane starts in it, the fake
    // agent must be on the PATH before "claude" is typed, and each wait ends only when the pane is
    // ready for the next input.
    AgentInTmux() {
        fs::create_directories(project);
        zentrova::testing::TmuxServer::installFakeAgent(folder / "bin", "claude");
        const auto scenario = zentrova::testing::TestEnvironment::sourceDir() /
                              "testing/fakeagent/scenarios/claude-inject.scenario";
        // The shell skips its startup files, so the user's settings cannot replace the PATH or the
        // "shell$ " prompt that the wait below looks for.
        pane = server.start("exec /bin/bash --norc --noprofile -i",
                            {{"PATH", (folder.path() / "bin").string() + ":/usr/bin:/bin"},
                             {"PS1", "shell$ "},
                             {"ZENTROVA_FAKEAGENT_SCENARIO", scenario.string()},
                             {"ZENTROVA_FAKEAGENT_SUBMITS", submits.string()}},
                            project, 100, 30);
        server.waitFor(pane.id, [](const std::string& s) { return s.find("shell$") != std::string::npos; });
        type("claude");
        server.waitFor(pane.id, agentIdle);
    }
    // Points the tmux runner at this server's own directory, so the injector works on the private
    // server and not on one the user has running. The caret probe shares that runner.
    std::shared_ptr<TerminalInjector> injector(platform::Executor executor) const {
        auto tmux = std::make_shared<SystemTmuxRunner>(
            SystemTmuxRunner::Options{std::chrono::seconds(5), std::nullopt, server.directory().string()});
        TerminalInjector::Configuration c;
        c.probe = std::make_shared<SystemTerminalProcessProbe>(testsupport::systemProcessListing());
        c.runner = std::make_shared<test::ScriptedAppleScriptRunner>();
        c.tmux = tmux;
        c.cursorProbe = std::make_shared<TmuxCursorProbe>(tmux);
        c.executor = std::move(executor);
        c.clock = &platform::SystemClock::shared();
        c.sleeper = &platform::SystemSleeper::shared();
        c.projectsDirectory = folder.path() / "projects";
        return std::make_shared<TerminalInjector>(std::move(c));
    }
    // With -l tmux sends the text literally, so a word that is also a key name is still typed out.
    // Enter has to be read as a key name, hence the separate call without -l.
    void type(const std::string& keys) {
        server.run({"send-keys", "-t", pane.id, "-l", keys});
        server.run({"send-keys", "-t", pane.id, "Enter"});
    }
};

TEST(TerminalInjectServiceIntegrationTest, ThePhonesSendReachesTheAgentInTmuxThroughTheInjector) {
    if (!zentrova::testing::TmuxServer::binary())
        GTEST_SKIP() << "tmux is not installed";
    // Declared before live, so the pane and its server outlive the service that types into them.
    AgentInTmux agent;
    // The real injector needs live's queue, so Live first comes up with the recording one; typing
    // is then replaced and make() builds the service again.
    Live live(nullptr, agent.project);
    // The injector shares the service's queue, so each tick drives both.
    live.typing = std::make_shared<TerminalInjectServiceInjectorAdapter>(
        agent.injector(live.queue.executor()), nullptr);
    live.make();

    const Json request = {
        {"id", "r-tmux-1"}, {"kind", "send"}, {"text", "hello from the phone"}, {"createdAt", Live::nowMs()}};
    live.postInbox({{"v", 1}, {"watchAt", Live::nowMs()}, {"requests", Json::array({request})}});
    live.tick();
    auto ack = live.firstAck();
    EXPECT_EQ(ack["id"], "r-tmux-1");
    EXPECT_EQ(ack["result"], "sent") << ack.dump();
    // The agent's own record of what was submitted, newline included, proves that the text was
    // entered as one prompt and not just drawn on the screen.
    EXPECT_EQ(injectReadAll(agent.submits), "hello from the phone\n");
    EXPECT_NE(agent.server.capture(agent.pane.id).find("> hello from the phone"), std::string::npos);
    // Waits out the agent's reply, so that in the restart below a busy agent cannot be the reason
    // nothing is typed.
    agent.server.waitFor(agent.pane.id, agentIdle);

    // A restart with the request still in the inbox and the status document gone: the agent gets
    // nothing again and the ack comes back.
    const auto entry = live.await(live.api->get(kit::TerminalInject::statusKey(relayId)));
    ASSERT_TRUE(entry);
    ASSERT_TRUE(
        live.await(live.api->remove(kit::TerminalInject::statusKey(relayId), entry->version)).isWritten());
    live.make();
    live.tick();
    ack = live.firstAck();
    EXPECT_EQ(ack["id"], "r-tmux-1");
    EXPECT_EQ(ack["result"], "sent");
    EXPECT_EQ(injectReadAll(agent.submits), "hello from the phone\n");

    // The agent works on a long turn: a send that waits for it is held, then typed once it idles.
    agent.type("think");
    // The turn must be visible on screen before the request is posted; a pass that still saw an
    // idle agent would type the text at once.
    agent.server.waitFor(agent.pane.id, [](const std::string& s) { return !agentIdle(s); });
    const Json queued = {{"id", "r-tmux-2"},
                         {"kind", "send"},
                         {"text", "when you are done"},
                         {"waitForIdle", true},
                         {"createdAt", Live::nowMs()}};
    live.postInbox({{"v", 1}, {"watchAt", Live::nowMs()}, {"requests", Json::array({request, queued})}});
    live.tick();
    ack = live.firstAck();
    EXPECT_EQ(ack["id"], "r-tmux-2");
    EXPECT_EQ(ack["result"], "held");
    EXPECT_EQ(ack["reason"], "busy-turn");
    // "think" was typed by the test itself; the held text is not there yet.
    EXPECT_EQ(injectReadAll(agent.submits), "hello from the phone\nthink\n");

    // Ctrl-C ends the long turn. The next pass comes only after the screen is idle again, because
    // the service would otherwise hold the request once more.
    agent.server.run({"send-keys", "-t", agent.pane.id, "C-c"});
    agent.server.waitFor(agent.pane.id, agentIdle);
    live.tick();
    ack = live.firstAck();
    EXPECT_EQ(ack["id"], "r-tmux-2");
    EXPECT_EQ(ack["result"], "sent") << ack.dump();
    // The held text arrives exactly once and last, after three passes in which the first request
    // was still in the inbox.
    EXPECT_EQ(injectReadAll(agent.submits), "hello from the phone\nthink\nwhen you are done\n");
}

} // namespace
} // namespace zentrova::app
