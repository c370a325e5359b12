#pragma once
// A script runner for tests: records every script and its arguments and answers from a queue of
// replies (an output, or an error to throw). Safe to call from several threads at once: the
// injector and the automation prompt run scripts on the blocking pool beside each other.

#include "app/Inject/Hosts/AppleScriptRunning.hpp"
#include "app/Inject/Hosts/TerminalScriptError.hpp"

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zentrova::app::test {

class ScriptedAppleScriptRunner final : public AppleScriptRunning {
public:
    struct Call {
        std::string script;
        std::vector<std::string> arguments;
    };
    using Reply = std::variant<std::string, TerminalScriptError>;

    void answer(Reply reply) {
        std::lock_guard lock(mutex_);
        replies_.push_back(std::move(reply));
    }

    std::string run(const std::string& script, const std::vector<std::string>& arguments) override {
        std::lock_guard lock(mutex_);
        calls.push_back({script, arguments});
        if (replies_.empty())
            throw TerminalScriptError::failed("no scripted reply");
        Reply reply = std::move(replies_.front());
        replies_.pop_front();
        if (auto* error = std::get_if<TerminalScriptError>(&reply))
            throw *error;
        return std::get<std::string>(reply);
    }

    std::vector<Call> calls;

private:
    std::mutex mutex_;
    std::deque<Reply> replies_;
};

} // namespace zentrova::app::test
