// The model's MCP server and handoff command: the server starts only in a home that is not isolated
// and reports a failed start; the handoff command follows the daemon's launch plan.

#include "app/Localization/AppResources.hpp"
#include "app/MCP/McpServerController.hpp"
#include "app/tests/ZentrovaModelDaemonFixture.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "platform/Files.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
namespace fs = std::filesystem;

namespace {

// Builds models whose parts switch the MCP server on and point it at a directory of the test's
// own, then reads the model's published values to see whether a server came up. Both MCP tests set
// ZENTROVA_HOME_DIR before they construct the fixture, so the variable is in place when the model
// is built. The handoff test builds no model: it chains two static functions, usableHandoffPlan to
// filter a plan and handoffCommandFor to turn the result into a command, with nullopt passing
// through for a rejected plan.
std::shared_ptr<ZentrovaModel> buildWithMcp(ModelFixture& f, const fs::path& directory) {
    auto parts = f.parts();
    parts.services.mcpServer = true;
    parts.mcpDirectory = directory;
    return f.build(std::move(parts));
}

TEST(ZentrovaModelPhoneFilesTest, McpServerOnlyInAHomeThatIsNotIsolated) {
    // With the error code a failure here does not throw. The folder has to exist for the link made
    // below to resolve to it.
    std::error_code ec;
    fs::create_directories(userHome() / ".zentrova", ec);
    zentrova::testing::TempDir links("links");
    fs::create_directory_symlink(userHome() / ".zentrova", links / "link");
    zentrova::testing::TempDir other("other");
    // Unset, the default written with an unexpanded tilde and a link to the default all name the
    // same home, so comparing plain text would not be enough. Only the unrelated folder is
    // isolated.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases{
        {std::nullopt, true},
        {"~/.zentrova", true},
        {(links / "link").string(), true},
        {other.path().string(), false},
    };
    for (const auto& [value, starts] : cases) {
        ScopedVariable variable("ZENTROVA_HOME_DIR", value);
        // A new directory for each case, whose "mcp" subfolder is not created here, so finding it
        // later shows that this case's start made it.
        zentrova::testing::TempDir mcp("mcp");
        ModelFixture f;
        auto model = buildWithMcp(f, mcp.path() / "mcp");
        auto server = model->mcpServer().peek();
        EXPECT_EQ(server != nullptr, starts) << value.value_or("(unset)");
        EXPECT_EQ(fs::exists(mcp.path() / "mcp"), starts) << value.value_or("(unset)");
        if (server)
            server->stop();
    }
}

TEST(ZentrovaModelPhoneFilesTest, FailedMcpStartIsReported) {
    ScopedVariable variable("ZENTROVA_HOME_DIR", std::nullopt);
    zentrova::testing::TempDir mcp("mcp");
    // The endpoint folder may not be a link: the start fails and leaves nothing running.
    fs::create_directory(mcp.path() / "real");
    fs::create_directory_symlink(mcp.path() / "real", mcp.path() / "mcp");
    ModelFixture f;
    auto model = buildWithMcp(f, mcp.path() / "mcp");
    EXPECT_FALSE(model->mcpServer().peek());
    const auto& lines = model->recentActivity().peek();
    // Exactly one line, so a failure reported twice fails too. Matching the end leaves room for a
    // prefix before the text.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.ends_with(AppResources::tr("MCP 服务启动失败"));
                            }),
              1);
}

TEST(ZentrovaModelPhoneFilesTest, HandoffCommandFollowsTheLaunchPlan) {
    zentrova::testing::TempDir dir("handoff");
    const fs::path node = dir.write("node", "#!/bin/sh\n");
    // The runtime needs its execute bit to be accepted; "plain" is left as written for the case
    // that must be refused.
    fs::permissions(node, fs::perms::owner_all);
    const fs::path plain = dir.write("plain", "");
    const std::string script = dir.write("daemon.mjs", "").string();
    const std::string memory = "--max-old-space-size=4096";
    const fs::path home = dir / "data";
    const auto server = *platform::Url::parse("https://relay.test");

    struct Case {
        std::string name;
        PeltoLaunchPlan plan;
        // nullopt expects no command at all, while an empty vector expects a command without
        // arguments.
        std::optional<std::vector<std::string>> arguments;
    };
    // A usable plan ends in "daemon", "start-sync", in that order, and loses those two words: six
    // arguments become four in the runtime form, two become none in the command form.
    const std::vector<Case> cases{
        {"runtime form",
         {false,
          node.string(),
          {"--no-warnings", "--no-deprecation", memory, script, "daemon", "start-sync"},
          "1"},
         std::vector<std::string>{"--no-warnings", "--no-deprecation", memory, script}},
        {"missing script",
         {false, node.string(), {"--no-warnings", (dir / "gone.mjs").string(), "daemon", "start-sync"}, "1"},
         std::nullopt},
        {"reversed tail", {false, node.string(), {script, "start-sync", "daemon"}, "1"}, std::nullopt},
        {"too short", {false, node.string(), {"start-sync"}, "1"}, std::nullopt},
        {"not executable", {false, plain.string(), {script, "daemon", "start-sync"}, "1"}, std::nullopt},
        {"command form", {true, node.string(), {"daemon", "start-sync"}, "1"}, std::vector<std::string>{}},
    };
    for (const auto& c : cases) {
        const auto command =
            ZentrovaModel::handoffCommandFor(ZentrovaModel::usableHandoffPlan(c.plan), home, server);
        // An assertion, because the comparisons below dereference both optionals.
        ASSERT_EQ(command.has_value(), c.arguments.has_value()) << c.name;
        if (!command)
            continue;
        EXPECT_EQ(command->program, node.string()) << c.name;
        EXPECT_EQ(command->arguments, *c.arguments) << c.name;
        const std::vector<std::pair<std::string, std::string>> environment{
            {"ZENTROVA_HOME_DIR", home.string()}, {"ZENTROVA_SERVER_URL", server.string()}};
        EXPECT_EQ(command->environment, environment) << c.name;
        EXPECT_EQ(command->daemonStateFile, home / "daemon.state.json") << c.name;
    }
    EXPECT_EQ(ZentrovaModel::usableHandoffPlan(std::nullopt), std::nullopt);
}

} // namespace
