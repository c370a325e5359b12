#pragma once
// The asynchronous face of bounded command runs: the blocking run moves to a background worker, so
// actors and the main thread never wait on a child process.

#include "platform/process/CommandOutcome.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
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
        std::optional<std::chrono::milliseconds> timeoutOverride = std::nullopt) = 0;

    /// The same run on the calling thread, bounded by the runner's own time-out; for callers that are
    /// already off every actor. A runner without synchronous runs answers exit code -1.
    virtual CommandOutcome
    runSynchronously(const std::string& executablePath, const std::vector<std::string>& arguments,
                     const std::optional<std::map<std::string, std::string>>& environment);
};

class CommandRunner final : public CommandRunning {
public:
    explicit CommandRunner(std::chrono::milliseconds timeout = std::chrono::seconds(4));
    /// The process-wide runner with the 4-second default.
    static CommandRunner& shared();

    Async<CommandOutcome>
    run(std::string executablePath, std::vector<std::string> arguments,
        std::optional<std::map<std::string, std::string>> environment = std::nullopt,
        std::optional<std::chrono::milliseconds> timeoutOverride = std::nullopt) override;

    CommandOutcome
    runSynchronously(const std::string& executablePath, const std::vector<std::string>& arguments,
                     const std::optional<std::map<std::string, std::string>>& environment) override;

    std::chrono::milliseconds timeout() const { return timeout_; }

private:
    const std::chrono::milliseconds timeout_;
};

} // namespace zentrova::platform
