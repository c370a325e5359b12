// The MCP machine tools against the stand-in daemon (daemon/zentrova-daemon.mjs under node) over real
// loopback HTTP, and the daemon's own call of the internal tool over the MCP unix socket.

#include "app/MCP/McpDaemonCaller.hpp"
#include "app/MCP/McpDaemonControlClient.hpp"
#include "app/MCP/McpDaemonNotifyService.hpp"
#include "app/MCP/McpDaemonScheduleService.hpp"
#include "app/MCP/McpEndpointStore.hpp"
#include "app/MCP/McpServerController.hpp"
#include "app/MCP/McpSessionExecutorProxy.hpp"
#include "app/tests/McpTestSupport.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Runtime.hpp"
#include "testing/Eventually.hpp"
#include "testing/StandInDaemon.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace zentrova;
using namespace zentrova::app::mcp;
using namespace zentrova::app::mcp::testsupport;
using namespace std::chrono_literals;
using zentrova::testing::eventually;
using zentrova::testing::TempDir;

namespace {

/// A home data directory with the stand-in daemon running in it.
class StandInDaemon {
public:
    // Leaves the daemon unstarted, so that a test can use the home path first. The daemon pointer
    // is null until start has run, so journal must not be called before that.
    StandInDaemon() = default;
    explicit StandInDaemon(const std::string& scenario, const std::string& script = "{}") {
        start(scenario, script);
    }
    void start(const std::string& scenario, const std::string& script = "{}") {
        zentrova::testing::StandInDaemon::Options o;
        o.home = home.path();
        // Both settings reach the node process through its environment, so they are fixed once it
        // has started.
        o.environment = {{"ZENTROVA_DAEMON_SCENARIO", scenario}, {"ZENTROVA_DAEMON_CONTROL_SCRIPT", script}};
        daemon = std::make_unique<zentrova::testing::StandInDaemon>(o);
        // Stopping here keeps a failed start from showing up later as a client that merely says
        // the daemon is not running.
        if (!daemon->stateNamesDaemon())
            throw std::runtime_error("the stand-in daemon wrote no state file");
    }

    std::filesystem::path stateFile() const { return home / "daemon.state.json"; }
    std::vector<platform::Json> journal() const { return daemon->journal(); }
    McpDaemonControlClient client() const {
        // Uses the real transport and only the path of the state file, so the port and token are
        // those the running daemon wrote.
        return McpDaemonControlClient::forStateFile(stateFile(), McpDaemonControlClient::defaultTransport());
    }

    // Declared before the daemon so that it is destroyed after it: the daemon object goes while
    // its directory is still there.
    TempDir home{"dh"};
    std::unique_ptr<zentrova::testing::StandInDaemon> daemon;
};

// Builds a router whose schedule and notify services each hold a client for the same daemon, so
// what one tool call stores the next can list.
std::shared_ptr<McpToolRouter> routerOver(const StandInDaemon& daemon) {
    return std::make_shared<McpToolRouter>(
        std::make_shared<McpDaemonScheduleService>(daemon.client()),
        std::make_shared<McpDaemonNotifyService>(daemon.client()),
        std::make_shared<McpSessionExecutorProxy>(McpDaemonControlClient::defaultTransport()),
        McpToolRouter::makeNotifyLimiter(), McpToolRouter::makeCreateLimiter());
}

// Runs one tool to its end and returns its result. The lambda copies the router pointer and the
// arguments, so the call owns what it uses. A refusal comes back as a failure result and not as an
// exception, which is why the tests compare results directly.
McpToolResult call(const std::shared_ptr<McpToolRouter>& router, const std::string& name,
                   const std::string& arguments, McpRequestContext context = {}) {
    return awaitResult<McpToolResult>(
        [router, name, arguments, context] { return router->call(name, json(arguments), context); });
}

} // namespace

TEST(McpDaemonIntegrationTest, MachineToolsAgainstTheDaemon) {
    StandInDaemon daemon("");
    auto router = routerOver(daemon);
    // The session, agent and directory are not tool arguments. They travel in the context and come
    // back below as createdBySessionId and projectPath.
    McpRequestContext context = session("S1");
    context.agent = "claude";
    context.cwd = "/work/p";
    auto reminder = call(router, "remind_on_phone", R"({"text":"drink water","inMinutes":30})", context);
    EXPECT_EQ(reminder.text, "Reminder created, id: sch-1");
    auto task = call(router, "schedule_task",
                     R"({"prompt":"run tests","rule":{"type":"daily","hour":9,"minute":0}})", context);
    // Reminders and tasks share one sequence of ids in the daemon, so the task made after sch-1 is
    // sch-2.
    EXPECT_EQ(task.text, "Scheduled task created, id: sch-2");
    auto reminders = call(router, "list_reminders", "{}");
    // These assertions come before the chain of dereferences below, which needs a structured
    // result with a reminders array.
    ASSERT_FALSE(reminders.isError) << reminders.text;
    ASSERT_TRUE(reminders.structured);
    const auto& listed = *(*reminders.structured)["reminders"]->arrayValue();
    // The daemon now holds two records, but each list tool shows only its own kind.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(*listed[0]["text"], JSONValue("drink water"));
    EXPECT_EQ(*listed[0]["createdBySessionId"], JSONValue("S1"));
    auto schedules = call(router, "list_schedules", "{}");
    ASSERT_TRUE(schedules.structured);
    const auto& tasks = *(*schedules.structured)["schedules"]->arrayValue();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(*tasks[0]["projectPath"], JSONValue("/work/p"));
    EXPECT_EQ(*tasks[0]["rule"], json(R"({"type":"daily","hour":9,"minute":0})"));
    // One tool does both: enabled false pauses the task and true resumes it, and the wording
    // follows the flag.
    EXPECT_EQ(call(router, "pause_schedule", R"({"id":"sch-2","enabled":false})").text,
              "Scheduled task paused");
    EXPECT_EQ(call(router, "pause_schedule", R"({"id":"sch-2","enabled":true})").text,
              "Scheduled task resumed");
    EXPECT_EQ(call(router, "delete_schedule", R"({"id":"sch-2"})").text, "Scheduled task deleted");
    // The id is already gone, so the daemon refuses, and its error text becomes the tool's failure
    // word for word.
    EXPECT_EQ(call(router, "delete_schedule", R"({"id":"sch-2"})"),
              McpToolResult::failure("schedule not found"));
    EXPECT_EQ(call(router, "cancel_reminder", R"({"id":"sch-1"})").text, "Reminder cancelled");
    EXPECT_EQ(call(router, "notify_phone", R"({"body":"build finished","title":"CI"})", context).text,
              "Sent to the phone");
    // The loop skips entries for other paths, so without this flag the test would pass even if no
    // notification had arrived.
    bool sawNotify = false;
    for (const auto& entry : daemon.journal()) {
        if (entry.value("path", "") != "/notify-phone")
            continue;
        sawNotify = true;
        EXPECT_TRUE(entry.value("authorized", false));
        EXPECT_EQ(entry["body"].value("body", ""), "build finished");
        // The call named no level, so info is the default. The session id below comes from the
        // context.
        EXPECT_EQ(entry["body"].value("level", ""), "info");
        EXPECT_EQ(entry["body"].value("sessionId", ""), "S1");
    }
    EXPECT_TRUE(sawNotify);
}

TEST(McpDaemonIntegrationTest, ScriptedRefusalsReachTheAgentWorded) {
    // The script gives each path a list of replies, used up one request at a time. The two list
    // calls take the 500 and then the 403. The notify path needs two 401 replies for a single tool
    // call, because the client retries once after the first.
    StandInDaemon daemon("", R"({"/schedule-list":[{"status":500,"body":{"error":"store is locked"}},
                                                  {"status":403,"body":{"error":"forbidden"}}],
                                "/notify-phone":[{"status":401,"body":{}},{"status":401,"body":{}}]})");
    auto router = routerOver(daemon);
    EXPECT_EQ(call(router, "list_schedules", "{}"), McpToolResult::failure("store is locked"));
    EXPECT_EQ(call(router, "list_schedules", "{}"), McpToolResult::failure(McpDaemonControlClient::refused));
    EXPECT_EQ(call(router, "notify_phone", R"({"body":"b"})"),
              McpToolResult::failure(McpDaemonControlClient::refused));
    // The scripted replies for this path are used up, so the daemon answers from its own store,
    // which is empty.
    EXPECT_EQ(call(router, "list_schedules", "{}"),
              McpToolResult::success("[]", json(R"({"schedules":[]})")));
}

TEST(McpDaemonIntegrationTest, WithoutTheDaemonToolsSayItIsNotRunning) {
    TempDir home;
    // The directory has no state file, so the client has no port to call even though its transport
    // is real.
    auto client = McpDaemonControlClient::forStateFile(home / "daemon.state.json",
                                                       McpDaemonControlClient::defaultTransport());
    // The session executor may be null here because listing reminders goes through the schedule
    // service.
    auto router = std::make_shared<McpToolRouter>(
        std::make_shared<McpDaemonScheduleService>(client), std::make_shared<McpDaemonNotifyService>(client),
        nullptr, McpToolRouter::makeNotifyLimiter(), McpToolRouter::makeCreateLimiter());
    EXPECT_EQ(call(router, "list_reminders", "{}"),
              McpToolResult::failure(McpDaemonControlClient::notRunning));
}

TEST(McpDaemonIntegrationTest, OnlyTheDaemonReachesTheInternalToolOverTheSocket) {
    TempDir temp{"mi"};
    auto store = std::make_shared<McpEndpointStore>(temp / "mcp");
    // Filled in later, because the callback is set up before the daemon's home exists. While the
    // path is empty no process counts as the daemon. It must be set before the daemon starts,
    // since the daemon's call is judged against it.
    auto homeHolder = std::make_shared<std::filesystem::path>();
    // Atomic because the hook may run on another thread than the one that reads the count.
    std::atomic<int> hookCalls{0};
    McpServerController::Options options;
    options.internalCaller = [homeHolder](std::int32_t pid) {
        return !homeHolder->empty() && McpDaemonCaller::isDaemon(*homeHolder, pid);
    };
    // Stands for the application's own tools. It counts its runs and names the agent in its
    // answer, so the test can tell both that it ran and with which arguments. The agent is read
    // unchecked, so a call must carry it as a string.
    options.internalTools =
        [&hookCalls](std::string,
                     std::optional<JSONValue> arguments) -> platform::Async<std::optional<McpToolResult>> {
        ++hookCalls;
        co_return McpToolResult::success("installing " + *(*arguments)["agent"]->stringValue());
    };
    RouterHarness router;
    McpServerController controller(store, router.router, options);
    controller.start();

    // This test process is the user's own, on the socket, but not the daemon.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte is held back, so the path stays terminated. A socket
    // path longer than that would be cut, so the temporary directory must keep it short.
    std::strncpy(address.sun_path, store->socketPath().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The newline ends the message. The answer is likewise read up to its newline.
    std::string request =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"zentrova_internal_agent_install","arguments":{"agent":"codex"}}})"
        "\n";
    // With MSG_NOSIGNAL a closed connection makes send fail, where otherwise SIGPIPE could end the
    // test process.
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string answer;
    char buffer[4096];
    // One recv may bring only part of the line, so the pieces are joined until the newline. A
    // closed connection or an error ends the loop, and the check below then shows what had
    // arrived.
    while (answer.find('\n') == std::string::npos) {
        auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // The caller is told the tool is unsupported, just as for a name that does not exist, and the
    // hook never runs.
    EXPECT_NE(answer.find("Unsupported tool: zentrova_internal_agent_install"), std::string::npos) << answer;
    EXPECT_EQ(hookCalls.load(), 0);

    StandInDaemon daemon;
    *homeHolder = daemon.home.path();
    // The scenario gives the daemon the socket path, and the daemon then calls the internal tool
    // there by itself.
    daemon.start("mcp-install=" + store->socketPath().string());
    // The daemon works in its own process, so its journal is polled until the install entry
    // appears.
    ASSERT_TRUE(eventually([&] {
        for (const auto& entry : daemon.journal())
            if (entry.contains("mcpInstall"))
                return true;
        return false;
    }));
    // The refused call left the count at 0, so this single run is the daemon's.
    EXPECT_EQ(hookCalls.load(), 1);
    for (const auto& entry : daemon.journal()) {
        if (!entry.contains("mcpInstall"))
            continue;
        // The journal keeps the answer as the raw line of text, so it has to be parsed again
        // before its result can be compared.
        auto line = JSONValue::tryParse(entry["mcpInstall"].get<std::string>());
        ASSERT_TRUE(line);
        EXPECT_EQ(*(*line)["result"], json(R"({"content":[{"type":"text","text":"installing codex"}]})"));
    }
}
