// The folders the application's logs and stores make where the user keeps data, state and logs
// (~/.local/share/Zentrova, ~/.local/state/Zentrova/logs, ~/.zentrova): each level a writer makes,
// missing parents included, is the user's alone under the umask of 022 that many systems give a
// login, so that a folder the user moved aside or removed comes back as private as it was made.

#include "app/Agents/InstallLogWriter.hpp"
#include "app/AppMain/LaunchLog.hpp"
#include "app/Daemon/SupervisorEventLog.hpp"
#include "app/MCP/McpEndpointStore.hpp"
#include "app/System/TerminalShellIntegration.hpp"
#include "platform/runtime/Clock.hpp"
#include "testing/FolderModes.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace zentrova;
using namespace zentrova::app;
namespace fs = std::filesystem;

TEST(PrivateFoldersTest, EveryFolderAWriterMakesIsTheUsersAloneUnderAnOpenUmask) {
    struct Case {
        const char* writer;
        /// The first folder the writer makes below the test's root: it and everything in it are walked.
        const char* made;
        /// Writes below the root and returns the file it wrote.
        std::function<fs::path(const fs::path& root)> write;
    };
    const Case cases[] = {
        {"the launch log", "state",
         [](const fs::path& root) {
             LaunchLog::append("launch: started", root / "state/Zentrova/logs");
             return root / "state/Zentrova/logs" / LaunchLog::fileName;
         }},
        {"the supervisor's event log", "state",
         [](const fs::path& root) {
             const platform::ManualClock clock;
             SupervisorEventLog log(root / "state/Zentrova/logs/supervisor.log", 1000, clock);
             log.record("START: launched");
             return log.url();
         }},
        {"an agent's install log", "state",
         [](const fs::path& root) {
             return InstallLogWriter("claude", root / "state/Zentrova/logs", std::chrono::system_clock::now())
                 .url();
         }},
        {"the MCP endpoint's folder", "share",
         [](const fs::path& root) {
             return mcp::McpEndpointStore(root / "share/Zentrova/mcp").ensureDirectory();
         }},
        {"terminal sync's shim, in a home of 0755 without its data home", "home/.zentrova",
         [](const fs::path& root) {
             fs::create_directory(root / "home");
             fs::permissions(root / "home", fs::perms::owner_all | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
             const TerminalShellIntegration integration{root / "home", "/opt/z/node", "/opt/z/index.mjs",
                                                        std::nullopt};
             integration.install();
             return integration.shimPath();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        const zentrova::testing::TempDir root("private-folders");
        fs::path written;
        {
            const zentrova::testing::ScopedUmask umask(0022);
            written = c.write(root.path());
        }
        EXPECT_TRUE(fs::exists(written)) << written;
        EXPECT_EQ(zentrova::testing::foldersOpenToOthers(root / c.made), std::vector<std::string>{});
    }
}
