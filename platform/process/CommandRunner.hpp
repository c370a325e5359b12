#pragma once
// The asynchronous face of bounded command runs: the blocking run moves to a background worker, so
// actors and the main thread never wait on a child process.

#include "platform/process/CommandOutcome.hpp"
#include "platform/runtime/Async.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::platform {

/// The interface probers receive; tests pass a scripted fake.
class CommandRunning {
public:
    CommandRunning() = default;
    CommandRunning(const CommandRunning&) = delete;
    CommandRunning& operator=(const CommandRunning&) = delete;
    virtual ~CommandRunning() = default;

    /// Never fails and never cancels: a cancelled caller still waits for the outcome.
    virtual Async<CommandOutcome>
    run(std::string executablePath, std::vector<std::string> arguments,
        std::optional<std::map<std::string, std::string>> environment = std::nullopt,
        std::optional<double> timeoutOverride = std::nullopt) = 0;
};

class CommandRunner final : public CommandRunning {
public:
    explicit CommandRunner(double timeoutSeconds = 4);
    /// The process-wide runner with the 4-second default.
    static CommandRunner& shared();

    Async<CommandOutcome> run(std::string executablePath, std::vector<std::string> arguments,
                              std::optional<std::map<std::string, std::string>> environment = std::nullopt,
                              std::optional<double> timeoutOverride = std::nullopt) override;

    double timeout() const { return timeout_; }

private:
    const double timeout_;
};

} // namespace zentrova::platform
