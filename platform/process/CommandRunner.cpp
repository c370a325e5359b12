#include "platform/process/CommandRunner.hpp"

#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/runtime/Runtime.hpp"

namespace zentrova::platform {

CommandOutcome CommandRunning::runSynchronously(const std::string&, const std::vector<std::string>&,
                                               const std::optional<std::map<std::string, std::string>>&) {
    return CommandOutcome{-1, "", "synchronous runs are not supported by this runner", false};
}

CommandOutcome CommandRunner::runSynchronously(const std::string& executablePath,
                                               const std::vector<std::string>& arguments,
                                               const std::optional<std::map<std::string, std::string>>& environment) {
    return BoundedCommandProcess::run(executablePath, arguments, environment, timeout_);
}

CommandRunner::CommandRunner(double timeoutSeconds)
    : timeout_(timeoutSeconds) {}

CommandRunner& CommandRunner::shared() {
    static CommandRunner runner;
    return runner;
}

Async<CommandOutcome> CommandRunner::run(std::string executablePath, std::vector<std::string> arguments,
                                         std::optional<std::map<std::string, std::string>> environment,
                                         std::optional<double> timeoutOverride) {
    CommandOutcome outcome;
    double limit = timeoutOverride.value_or(timeout_);
    std::function<void()> work = [&] {
        outcome = BoundedCommandProcess::run(executablePath, arguments, environment, limit);
    };
    co_await Runtime::runBlocking(std::move(work));
    co_return outcome;
}

} // namespace zentrova::platform
