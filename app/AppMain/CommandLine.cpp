#include "app/AppMain/CommandLine.hpp"

namespace zentrova::app {

CommandLine CommandLine::parse(const std::vector<std::string>& arguments) {
    CommandLine result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--version" || argument == "-v")
            return {Action::version, {}};
        if (argument == "--help" || argument == "-h")
            return {Action::help, {}};
        if (argument == "--hand-over")
            return {Action::handOver, {}};
        if (argument == "--is-running")
            return {Action::isRunning, {}};
        if (argument == "--zentrova-test-isolation")
            continue;
        if (argument == "--print-install-plan") {
            // Its agent id, when one follows; the dry run has already acted on a known one.
            if (i + 1 < arguments.size() && arguments[i + 1].rfind('-', 0) != 0)
                ++i;
            continue;
        }
        const bool option = argument.rfind('-', 0) == 0;
        return {Action::error, "zentrova: " + std::string(option ? "unknown option" : "unexpected argument") +
                                   " '" + argument + "'\nTry 'zentrova --help'.\n"};
    }
    return result;
}

std::string CommandLine::usage() {
    return "Usage: zentrova [--version | --help | --hand-over | --is-running]\n"
           "\n"
           "Starts the Zentrova tray application; a second start shows the running one's window.\n"
           "\n"
           "  -v, --version  print the version and the locations Zentrova uses, then exit\n"
           "  -h, --help     print this help, then exit\n"
           "  --hand-over    ask the copy that runs on this data folder to show its window, starting\n"
           "                 none; exit 0 when it did, 3 when none runs, 1 when it cannot be asked\n"
           "  --is-running   exit 0 when a copy runs on this data folder, 3 when none runs\n";
}

} // namespace zentrova::app
