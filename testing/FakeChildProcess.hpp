#pragma once
// A child process that starts and runs only in the test's mind, until the test (or a signal) ends it.

#include "platform/process/ChildProcess.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zentrova::testing {

/// A child process that runs until the test (or a signal) ends it.
class FakeChildProcess final : public platform::ChildProcess {
public:
    explicit FakeChildProcess(std::int32_t pid)
        : pid_(pid) {}

    platform::ChildProcessConfiguration configuration;
    std::optional<std::string> failStart;
    bool exitsOnTerminate = true;
    bool exitsOnKill = true;
    int terminates = 0;
    int kills = 0;

    void start(const platform::ChildProcessConfiguration& c) override {
        if (failStart)
            throw platform::ProcessError(platform::ProcessError::Code::spawnFailed, 2, *failStart);
        configuration = c;
        started_ = running_ = true;
    }
    bool isRunning() const override { return running_; }
    std::int32_t pid() const override { return started_ ? pid_ : 0; }
    std::optional<std::int32_t> exitCode() const override { return code_; }
    void terminate(bool) override {
        ++terminates;
        if (exitsOnTerminate)
            exit(15);
    }
    void kill(bool) override {
        ++kills;
        if (exitsOnKill)
            exit(9);
    }
    void setTerminationHandler(std::function<void(std::int32_t)> handler) override {
        handler_ = std::move(handler);
    }

    /// Ends the process with `code`; the supervisor hears of it like of a real exit.
    void exit(std::int32_t code) {
        if (!running_)
            return;
        running_ = false;
        code_ = code;
        if (handler_)
            handler_(code);
    }

private:
    std::int32_t pid_;
    bool started_ = false;
    bool running_ = false;
    std::optional<std::int32_t> code_;
    std::function<void(std::int32_t)> handler_;
};

} // namespace zentrova::testing
