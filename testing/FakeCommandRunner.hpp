/*
 * Stands in for the real command runner: both ways of running a command append a Call to one list
 * and return what the test's respond function makes of it, so no process is started.
 */
#pragma once
// A command runner that answers from the test's function and records every call.

#include "platform/process/CommandRunner.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::testing {

/// Runs a scripted CommandRunning: each call is recorded and answered by `respond`.
class FakeCommandRunner final : public platform::CommandRunning {
public:
    struct Call {
        std::string executable;
        std::vector<std::string> arguments;
        std::optional<std::map<std::string, std::string>> environment;
        std::optional<std::chrono::milliseconds> timeout;
    };
    // A test replaces this to script its answers. It must stay callable, since calling an empty
    // std::function throws. The Call it receives lives inside calls, so respond must not run
    // another command here while using it.
    std::function<platform::CommandOutcome(const Call&)> respond = [](const Call&) {
        return platform::CommandOutcome{0, "", "", false};
    };
    std::vector<Call> calls;

    platform::Async<platform::CommandOutcome>
    run(std::string executable, std::vector<std::string> arguments,
        std::optional<std::map<std::string, std::string>> environment,
        std::optional<std::chrono::milliseconds> timeout) override {
        // This belongs to the coroutine's body, so the call is recorded when the body runs.
        calls.push_back(Call{executable, arguments, environment, timeout});
        co_return respond(calls.back());
    }
    platform::CommandOutcome
    runSynchronously(const std::string& executable, const std::vector<std::string>& arguments,
                     const std::optional<std::map<std::string, std::string>>& environment) override {
        // This form takes no timeout, so the record holds none.
        calls.push_back(Call{executable, arguments, environment, std::nullopt});
        return respond(calls.back());
    }
};

} // namespace zentrova::testing
