#pragma once
// The program's options: `--version` prints the version and the locations, `--help` a short usage,
// `--hand-over` asks a copy that runs on the data folder to show itself and `--is-running` tells
// whether one runs (each by its exit status: 0 one runs, 3 none, 1 one runs that cannot be asked),
// starting nothing; the install-plan dry run's "--print-install-plan <agent>" and the test mark
// "--zentrova-test-isolation" are taken where they are handled; anything else is an error (exit status
// 2). No option starts the tray application.

#include <string>
#include <vector>

namespace zentrova::app {

struct CommandLine {
    enum class Action { launch, version, help, handOver, isRunning, error };

    Action action = Action::launch;
    /// For `error`: what to print on standard error.
    std::string message;

    /// `arguments` without the program's name.
    static CommandLine parse(const std::vector<std::string>& arguments);
    static std::string usage();
};

} // namespace zentrova::app
