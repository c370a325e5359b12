// The entry point of the tray application.

#include "app/Agents/AgentInstallDryRun.hpp"
#include "app/AppMain/VersionReport.hpp"
#include "domain/Security/FileLocationGuard.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    // The install dry run prints the plan and ends before anything else starts.
    std::vector<std::string> arguments(argv, argv + argc);
    if (auto agent = zentrova::app::AgentInstallDryRun::requestedAgent(arguments)) {
        for (const auto& line : zentrova::app::AgentInstallDryRun::planLines(
                 *agent, zentrova::domain::FileLocationGuard::readOnlyHomePath()))
            std::printf("%s\n", line.c_str());
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        std::string_view arg(argv[i]);
        if (arg == "--version" || arg == "-v") {
            std::fputs(zentrova::app::VersionReport::text().c_str(), stdout);
            return 0;
        }
    }
    // The tray application itself arrives with the application shell; until then report what we are.
    std::fputs(zentrova::app::VersionReport::text().c_str(), stdout);
    return 0;
}
