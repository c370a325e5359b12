#pragma once
// The production script runner. The desktop terminals it scripts do not exist on this system, so every
// run fails at once with "no osascript" and starts nothing; callers already handle a failed script.

#include "app/Inject/AppleScriptRunning.hpp"

#include <chrono>

namespace zentrova::app {

class OsaScriptRunner final : public AppleScriptRunning {
public:
    explicit OsaScriptRunner(std::chrono::milliseconds limit = std::chrono::seconds(8))
        : timeout(limit) {}

    std::string run(const std::string& script, const std::vector<std::string>& arguments) override;

    std::chrono::milliseconds timeout;
};

} // namespace zentrova::app
