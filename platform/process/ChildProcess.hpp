#pragma once
// A long-running child process (the daemon): started once with an exact environment in a process
// group of its own, its output appended to a log file, its exit noticed through a pidfd so that it is
// never missed and a zombie never looks alive.

#include "platform/Error.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::platform {

class ProcessError : public Error {
public:
    enum class Code { alreadyStarted, spawnFailed, notSupported };
    ProcessError(Code code, int errnoValue, const std::string& message);
    Code code;
    int errnoValue;
};

struct ChildProcessConfiguration {
    std::string executablePath;
    std::vector<std::string> arguments;
    /// Exactly the child's environment; nothing of ours is added.
    std::map<std::string, std::string> environment;
    /// Standard output and error are appended to this file (created owner-only); none: inherited.
    std::optional<std::filesystem::path> outputLog;
    /// The child leads a new process group, so a signal to the group reaches what it starts.
    bool newProcessGroup = true;
};

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    virtual ~ChildProcess() = default;

    /// Starts the child; throws ProcessError. A process object starts at most once.
    virtual void start(const ChildProcessConfiguration& configuration) = 0;
    /// True from a successful start until the exit has been noticed.
    virtual bool isRunning() const = 0;
    /// The child's pid; 0 before start.
    virtual std::int32_t pid() const = 0;
    /// The exit code once exited: the status 0-255, or the number of the signal that ended it.
    virtual std::optional<std::int32_t> exitCode() const = 0;
    /// SIGTERM to the child (to its group with `group`); nothing once it exited. Never signals pid <= 0.
    virtual void terminate(bool group = false) = 0;
    /// SIGKILL, the same way.
    virtual void kill(bool group = false) = 0;
    /// Called once, on a watcher thread, after the child exited and was reaped. Set before start.
    virtual void setTerminationHandler(std::function<void(std::int32_t exitCode)> handler) = 0;
};

/// posix_spawn and pidfd based.
class SystemChildProcess final : public ChildProcess {
public:
    SystemChildProcess();
    ~SystemChildProcess() override;

    void start(const ChildProcessConfiguration& configuration) override;
    bool isRunning() const override;
    std::int32_t pid() const override;
    std::optional<std::int32_t> exitCode() const override;
    void terminate(bool group = false) override;
    void kill(bool group = false) override;
    void setTerminationHandler(std::function<void(std::int32_t exitCode)> handler) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace zentrova::platform
