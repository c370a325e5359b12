// The entry point of the tray application.

#include "app/Agents/AgentInstallDryRun.hpp"
#include "app/AppMain/CommandLine.hpp"
#include "app/AppMain/RuntimeFolder.hpp"
#include "app/AppMain/SingleInstance.hpp"
#include "app/AppMain/VersionReport.hpp"
#include "app/AppMain/ZentrovaApplication.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "domain/Security/LocalRun.hpp"
#include "platform/process/ProcessHandle.hpp"
#include "platform/process/WorkingSet.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    // Before any thread: the signals through which a later start and the running copy speak are
    // blocked in every thread, and read where they are waited for.
    zentrova::platform::QueuedSignals::reserve();
    zentrova::platform::WorkingSet::boundArenas();
    // In the one-machine mode a guard logs and refuses what the tests' processes stop at.
    zentrova::domain::LocalRun::installGuardHandlers(zentrova::domain::LocalRun::folder());
    // The install dry run prints the plan and ends before anything else starts.
    std::vector<std::string> arguments(argv, argv + argc);
    if (auto agent = zentrova::app::AgentInstallDryRun::requestedAgent(arguments)) {
        for (const auto& line : zentrova::app::AgentInstallDryRun::planLines(
                 *agent, zentrova::domain::FileLocationGuard::readOnlyHomePath()))
            std::printf("%s\n", line.c_str());
        return 0;
    }
    using zentrova::app::CommandLine;
    const auto command = CommandLine::parse({arguments.begin() + 1, arguments.end()});
    switch (command.action) {
    case CommandLine::Action::version:
        std::fputs(zentrova::app::VersionReport::text().c_str(), stdout);
        return 0;
    case CommandLine::Action::help:
        std::fputs(CommandLine::usage().c_str(), stdout);
        return 0;
    case CommandLine::Action::error:
        std::fputs(command.message.c_str(), stderr);
        return 2;
    case CommandLine::Action::launch:
    case CommandLine::Action::handOver:
    case CommandLine::Action::isRunning:
        break;
    }
    // Before any thread: a login without a runtime folder gets the user's own, for Qt and the
    // children (the instance is decided by the data folder whatever the runtime folder is).
    zentrova::app::RuntimeFolder::provide();
    if (command.action != CommandLine::Action::launch) {
        using zentrova::app::SingleInstance;
        SingleInstance instance(SingleInstance::defaultDirectory());
        switch (instance.look(command.action == CommandLine::Action::handOver)) {
        case SingleInstance::Presence::running:
            return 0;
        case SingleInstance::Presence::none:
            return 3;
        case SingleInstance::Presence::unanswered:
            std::fprintf(stderr, "%s\n", instance.unansweredMessage().c_str());
            return 1;
        }
    }
    zentrova::app::ZentrovaApplication app;
    return app.run(argc, argv);
}
