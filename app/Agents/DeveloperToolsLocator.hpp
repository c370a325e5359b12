#pragma once
// The developer tools question on Linux. The probes ask "/usr/bin/xcode-select" through a command
// runner; Linux has no such program, so this runner answers it instead: "-p" prints "/" when
// /usr/bin/git is executable (git then lives at "/" + "/usr/bin/git"), "--install" reports the tools
// as already installed when they are and fails otherwise (there is no system installer to ask). Every
// other command goes to the wrapped runner.

#include "platform/process/CommandRunner.hpp"

#include <functional>

namespace zentrova::app {

class DeveloperToolsLocator final : public platform::CommandRunning {
public:
    static constexpr const char* selectPath = "/usr/bin/xcode-select";

    /// `gitPresent` defaults to the executable test of /usr/bin/git.
    explicit DeveloperToolsLocator(platform::CommandRunning& inner, std::function<bool()> gitPresent = {});

    platform::Async<platform::CommandOutcome>
    run(std::string executablePath, std::vector<std::string> arguments,
        std::optional<std::map<std::string, std::string>> environment = std::nullopt,
        std::optional<std::chrono::milliseconds> timeoutOverride = std::nullopt) override;
    platform::CommandOutcome
    runSynchronously(const std::string& executablePath, const std::vector<std::string>& arguments,
                     const std::optional<std::map<std::string, std::string>>& environment) override;

    /// The answer to an xcode-select call.
    platform::CommandOutcome answer(const std::vector<std::string>& arguments) const;

private:
    platform::CommandRunning& inner_;
    std::function<bool()> gitPresent_;
};

} // namespace zentrova::app
