#include "app/System/AppRelauncher.hpp"

#include "platform/process/StreamingChild.hpp"

namespace zentrova::app {

AppRelauncher::Command AppRelauncher::command(const std::string& appPath, std::int32_t pid,
                                              std::chrono::milliseconds timeout) {
    const auto checks = timeout / checkInterval;
    return {"/bin/sh", {"-c", script, appPath, std::to_string(pid), std::to_string(checks)}};
}

std::optional<std::int32_t> AppRelauncher::spawnDetached(const std::string& executable,
                                                         const std::vector<std::string>& arguments) {
    platform::ChildCommand command;
    command.executablePath = executable;
    command.arguments = arguments;
    command.standardOutput = platform::ChildOutput::discard();
    command.standardError = platform::ChildOutput::discard();
    command.newSession = true;
    try {
        return platform::StreamingChild::startDetached(std::move(command));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace zentrova::app
