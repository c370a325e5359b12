/*
 * Wraps another command runner and answers calls to the developer tools selector itself, judging
 * by whether git is present. Commands for any other path go to the inner runner with their
 * arguments unchanged. Both the asynchronous and the synchronous entry share answer, so they reply
 * alike. For the selector no process is started, and the environment and time limit play no part.
 */
#include "app/Agents/DeveloperToolsLocator.hpp"

#include <unistd.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

DeveloperToolsLocator::DeveloperToolsLocator(platform::CommandRunning& inner,
                                             std::function<bool()> gitPresent)
    : inner_(inner)
    , gitPresent_(gitPresent ? std::move(gitPresent) : [] { return ::access("/usr/bin/git", X_OK) == 0; }) {}

// Presence is tested on each call and not remembered, so a git installed meanwhile shows up in the
// next answer. The argument list must match exactly; an extra argument leads to exit code 64.
platform::CommandOutcome DeveloperToolsLocator::answer(const std::vector<std::string>& arguments) const {
    const bool present = gitPresent_();
    if (arguments == std::vector<std::string>{"-p"}) {
        if (present)
            return {0, "/\n", "", false};
        return {2, "", "xcode-select: error: unable to get active developer directory\n", false};
    }
    if (arguments == std::vector<std::string>{"--install"}) {
        // Exit code 1 is used whether or not git is present, so the text tells the cases apart:
        // DeveloperToolsInstaller searches it for "already installed".
        if (present)
            return {1, "", "xcode-select: error: command line tools are already installed\n", false};
        return {1, "", "xcode-select: error: no installer for the developer tools on this system\n", false};
    }
    return {64, "", "xcode-select: error: unsupported arguments\n", false};
}

platform::Async<platform::CommandOutcome>
DeveloperToolsLocator::run(std::string executablePath, std::vector<std::string> arguments,
                           std::optional<std::map<std::string, std::string>> environment,
                           std::optional<std::chrono::milliseconds> timeoutOverride) {
    if (executablePath == selectPath)
        co_return answer(arguments);
    auto outcome =
        inner_.run(std::move(executablePath), std::move(arguments), std::move(environment), timeoutOverride);
    co_return co_await std::move(outcome);
}

platform::CommandOutcome DeveloperToolsLocator::runSynchronously(
    const std::string& executablePath, const std::vector<std::string>& arguments,
    const std::optional<std::map<std::string, std::string>>& environment) {
    if (executablePath == selectPath)
        return answer(arguments);
    return inner_.runSynchronously(executablePath, arguments, environment);
}

} // namespace zentrova::app
