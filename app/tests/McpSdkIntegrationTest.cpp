// The local MCP server as agents meet it: the real MCP SDK client (testing/mcp-client) over
// Streamable HTTP and over the unix socket, the machine tools against the stand-in daemon, and the
// session tools through a session executor made with the SDK's own server.

#include "app/MCP/McpDaemonCaller.hpp"
#include "app/MCP/McpDaemonControlClient.hpp"
#include "app/MCP/McpDaemonNotifyService.hpp"
#include "app/MCP/McpDaemonScheduleService.hpp"
#include "app/MCP/McpEndpointStore.hpp"
#include "app/MCP/McpServerController.hpp"
#include "app/MCP/McpSessionExecutorProxy.hpp"
#include "app/MCP/McpToolCatalog.hpp"
#include "app/tests/McpTestSupport.hpp"
#include "platform/Json.hpp"
#include "platform/process/ChildProcess.hpp"
#include "platform/runtime/Runtime.hpp"
#include "testing/Eventually.hpp"
#include "testing/StandInDaemon.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace zentrova;
using namespace zentrova::app::mcp;
using namespace zentrova::app::mcp::testsupport;
using namespace std::chrono_literals;
using zentrova::testing::eventually;
using zentrova::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Taken from the source tree because the client's node_modules directory is installed beside its
// scripts.
fs::path clientDir() {
    return zentrova::testing::TestEnvironment::sourceDir() / "testing/mcp-client";
}

// Makes one shell word of any text. Nothing is expanded inside single quotes, so JSON passes
// through unchanged; a quote in the text closes the word, adds an escaped quote and opens it
// again: it's becomes 'it'\''s'.
std::string mcpQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/// Runs the SDK client with `arguments`; its output lines as JSON.
std::vector<platform::Json> runClient(const std::vector<std::string>& arguments) {
    // Checked first so that a missing install is reported with its remedy and not as a module
    // error from Node.
    if (!fs::exists(clientDir() / "node_modules/@modelcontextprotocol/sdk"))
        throw std::runtime_error("testing/mcp-client has no node_modules: run scripts/install-deps");
    // Every output line has to be JSON, so Node's own warnings are switched off; one of them would
    // make the run fail as unreadable output.
    std::string command = "cd " + mcpQuoted(clientDir().string()) + " && node --no-warnings client.mjs";
    for (const auto& argument : arguments)
        command += " " + mcpQuoted(argument);
    // Error output joins the same pipe, so when the client crashes its stack trace ends up in the
    // exception thrown below.
    command += " 2>&1";
    std::vector<platform::Json> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot run node");
    std::string output;
    char buffer[4096];
    // Reads to the end of the stream before closing the pipe; fread returns 0 at the end, which
    // ends the loop.
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    ::pclose(pipe);
    std::stringstream in(output);
    for (std::string line; std::getline(in, line);) {
        auto json = platform::json::tryParse(line);
        // One unreadable line fails the whole run and reports all the output, since the cause is
        // often spread over several lines.
        if (!json)
            throw std::runtime_error("client printed: " + output);
        lines.push_back(*json);
    }
    return lines;
}

// Joins items that are already JSON text, so nothing is quoted here; an empty list gives "[]".
std::string steps(const std::vector<std::string>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i)
        out += (i ? "," : "") + list[i];
    return out + "]";
}

// Both values are pasted in as they are: arguments must already be a JSON object, and name must
// hold nothing that needs escaping.
std::string callStep(const std::string& name, const std::string& arguments) {
    return R"({"op":"call","name":")" + name + R"(","arguments":)" + arguments + "}";
}

// Reads the first content item only. The "error: " prefix marks a line that has no result at all;
// a tool that reports its own failure still has a result, so its text comes back without the
// prefix.
std::string textOf(const platform::Json& line) {
    if (!line.contains("result"))
        return "error: " + line.value("error", std::string("?"));
    return line["result"]["content"][0].value("text", "");
}

/// A child process (node) removed with the object.
class NodeChild {
public:
    // Goes through the shell to find node on the PATH. exec then replaces the shell with node, so
    // the pid held by child is node's own and the destructor's kill reaches it rather than a shell
    // in between.
    void start(const std::vector<std::string>& arguments, std::map<std::string, std::string> environment,
               const fs::path& log) {
        platform::ChildProcessConfiguration c;
        c.executablePath = "/bin/sh";
        std::string command = "exec node --no-warnings";
        for (const auto& a : arguments)
            command += " " + mcpQuoted(a);
        c.arguments = {"-c", command};
        // The caller's map holds only its extra variables; without PATH the shell might not find
        // node, so a common default is used when the variable is unset.
        environment["PATH"] = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        c.environment = std::move(environment);
        c.outputLog = log;
        child.start(c);
        // Set only after start has returned, so if it throws, the destructor does not touch a
        // process that was never launched.
        started = true;
    }
    ~NodeChild() {
        if (started && child.pid() > 0)
            child.kill(true);
    }
    platform::SystemChildProcess child;
    bool started = false;
};

/// The server under test with its router over the stand-in daemon.
struct SdkHarness {
    // The order matters: the daemon has to write its state file before a client is made from it,
    // and the controller starts last, when the router and its services are ready.
    SdkHarness() {
        zentrova::testing::StandInDaemon::Options daemonOptions;
        daemonOptions.home = home.path();
        daemon = std::make_unique<zentrova::testing::StandInDaemon>(daemonOptions);
        // Fails early, because without the state file each daemon tool would fail later with a
        // less telling message.
        if (!daemon->stateNamesDaemon())
            throw std::runtime_error("the stand-in daemon wrote no state file");
        // The schedule and notify services share this client, and so the same daemon; the session
        // executor proxy gets a transport of its own.
        auto client = McpDaemonControlClient::forStateFile(home / "daemon.state.json",
                                                           McpDaemonControlClient::defaultTransport());
        auto router = std::make_shared<McpToolRouter>(
            std::make_shared<McpDaemonScheduleService>(client),
            std::make_shared<McpDaemonNotifyService>(client),
            std::make_shared<McpSessionExecutorProxy>(McpDaemonControlClient::defaultTransport()),
            McpToolRouter::makeNotifyLimiter(), McpToolRouter::makeCreateLimiter());
        McpServerController::Options options;
        auto h = home.path();
        // Takes a copy of the home path, so the check does not depend on the harness object
        // itself.
        options.internalCaller = [h](std::int32_t pid) { return McpDaemonCaller::isDaemon(h, pid); };
        options.internalTools =
            [](std::string, std::optional<JSONValue>) -> platform::Async<std::optional<McpToolResult>> {
            // A hook that would succeed for anyone who reached it, so an "Unsupported tool" answer
            // in the tests shows that the caller check stopped the call.
            co_return McpToolResult::success("installed");
        };
        controller = std::make_unique<McpServerController>(store, router, options);
        controller->start();
    }
    // Dereferences the endpoint without a check, so it needs a controller that has started and
    // published its address.
    std::string url() const { return *controller->currentEndpoint()->file.url; }
    std::string token() const { return controller->currentEndpoint()->token; }
    std::string executor(const std::string& mode) {
        // Kept in the harness so that the process lives as long as the test and is killed when the
        // harness goes away.
        auto& child = executors.emplace_back(std::make_unique<NodeChild>());
        auto log = temp / ("executor-" + mode + ".log");
        child->start({(clientDir() / "executor.mjs").string(), "--token", "exec-token", "--" + mode},
                     {{"NODE_PATH", (clientDir() / "node_modules").string()}}, log);
        std::string port;
        // The child prints its port as the first line of the log. The file is opened anew on each
        // try because it may not exist or may still be empty, and a line that does not end in a
        // digit is not taken for a port.
        eventually([&] {
            std::ifstream in(log);
            std::getline(in, port);
            return !port.empty() && std::isdigit(static_cast<unsigned char>(port.back()));
        });
        return "http://127.0.0.1:" + port + "/";
    }

    // Members are destroyed in reverse order: the controller goes first, then the executors and
    // the daemon, and the directories they write to go last. store also needs temp to exist
    // already, so keep the directories at the top.
    TempDir home{"sh"};
    TempDir temp{"sm"};
    std::shared_ptr<McpEndpointStore> store = std::make_shared<McpEndpointStore>(temp / "mcp");
    std::unique_ptr<zentrova::testing::StandInDaemon> daemon;
    std::vector<std::unique_ptr<NodeChild>> executors;
    std::unique_ptr<McpServerController> controller;
};

} // namespace

TEST(McpSdkIntegrationTest, HttpClientRunsEveryTool) {
    SdkHarness h;
    auto jsonExecutor = h.executor("json");
    auto sseExecutor = h.executor("sse");
    // The session headers describe the agent that is calling. The schedule tools work through the
    // daemon, while change_title, list_phone_files and share_local_port are carried out by the
    // executor named here.
    auto lines = runClient(
        {"--http", h.url(), "--token", h.token(), "--header", "X-Zentrova-Session-Id=S1", "--header",
         "X-Zentrova-Agent=claude", "--header", "X-Zentrova-Cwd=/work/p", "--header",
         "X-Zentrova-Executor-Url=" + jsonExecutor, "--header", "X-Zentrova-Executor-Token=exec-token",
         "--steps",
         steps({R"({"op":"ping"})", R"({"op":"listTools"})",
                callStep("remind_on_phone", R"({"text":"stretch","inMinutes":15})"),
                callStep("list_reminders", "{}"),
                callStep("schedule_task",
                         R"({"prompt":"run tests","rule":{"type":"interval","everyMinutes":30}})"),
                callStep("list_schedules", "{}"),
                callStep("pause_schedule", R"({"id":"sch-2","enabled":false})"),
                callStep("pause_schedule", R"({"id":"sch-2","enabled":true})"),
                callStep("delete_schedule", R"({"id":"sch-2"})"),
                callStep("cancel_reminder", R"({"id":"sch-1"})"),
                callStep("notify_phone", R"({"body":"done"})"),
                callStep("notify_phone", R"({"body":"again"})"),
                callStep("change_title", R"({"title":"Fixing CI"})"), callStep("list_phone_files", "{}"),
                callStep("share_local_port", R"({"port":3000})"),
                callStep("zentrova_internal_agent_install", R"({"agent":"codex"})")})});
    // One line for the connection and one for each of the 16 steps, so the first step answers in
    // lines[1]. This is an ASSERT because the checks below index up to lines[16].
    ASSERT_EQ(lines.size(), 17u) << platform::Json(lines).dump();
    EXPECT_TRUE(lines[0].value("connected", false)) << lines[0].dump();
    EXPECT_EQ(lines[0]["protocolVersion"], "2024-11-05");
    EXPECT_EQ(lines[0]["serverInfo"]["name"], "Zentrova");
    EXPECT_TRUE(lines[1].contains("result")) << lines[1].dump();
    // tools/list: thirteen tools whose schemas are the catalog's as JSON.
    const auto& tools = lines[2]["result"]["tools"];
    ASSERT_EQ(tools.size(), 13u);
    // Compares by position, so the order of the tools has to match the catalogue as well as their
    // contents.
    for (std::size_t i = 0; i < tools.size(); ++i) {
        EXPECT_EQ(tools[i]["name"], McpToolCatalog::tools()[i].name);
        EXPECT_EQ(*JSONValue::tryDecode(tools[i]["inputSchema"]), McpToolCatalog::tools()[i].inputSchema);
    }
    // Reminders and tasks draw ids from one sequence: this reminder takes sch-1 and the task
    // created later takes sch-2. The steps above use these ids literally, so adding a create step
    // before them would shift the numbers.
    EXPECT_EQ(textOf(lines[3]), "Reminder created, id: sch-1");
    EXPECT_EQ(lines[4]["result"]["structuredContent"]["reminders"][0]["text"], "stretch");
    EXPECT_EQ(textOf(lines[5]), "Scheduled task created, id: sch-2");
    // The step named no agent; the value comes from the X-Zentrova-Agent header. The task is at
    // index 0 although a reminder was created first, so the two are listed separately.
    EXPECT_EQ(lines[6]["result"]["structuredContent"]["schedules"][0]["agent"], "claude");
    EXPECT_EQ(textOf(lines[7]), "Scheduled task paused");
    EXPECT_EQ(textOf(lines[8]), "Scheduled task resumed");
    EXPECT_EQ(textOf(lines[9]), "Scheduled task deleted");
    EXPECT_EQ(textOf(lines[10]), "Reminder cancelled");
    EXPECT_EQ(textOf(lines[11]), "Sent to the phone");
    // The second notification follows at once and meets the rate limit. The refusal arrives as
    // ordinary tool text, and the steps after it still run.
    EXPECT_EQ(textOf(lines[12]), "Too many requests. Wait a moment and try again");
    EXPECT_EQ(textOf(lines[13]), "Title changed to Fixing CI");
    EXPECT_EQ(textOf(lines[14]), "report.pdf\nnotes.txt");
    EXPECT_EQ(textOf(lines[15]), "Port 3000 is not listening");
    // A failure inside the executor keeps its text and its error flag on the way back to the
    // client.
    EXPECT_EQ(lines[15]["result"]["isError"], true);
    EXPECT_EQ(textOf(lines[16]), "Unsupported tool: zentrova_internal_agent_install");

    // The same tool through the executor started in its sse mode: the proxy has to read a streamed
    // reply as well as a plain JSON one. No session id is sent, so an address and a token are
    // enough.
    auto streamed = runClient({"--http", h.url(), "--token", h.token(), "--header",
                               "X-Zentrova-Executor-Url=" + sseExecutor, "--header",
                               "X-Zentrova-Executor-Token=exec-token", "--steps",
                               steps({callStep("change_title", R"({"title":"streamed"})")})});
    ASSERT_EQ(streamed.size(), 2u);
    EXPECT_EQ(textOf(streamed[1]), "Title changed to streamed");
    // Without the executor headers the call still gets a readable tool answer, not a broken
    // connection.
    auto without = runClient({"--http", h.url(), "--token", h.token(), "--steps",
                              steps({callStep("change_title", R"({"title":"x"})")})});
    ASSERT_EQ(without.size(), 2u);
    EXPECT_EQ(textOf(without[1]), "This session does not support this operation (no session executor).");
}

TEST(McpSdkIntegrationTest, SocketClientNeedsNoToken) {
    SdkHarness h;
    auto lines =
        runClient({"--socket", h.store->socketPath().string(), "--steps",
                   steps({R"({"op":"ping"})", R"({"op":"listTools"})", callStep("list_schedules", "{}"),
                          callStep("change_title", R"({"title":"x"})"),
                          callStep("zentrova_internal_agent_install", "{}")})});
    // Six lines: the connection and five steps.
    ASSERT_EQ(lines.size(), 6u) << platform::Json(lines).dump();
    EXPECT_TRUE(lines[0].value("connected", false)) << lines[0].dump();
    EXPECT_EQ(lines[2]["result"]["tools"].size(), 13u);
    EXPECT_EQ(lines[3]["result"]["structuredContent"], platform::Json::parse(R"({"schedules":[]})"));
    EXPECT_EQ(textOf(lines[4]), "This session does not support this operation (no session executor).");
    // Being the right user is not enough here, because the peer is the Node client and its pid is
    // not the daemon's.
    EXPECT_EQ(textOf(lines[5]), "Unsupported tool: zentrova_internal_agent_install");
}

TEST(McpSdkIntegrationTest, WrongTokenOrAnyOriginIsRefused) {
    SdkHarness h;
    // Three ways to be refused: a wrong token, no token, and the right token with an Origin
    // header. The last one fails even though the origin is itself a loopback address.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--http", h.url(), "--token", "wrong"},
             {"--http", h.url()},
             {"--http", h.url(), "--token", h.token(), "--header", "Origin=http://127.0.0.1"}}) {
        auto lines = runClient(arguments);
        ASSERT_FALSE(lines.empty());
        // The default is true, so a line that lacks the field fails the check instead of passing
        // for a refusal.
        EXPECT_FALSE(lines[0].value("connected", true)) << lines[0].dump();
        // Looks for the status anywhere in the line, because the wording around it belongs to the
        // SDK client.
        EXPECT_NE(lines[0].dump().find("401"), std::string::npos) << lines[0].dump();
    }
}
