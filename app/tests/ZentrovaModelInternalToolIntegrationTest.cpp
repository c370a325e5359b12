// The model's internal agent-install tool as the daemon reaches it: the stand-in daemon, running in
// the model's home, calls the tool over the MCP socket; the answers come back as text and as
// structured content, a call without arguments is answered as a request body of "{}", and only the
// planner's login command is opened in a terminal.

#include "app/Agents/AgentText.hpp"
#include "app/Agents/TerminalCommandOpening.hpp"
#include "app/MCP/JSONValue.hpp"
#include "app/MCP/McpEndpointStore.hpp"
#include "app/MCP/McpServerController.hpp"
#include "app/tests/ZentrovaModelDaemonFixture.hpp"
#include "kit/Agents/AgentInstallPlanner.hpp"
#include "platform/Json.hpp"
#include "testing/StandInDaemon.hpp"

#include <gtest/gtest.h>

#include <mutex>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
namespace fs = std::filesystem;

namespace {

class RecordingTerminalOpener final : public TerminalCommandOpening {
public:
    void open(const std::string& command) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(command);
    }
    std::vector<std::string> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

// The first call the daemon makes once ended the process (a lambda temporary inside the tool's
// co_await freed twice by g++ 12); every call is answered now.
TEST(ZentrovaModelInternalToolIntegrationTest,
     TheDaemonsCallsAreAnsweredAsTextAndStructuredAndOpenOnlyTheLogin) {
    // A home that is not isolated: the model serves MCP.
    ScopedVariable homeVariable("ZENTROVA_HOME_DIR", std::nullopt);
    const auto login = kit::AgentInstallPlanner::existingLoginCommand("opencode");
    ASSERT_TRUE(login);

    ModelFixture f;
    zentrova::testing::TempDir folder("tool-mcp");
    auto opener = std::make_shared<RecordingTerminalOpener>();
    auto parts = f.parts();
    parts.services.mcpServer = true;
    parts.mcpDirectory = folder.path() / "mcp";
    parts.terminalCommandOpener = opener;
    // opencode is installed (found on PATH); every other agent is missing.
    parts.dependencyProbe = std::make_shared<DependencyProbe>(
        f.runner, DependencyProbe::Collaborators{[] { return std::nullopt; },
                                                 [](const std::string& name) -> std::optional<std::string> {
                                                     if (name == "opencode")
                                                         return std::string("/opt/agents/opencode");
                                                     return std::nullopt;
                                                 },
                                                 [](AgentCLI) { return std::nullopt; },
                                                 [](const std::string&) { return false; },
                                                 [](const std::string&) { return false; }});
    auto model = f.build(std::move(parts));
    ASSERT_TRUE(model->mcpServer().peek());
    ASSERT_EQ(model->dependencies().peek()[AgentCLI::opencode].kind, InstallationState::Kind::available);

    struct Call {
        const char* arguments; // the tool's arguments; "null" for a call without any
        platform::Json answer;
    };
    const std::vector<Call> calls{
        {"null", {{"ok", false}, {"error", "bad-request"}, {"message", AgentText::tr("请求无效")}}},
        {R"({"agent":"opencode","action":"login-installed"})", {{"ok", true}}},
        {R"({"agent":"opencode","action":"status"})",
         {{"ok", false}, {"error", "no-job"}, {"message", AgentText::tr("没有进行中的安装")}}},
        {R"({"agent":"nonesuch","action":"start"})",
         {{"ok", false}, {"error", "unknown-agent"}, {"message", AgentText::tr("不支持一键安装这个智能体")}}},
    };
    platform::Json arguments = platform::Json::array();
    for (const auto& call : calls)
        arguments.push_back(platform::json::parse(call.arguments));

    zentrova::testing::StandInDaemon::Options options;
    options.home = model->peltoHomeURL();
    options.dataHome = folder.path() / "data";
    options.environment = {
        {"ZENTROVA_DAEMON_SCENARIO",
         "mcp-install=" + mcp::McpEndpointStore(folder.path() / "mcp").socketPath().string()},
        {"ZENTROVA_DAEMON_MCP_CALLS", arguments.dump()}};
    zentrova::testing::StandInDaemon daemon(options);

    std::vector<platform::Json> answers;
    ASSERT_TRUE(f.eventually([&] {
        answers.clear();
        for (const auto& entry : daemon.journal())
            if (entry.contains("mcpInstall"))
                answers.push_back(platform::json::parse(entry["mcpInstall"].get<std::string>()));
        return answers.size() == calls.size();
    }));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].arguments);
        const auto& result = answers[i]["result"];
        ASSERT_TRUE(result.is_object()) << answers[i].dump();
        EXPECT_FALSE(result.value("isError", false));
        // The text is the handler's answer itself; the structured content is that answer parsed.
        const auto text = result["content"][0].value("text", "");
        EXPECT_EQ(platform::json::parse(text), calls[i].answer) << text;
        EXPECT_EQ(result["structuredContent"], calls[i].answer);
    }
    EXPECT_EQ(opener->opened(), std::vector<std::string>{*login});
    model->mcpServer().peek()->stop();
}

} // namespace
